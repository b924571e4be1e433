#include "ui/shell/widgets/BaseInfoWnd.h"

#include <QPainter>
#include <QPushButton>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/AvatarCache.h"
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
    const QPixmap loaded = QPixmap::fromImage(
        readBoundedPicture(path, kFacePictureBound, btnAvatar ? btnAvatar->size() : QSize(), Qt::IgnoreAspectRatio));
    if (!loaded.isNull())
        avatar = loaded;
    if (btnAvatar && !avatar.isNull())
        avatar = avatar.scaled(btnAvatar->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

void BaseInfoWnd::paintEvent(QPaintEvent* event)
{
    BaseWindow::paintEvent(event);
    if (!btnAvatar)
        return;
    QPainter painter(this);
    QRect area = btnAvatar->geometry().translated(desc.margins().left(), desc.margins().top());
    if (avatar.isNull()) {
        QImage person = Singleton<AvatarCache>::getInstance(true)->defaultAvatar();
        painter.drawImage(area, person.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        painter.drawPixmap(area, avatar);
    }
    if (!shadowStrip.isNull())
        painter.drawPixmap(20, area.bottom() - shadowStrip.height() + 1, shadowStrip);
}
