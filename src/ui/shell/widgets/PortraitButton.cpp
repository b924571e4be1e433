#include "ui/shell/widgets/PortraitButton.h"

#include <QPainter>
#include <QStyleOption>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"

PortraitButton::PortraitButton(QWidget* parent) : QPushButton(parent)
{
    setMouseTracking(true);
}

void PortraitButton::setAvatarFile(const std::string& path)
{
    avatar = QPixmap::fromImage(readBoundedPicture(path, kFacePictureBound));
    if (avatar.isNull())
        avatar = QPixmap::fromImage(Singleton<AvatarCache>::getInstance(true)->defaultAvatar());
    repaint();
}

void PortraitButton::setAvatarById(int uid, bool repaintNow)
{
    QImage& image = Singleton<AvatarCache>::getInstance(true)->getAvatar(uid, std::string());
    setAvatarImage(&image, repaintNow);
}

void PortraitButton::setAvatarImage(const QImage* image, bool repaintNow)
{
    if (image)
        avatar = QPixmap::fromImage(*image);
    if (repaintNow)
        repaint();
}

void PortraitButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
}

void PortraitButton::paintEvent(QPaintEvent*)
{
    QRect R = rect().adjusted(4, 4, -4, -4);
    QSize S = R.size();
    if (avatar.isNull())
        avatar = QPixmap::fromImage(Singleton<AvatarCache>::getInstance(true)->defaultAvatar())
                     .scaled(S, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else if (avatar.size() != S)
        avatar = avatar.scaled(S, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QPainter painter(this);
    int presence = currentUser ? currentUser->presence() : 3;
    int net = currentUser ? currentUser->netState() : -1;
    if (presence == 3 || net == 2 || net == -1)
        painter.drawImage(R, AvatarCache::greyCopy(avatar.toImage()));
    else if (net == 0 || net == 1)
        painter.drawPixmap(R, avatar);

    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
