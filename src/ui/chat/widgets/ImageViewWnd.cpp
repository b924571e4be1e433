#include "ui/chat/widgets/ImageViewWnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/Singleton.h"

ImageViewWnd::ImageViewWnd()
{
    loadWnd(":/wnd/imageview.xml", true);
}

ImageViewWnd::~ImageViewWnd()
{
    if (Singleton<ImageViewWnd>::getInstance(false) == this)
        Singleton<ImageViewWnd>::releaseInstance();
}

QSize ImageViewWnd::maxImageSize() const
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QMargins shadow = description().shadow;
    return QSize(available.width() - shadow.left() - shadow.right() - 80,
                 available.height() - shadow.top() - shadow.bottom() - 16);
}

void ImageViewWnd::setImage(const QString& path)
{
    image = QImage();
    shownPath = path;
    refused = false;
    // The window's least size until a worker has read the picture's header.
    fitTo(QSize(0, 0));
    update();
    const QSize bounds = maxImageSize();
    // A picture larger than the screen is read at the size it is shown.
    PictureLoader::shared()->loadAfterSize(
        path, kChatPictureBound, bounds, Qt::IgnoreAspectRatio, this,
        [this, path](const QSize& announced) {
            if (path == shownPath)
                fitTo(announced);
        },
        [this, path](const QImage& picture, const QSize&) {
            if (path != shownPath)
                return;
            image = picture;
            refused = picture.isNull();
            update();
            emit pictureSettled();
        });
}

void ImageViewWnd::fitTo(const QSize& announced)
{
    const QSize minimum = contentForm() ? contentForm()->minimumSize() : QSize();
    const QSize bounds = maxImageSize();
    fitted = announced.width() > bounds.width() || announced.height() > bounds.height();
    int w = announced.width();
    int h = announced.height();
    if (w > minimum.width() || h > minimum.height()) {
        if (w > bounds.width() || h > bounds.height()) {
            w = bounds.width() - 1;
            h = bounds.height();
        } else {
            w = std::max(minimum.width(), w);
            h = std::max(minimum.height(), h);
        }
    } else {
        w = minimum.width();
        h = minimum.height();
    }
    const QMargins shadow = description().shadow;
    const QRect before = geometry();
    setFixedSize(w + shadow.left() + shadow.right() - 1, h + shadow.top() + shadow.bottom() - 1);
    // An open window grows about its centre and stays on its screen.
    if (isVisible()) {
        QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
        move(placeOver(before, size(), shown ? shown->availableGeometry() : QRect()));
    }
}

void ImageViewWnd::mousePressEvent(QMouseEvent* event)
{
    BaseWindow::mousePressEvent(event);
}

void ImageViewWnd::mouseReleaseEvent(QMouseEvent* event)
{
    BaseWindow::mouseReleaseEvent(event);
}

void ImageViewWnd::mouseMoveEvent(QMouseEvent* event)
{
    BaseWindow::mouseMoveEvent(event);
}

void ImageViewWnd::paintEvent(QPaintEvent* event)
{
    BaseWindow::paintEvent(event);
    QPainter p(this);
    if (image.isNull()) {
        if (refused) {
            p.setPen(QColor(0x99, 0x99, 0x99));
            p.drawText(rect(), Qt::AlignCenter, refusedPictureText());
        }
        return;
    }
    const QSize bounds = maxImageSize();
    if (!fitted && image.width() <= bounds.width() && image.height() <= bounds.height())
        p.drawImage((width() - image.width()) / 2, (height() - image.height()) / 2, image);
    else
        p.drawImage(0, 0, image.scaled(bounds, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
