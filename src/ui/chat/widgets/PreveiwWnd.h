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

    // Shows a frame at once, sized from the picture's header once a worker
    // has read it, and the picture when the picture loader has read it
    // (whole), or the words that it cannot be shown.
    void setPicture(const QString& path);
    void setPicture(const QImage& image);
    bool pictureRefused() const { return refused; }
    virtual void paintPicture(QPainter* painter);

    QSize windowSizeShown() const { return windowSize; }
    QSize partSize() const { return shownSize; }

signals:
    // The picture asked by setPicture(path) was read, or refused.
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showFrame(const QSize& announced);

    QString shownPath;
    bool refused = false;
    QPixmap shownPart;
    QSize windowSize;
    QSize shownSize;
};
