/*
 * Loads a window whose form may hold a "btnAvatar" button, and paints a picture over that button.
 * initWnd finds the button, which gives setAvatarFile its target size and paintEvent its place;
 * without one only the base window is painted. Pictures arrive later through a callback that
 * stores the pixmap and asks for a repaint.
 */
#include "ui/shell/widgets/BaseInfoWnd.h"

#include <QPainter>
#include <QPushButton>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"

BaseInfoWnd::BaseInfoWnd() : BaseWindow(nullptr), shadowStrip(":/Res/InfoFrame/shadow.png")
{}

BaseInfoWnd::~BaseInfoWnd() = default;

void BaseInfoWnd::initWnd(const char* xmlPath)
{
    loadWnd(QString::fromUtf8(xmlPath), true);
    btnAvatar = findChild<QPushButton*>("btnAvatar");
}

void BaseInfoWnd::setAvatarFile(const std::string& path)
{
    if (path.empty())
        return;
    // The picture shown stays until the picture loader has read the new one,
    // and when it refuses it.
    const unsigned ticket = ++avatarLoads;
    PictureLoader::shared()->load(
        QString::fromStdString(path), kFacePictureBound, btnAvatar ? btnAvatar->size() : QSize(), Qt::IgnoreAspectRatio,
        this, [this, ticket](const QImage& picture) {
            // A result whose ticket is no longer the latest is dropped: after two calls, the
            // answer for ticket 1 finds avatarLoads at 2.
            if (ticket != avatarLoads || picture.isNull())
                return;
            avatar = QPixmap::fromImage(picture);
            if (btnAvatar && avatar.size() != btnAvatar->size())
                avatar = avatar.scaled(btnAvatar->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            update();
        });
}

void BaseInfoWnd::paintEvent(QPaintEvent* event)
{
    BaseWindow::paintEvent(event);
    if (!btnAvatar)
        return;
    QPainter painter(this);
    // The button's geometry is relative to its parent, so the margins shift it into window
    // coordinates.
    QRect area = btnAvatar->geometry().translated(desc.margins().left(), desc.margins().top());
    if (avatar.isNull()) {
        QImage person = Singleton<AvatarCache>::getInstance(true)->defaultAvatar();
        painter.drawImage(area, person.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        painter.drawPixmap(area, avatar);
    }
    // bottom() is inclusive, hence the + 1: with bottom 149 and a strip 20 high, it covers rows
    // 130 to 149.
    if (!shadowStrip.isNull())
        painter.drawPixmap(20, area.bottom() - shadowStrip.height() + 1, shadowStrip);
}
