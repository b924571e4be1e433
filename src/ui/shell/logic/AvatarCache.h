#pragma once

#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>

#include <string>

class QPainter;

// Told when a person's cached picture changes (the contacts data cache).
class AvatarListener {
public:
    virtual ~AvatarListener() = default;
    virtual void updateAvatar(int uid, QImage* image) = 0;
};

// Not owned; null when nobody listens.
void setAvatarListener(AvatarListener* listener);

// Per user id the user's picture at 36 x 36, and the default pictures of a
// person, a room and a bulletin: every window draws a person from the one
// entry of his uid, which a new picture changes in place. Avatars are drawn
// in colour only while the user is signed in to chat. GUI thread only.
class AvatarCache : public QObject {
    Q_OBJECT
public:
    AvatarCache();

    // The cached picture; a new uid gets an entry, loaded from `file` when it
    // is not empty. An existing entry is returned as it is.
    QImage& getAvatar(int uid, const std::string& file);
    // Reloads the entry from `file` (a failed load keeps the old picture),
    // tells the listener, then emits avatarChanged.
    void setAvatar(int uid, const std::string& file);
    void drawAvatar(QPainter* painter, int x, int y, const QImage& image);
    void drawGreyAvatar(QPainter* painter, int x, int y, const QImage& image);
    // 8-bit indexed, index = the source's green, colour (v, v, v).
    static QImage greyCopy(const QImage& image);

    QImage& defaultAvatar() { return personPicture; }
    QImage& groupAvatar() { return roomPicture; }
    QImage& bulletinAvatar() { return bulletinPicture; }

signals:
    // A person's picture changed: the windows that show him draw it again
    // (`file` is the new picture, for those that draw it larger).
    void avatarChanged(int uid, const QString& file);

private:
    QMap<int, QImage> images;
    QImage personPicture;
    QImage roomPicture;
    QImage bulletinPicture;
};
