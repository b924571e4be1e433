/*
 * Shows one picture in a window that takes its size in steps. setImage drops the old picture and
 * shrinks the window to its least size, then hands the path to the shared loader. The loader's
 * first answer, the announced size, resizes the window; its second brings the pixels or a null
 * image, which paintEvent turns into the picture or the refusal text. Both answers are checked
 * against shownPath, so a late one for an earlier picture changes nothing.
 */
#include "ui/chat/widgets/ImageViewWnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "foundation/PictureBounds.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/ShellHelpers.h"
#include "ui/shell/logic/Singleton.h"

ImageViewWnd::ImageViewWnd()
{
    loadWnd(":/wnd/imageview.xml", true);
}

ImageViewWnd::~ImageViewWnd()
{
    // Only the shared instance gives up the singleton slot; another viewer being destroyed leaves
    // it alone.
    if (Singleton<ImageViewWnd>::getInstance(false) == this)
        Singleton<ImageViewWnd>::releaseInstance();
}

QSize ImageViewWnd::maxImageSize() const
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QMargins shadow = description().shadow;
    // With 10 pixels of shadow on each side, an available area of 1920 x 1040 leaves 1820 x 1004
    // for the picture.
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
    // A picture larger than the screen is read at the size it is shown.
    PictureLoader::shared()->loadAfterSize(
        path, kChatPictureBound, maxImageSize(), Qt::KeepAspectRatio, this,
        [this, path](const QSize& announced) {
            if (path == shownPath)
                fitTo(announced);
        },
        [this, path](const QImage& picture, const QSize&) {
            if (path != shownPath)
                return;
            image = picture;
            // A null image is how the loader reports failure. Until it answers, image is null and
            // refused false, so paintEvent draws neither picture nor words.
            refused = picture.isNull();
            update();
            emit pictureSettled();
        });
}

QSize ImageViewWnd::pictureSizeShown() const
{
    return fitSize(image.size(), maxImageSize());
}

void ImageViewWnd::fitTo(const QSize& announced)
{
    const QSize least = contentForm() ? contentForm()->minimumSize() : QSize();
    const QSize content = viewerContentSize(announced, maxImageSize(), least);
    const QMargins shadow = description().shadow;
    // Taken before setFixedSize changes it, since placeOver needs the old rectangle to keep the
    // centre.
    const QRect before = geometry();
    setFixedSize(content.width() + shadow.left() + shadow.right() - 1,
                 content.height() + shadow.top() + shadow.bottom() - 1);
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
    // Drawn whole and unstretched, about the window's centre.
    const QSize drawn = pictureSizeShown();
    const QRect at(QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    // At its own size the picture is drawn as it is; otherwise a smoothly scaled copy is made at
    // each paint.
    if (drawn == image.size())
        p.drawImage(at.topLeft(), image);
    else
        p.drawImage(at, image.scaled(drawn, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
