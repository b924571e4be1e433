#pragma once

#include <QImage>

#include "ui/shell/widgets/BaseWindow.h"

// A framed window showing one picture at its size, or as large as the
// screen allows with its proportions kept. One
// instance (Singleton<ImageViewWnd>).
class ImageViewWnd : public BaseWindow {
    Q_OBJECT
public:
    ImageViewWnd();
    ~ImageViewWnd() override;

    // Sized from the picture's header once a worker has read it; the picture
    // is drawn when the picture loader has read it, or the words that it
    // cannot be shown. pictureSettled tells either way.
    void setImage(const QString& path);
    bool pictureShown() const { return !image.isNull(); }
    bool pictureRefused() const { return refused; }
    // The most room the picture has on the screen.
    QSize maxImageSize() const;
    // The size the picture read is drawn at: as large as that room allows,
    // its proportions kept, never enlarged.
    QSize pictureSizeShown() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

signals:
    // The picture asked by setImage was read, or refused.
    void pictureSettled();

private:
    // The window's size for a picture of the `announced` size.
    void fitTo(const QSize& announced);

    QImage image;
    QString shownPath;
    bool refused = false;
};
