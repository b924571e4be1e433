#pragma once

#include <QImage>
#include <QPixmap>

#include "ui/shell/widgets/BaseWindow.h"

// A framed preview of a picture: the window between 600 x 480 and
// 1200 x 1000, the middle of a larger picture shown. One instance
// (Singleton<PreveiwWnd>).
class PreveiwWnd : public BaseWindow {
    Q_OBJECT
public:
    PreveiwWnd();
    ~PreveiwWnd() override;

    void setPicture(const QString& path);
    void setPicture(const QImage& image);
    virtual void paintPicture(QPainter* painter);

    QSize windowSizeShown() const { return windowSize; }
    QSize partSize() const { return shownSize; }

private:
    QPixmap picture;
    QPixmap shownPart;
    QSize windowSize;
    QSize shownSize;
};
