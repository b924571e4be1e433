#pragma once

#include <QImage>

#include "ui/shell/widgets/BaseWindow.h"

// A framed window showing one picture at its size, within the screen. One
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
    // The largest picture the window shows unscaled.
    QSize maxImageSize() const;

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
    bool fitted = false;  // read at the largest size shown, smaller than the picture
};
