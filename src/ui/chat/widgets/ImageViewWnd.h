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

    void setImage(const QString& path);
    // The largest picture the window shows unscaled.
    QSize maxImageSize() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image;
    bool fitted = false;  // read at the largest size shown, smaller than the picture
};
