/*
 * Keeps one pixmap and paints it scaled to the button, in colour or grey by the current user's
 * presence and network state. The picture comes from a file, from the avatar cache by uid, or
 * directly as an image. Each new picture raises avatarLoads, so a file load still under way is
 * dropped when it finishes, and shownUid lets the cache's avatarLoaded signal find the button
 * showing that person.
 */
#include "ui/shell/widgets/PortraitButton.h"

#include <QPainter>
#include <QStyleOption>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/PictureLoader.h"
#include "ui/shell/logic/Singleton.h"

PortraitButton::PortraitButton(QWidget* parent) : QPushButton(parent)
{
    setMouseTracking(true);
}

void PortraitButton::setAvatarFile(const std::string& path)
{
    // The default person until the picture loader has read the file, and for
    // good when it refuses it.
    avatar = QPixmap::fromImage(Singleton<AvatarCache>::getInstance(true)->defaultAvatar());
    // The callback below keeps this number: a load started as 3 is ignored once a later picture
    // has made the count 4.
    const unsigned ticket = ++avatarLoads;
    shownUid = 0;
    repaint();
    if (path.empty())
        return;
    PictureLoader::shared()->load(QString::fromStdString(path), kFacePictureBound, QSize(128, 128), Qt::KeepAspectRatio,
                                  this, [this, ticket](const QImage& picture) {
                                      if (ticket != avatarLoads || picture.isNull())
                                          return;
                                      avatar = QPixmap::fromImage(picture);
                                      update();
                                  });
}

void PortraitButton::setAvatarById(int uid, bool repaintNow)
{
    AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
    // His picture may still be on its way: drawn again when it comes.
    if (followed != cache) {
        // Remembering the cache keeps repeated calls from connecting again, which would redraw
        // once per connection.
        followed = cache;
        connect(cache, &AvatarCache::avatarLoaded, this, [this](int loaded) {
            if (loaded == shownUid)
                setAvatarById(loaded, true);
        });
    }
    setAvatarImage(&cache->getAvatar(uid, std::string()), repaintNow);
    // Must follow setAvatarImage, which resets it to 0; in the other order the loaded signal would
    // no longer match this person.
    shownUid = uid;
}

void PortraitButton::setAvatarImage(const QImage* image, bool repaintNow)
{
    // A null image keeps the present picture, its uid and any load under way.
    if (image) {
        ++avatarLoads;
        shownUid = 0;
        avatar = QPixmap::fromImage(*image);
    }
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
    // The scaled copy replaces the stored pixmap, so later paints at the same size skip the
    // scaling.
    if (avatar.isNull())
        avatar = QPixmap::fromImage(Singleton<AvatarCache>::getInstance(true)->defaultAvatar())
                     .scaled(S, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else if (avatar.size() != S)
        avatar = avatar.scaled(S, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QPainter painter(this);
    // Without a current user the fallbacks 3 and -1 each select the grey picture.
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
