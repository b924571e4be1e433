#include "ui/chat/widgets/PreveiwWnd.h"

#include <QPainter>

#include "foundation/PictureBounds.h"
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
    setPicture(readBoundedPicture(path, kChatPictureBound));
}

void PreveiwWnd::setPicture(const QImage& image)
{
    picture = QPixmap::fromImage(image);
    windowSize = QSize(std::clamp(picture.width(), 600, 1200), std::clamp(picture.height(), 480, 1000));
    resize(windowSize);
    shownSize = QSize(std::min(picture.width(), 1200), std::min(picture.height(), 1000));
    const QPoint centre = picture.rect().center();
    shownPart = picture.copy(
        QRect(QPoint(centre.x() + (1 - shownSize.width()) / 2, centre.y() + (1 - shownSize.height()) / 2), shownSize));
}

void PreveiwWnd::paintPicture(QPainter* painter)
{
    const QRect target(
        QPoint((windowSize.width() - shownSize.width()) / 2, (windowSize.height() - shownSize.height()) / 2),
        shownSize);
    painter->drawPixmap(target, shownPart);
}
