#pragma once

#include <QImage>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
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
// entry of his uid, which a new picture changes in place. A face is decoded
// once, at the size it is drawn, by the picture loader's threads: until it
// comes (and for good when it is refused) the entry is null and the windows
// draw the default picture. Avatars are drawn in colour only while the user
// is signed in to chat. GUI thread only.
class AvatarCache : public QObject {
    Q_OBJECT
public:
    AvatarCache();

    // The cached picture; a new uid gets an entry, null until its picture
    // from `file` (when not empty) comes, told by avatarLoaded. An existing
    // entry is returned as it is.
    QImage& getAvatar(int uid, const std::string& file);
    // The uid's entry when anything asked for one (a list drew him, or his
    // new picture came), else null; nothing is loaded.
    QImage* knownAvatar(int uid);
    // Reloads the entry from `file` (a failed load keeps the old picture);
    // once read, tells the listener, then emits avatarChanged. The last
    // file asked for a uid wins.
    void setAvatar(int uid, const std::string& file);
    // A list draws the entry (one getAvatar returned) in a row shown now:
    // while its picture is on its way, it goes before faces not in sight.
    void shownNow(const QImage* entry);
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
    // A picture getAvatar or setAvatar asked for was read into the entry, or
    // refused (the entry stays as it was): the lists that draw him paint again.
    void avatarLoaded(int uid);

private:
    void load(int uid, const std::string& file, bool announce);
    // The picture of `file` read (null: refused); only the last load asked
    // for the uid is taken.
    void arrived(int uid, quint64 ticket, bool announce, const QImage& picture);

    QMap<int, QImage> images;
    // Whose each entry is (a map's entries stay where they are).
    QHash<const QImage*, int> uidOfEntry;
    // The last load asked for each uid whose answer has not come, and its file.
    QMap<int, quint64> loading;
    QMap<int, QString> loadingFile;
    // Files on their way that a list shows now.
    QSet<QString> inSight;
    quint64 lastLoad = 0;
    QImage personPicture;
    QImage roomPicture;
    QImage bulletinPicture;
};
