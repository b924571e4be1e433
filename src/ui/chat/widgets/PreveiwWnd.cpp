/*
 * Shows one picture in a window whose size follows it within fixed limits. A path goes to the
 * shared loader, which reports the size first and the picture later, while an image is taken over
 * directly. Both ways end in shownSize and shownPart, which painting works from, so a repaint
 * reads no file.
 */
#include "ui/chat/widgets/PreveiwWnd.h"

#include <QPainter>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"

PreveiwWnd::PreveiwWnd()
{
    loadWnd(":/wnd/preview.xml", true);
    setMinimumSize(600, 480);
    setMaximumSize(1200, 1000);
}

PreveiwWnd::~PreveiwWnd()
{
    if (Singleton<PreveiwWnd>::getInstance(false) == this)
        Singleton<PreveiwWnd>::releaseInstance();
}

void PreveiwWnd::setPicture(const QString& path)
{
    shownPath = path;
    refused = false;
    showFrame(QSize(600, 480));
    PictureLoader::shared()->loadAfterSize(
        path, kChatPictureBound, QSize(), Qt::KeepAspectRatio, this,
        [this, path](const QSize& announced) {
            // A later setPicture(path) changes shownPath, so a late answer for the earlier path is
            // dropped instead of resizing the window for the wrong picture.
            if (path == shownPath)
                showFrame(announced);
        },
        [this, path](const QImage& image, const QSize&) {
            if (path != shownPath)
                return;
            if (image.isNull())
                refused = true;
            else
                setPicture(image);
            update();
            emit pictureSettled();
        });
}

// An announced 3000 x 300 gives a 1200 x 480 window but a 1200 x 300 frame: the part shown has no
// lower limit.
void PreveiwWnd::showFrame(const QSize& announced)
{
    // Only the part shown is drawn: a frame of the whole picture would be
    // as large as the picture.
    windowSize = QSize(std::clamp(announced.width(), 600, 1200), std::clamp(announced.height(), 480, 1000));
    resize(windowSize);
    shownSize = QSize(std::min(announced.width(), 1200), std::min(announced.height(), 1000));
    shownPart = QPixmap::fromImage(pictureFrame(shownSize));
}

void PreveiwWnd::setPicture(const QImage& image)
{
    refused = false;
    windowSize = QSize(std::clamp(image.width(), 600, 1200), std::clamp(image.height(), 480, 1000));
    resize(windowSize);
    shownSize = QSize(std::min(image.width(), 1200), std::min(image.height(), 1000));
    // Only the part shown is kept, not the whole picture beside it.
    const QPoint centre = image.rect().center();
    // For a width of 2000, centre.x() is 999 and 999 + (1 - 1200) / 2 is 400, so 400 columns are
    // cut from each side.
    shownPart = QPixmap::fromImage(image.copy(
        QRect(QPoint(centre.x() + (1 - shownSize.width()) / 2, centre.y() + (1 - shownSize.height()) / 2), shownSize)));
}

void PreveiwWnd::paintEvent(QPaintEvent* event)
{
    BaseWindow::paintEvent(event);
    QPainter painter(this);
    paintPicture(&painter);
}

void PreveiwWnd::paintPicture(QPainter* painter)
{
    // Within the frame, below the title bar: what does not fit is cut at its edges.
    const QRect area = contentForm() ? contentForm()->geometry() : rect();
    // A picture higher than the area gets a top above it, which is why the clip below is needed.
    const QRect target(QPoint(area.left() + (area.width() - shownSize.width()) / 2,
                              area.top() + (area.height() - shownSize.height()) / 2),
                       shownSize);
    painter->save();
    painter->setClipRect(area);
    painter->drawPixmap(target, shownPart);
    painter->restore();
    if (refused) {
        painter->setPen(QColor(0x99, 0x99, 0x99));
        painter->drawText(target, Qt::AlignCenter, refusedPictureText());
    }
}
