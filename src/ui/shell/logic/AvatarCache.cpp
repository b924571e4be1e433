/*
 * Keeps one small face image per uid and fills it in when the shared PictureLoader has read the
 * file. An entry exists, empty, as soon as it is asked for, so callers can hold it and draw it
 * later. Each load takes a ticket, and arrived accepts only the newest one of its uid before it
 * stores the picture and tells the listeners. shownNow passes the files of visible faces on to the
 * loader, and the drawing methods choose between colour and grey.
 */
#include "ui/shell/logic/AvatarCache.h"

#include <QPainter>
#include <QPixmap>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/PictureLoader.h"

namespace {

// Not owned and null when nobody listens; a listener must be taken out here before it is
// destroyed.
AvatarListener* avatarListener = nullptr;

const QSize kAvatarSize(36, 36);

}  // namespace

void setAvatarListener(AvatarListener* listener)
{
    avatarListener = listener;
}

AvatarCache::AvatarCache()
    : personPicture(":/Res/Avatar/118.png"),
      roomPicture(":/Res/Avatar/group.png"),
      bulletinPicture(":/Res/Avatar/bulletin.png")
{}

QImage& AvatarCache::getAvatar(int uid, const std::string& file)
{
    auto it = images.find(uid);
    // An existing entry is returned whatever file says; only setAvatar loads another picture for
    // it.
    if (it != images.end())
        return it.value();
    it = images.insert(uid, QImage());
    // Lets shownNow find the uid from the image's address, so an entry must stay where it is while
    // it is in use.
    uidOfEntry.insert(&it.value(), uid);
    if (!file.empty())
        load(uid, file, false);
    return it.value();
}

// Starts no load and creates no entry; null means the uid was never asked for.
QImage* AvatarCache::knownAvatar(int uid)
{
    auto it = images.find(uid);
    return it == images.end() ? nullptr : &it.value();
}

void AvatarCache::setAvatar(int uid, const std::string& file)
{
    auto it = images.find(uid);
    if (it == images.end()) {
        it = images.insert(uid, QImage());
        uidOfEntry.insert(&it.value(), uid);
    }
    if (!file.empty()) {
        load(uid, file, true);
        return;
    }
    // Without a file the current image stays. Dropping the ticket makes the answer of a load still
    // running count for nothing, and the change is announced at once.
    loading.remove(uid);
    inSight.remove(loadingFile.take(uid));
    if (avatarListener)
        avatarListener->updateAvatar(uid, &it.value());
    emit avatarChanged(uid, QString());
}

void AvatarCache::load(int uid, const std::string& file, bool announce)
{
    const quint64 ticket = ++lastLoad;
    // Overwrites an older ticket: after loads 7 and 8 for one uid, the answer to 7 is ignored.
    loading[uid] = ticket;
    inSight.remove(loadingFile.value(uid));
    // One copy of the path for the thousands of faces waiting at sign-in:
    // the loader's and ours share it, and the answer finds it here.
    const QString path = QString::fromStdString(file);
    loadingFile[uid] = path;
    PictureLoader::shared()->load(
        path, kFacePictureBound, kAvatarSize, Qt::IgnoreAspectRatio, this,
        [this, uid, ticket, announce](const QImage& picture) { arrived(uid, ticket, announce, picture); },
        QStringLiteral("face:%1").arg(uid));
}

void AvatarCache::arrived(int uid, quint64 ticket, bool announce, const QImage& picture)
{
    auto asked = loading.find(uid);
    if (asked == loading.end() || asked.value() != ticket)
        return;
    // Cleared before anything is announced, so that a listener can start a new load without this
    // call removing it.
    loading.erase(asked);
    const QString file = loadingFile.take(uid);
    inSight.remove(file);
    QImage& entry = images[uid];
    // Kept as it came: a face drawn at its size lies in pages of its own
    // batch, not in a loader thread's heap.
    if (!picture.isNull())
        entry = picture.size() == kAvatarSize
                    ? picture
                    : picture.scaled(kAvatarSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Set for loads from setAvatar only. A picture that could not be read leaves the entry as it
    // was, but the signals are sent all the same.
    if (announce) {
        if (avatarListener)
            avatarListener->updateAvatar(uid, &entry);
        emit avatarChanged(uid, file);
    }
    emit avatarLoaded(uid);
}

void AvatarCache::shownNow(const QImage* entry)
{
    const auto uid = uidOfEntry.constFind(entry);
    if (uid == uidOfEntry.constEnd())
        return;
    // Only faces still being loaded matter, and a file already in the set is not reported again,
    // so repeated paints cost the loader nothing.
    const auto file = loadingFile.constFind(uid.value());
    if (file == loadingFile.constEnd() || inSight.contains(file.value()))
        return;
    inSight.insert(file.value());
    PictureLoader::shared()->showNow(this, inSight);
}

void AvatarCache::drawAvatar(QPainter* painter, int x, int y, const QImage& image)
{
    // Colour needs a current user with net state 0; without a user the face is grey too.
    if (currentUser && currentUser->netState() == 0)
        painter->drawImage(x, y, image);
    else
        drawGreyAvatar(painter, x, y, image);
}

void AvatarCache::drawGreyAvatar(QPainter* painter, int x, int y, const QImage& image)
{
    painter->drawPixmap(x, y, QPixmap::fromImage(greyCopy(image)));
}

QImage AvatarCache::greyCopy(const QImage& image)
{
    if (image.isNull())
        return QImage();
    QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage grey(source.width(), source.height(), QImage::Format_Indexed8);
    QVector<QRgb> colours(256);
    for (int v = 0; v < 256; ++v)
        colours[v] = qRgb(v, v, v);
    grey.setColorTable(colours);
    for (int row = 0; row < source.height(); ++row) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(row));
        uchar* out = grey.scanLine(row);
        // The green value serves as the grey level: red 200, green 120, blue 40 gives index 120,
        // which the table maps to (120, 120, 120). Alpha is dropped. Each row is fetched by
        // scanLine because rows of 8-bit images are padded to 4 bytes.
        for (int col = 0; col < source.width(); ++col)
            out[col] = uchar(qGreen(in[col]));
    }
    return grey;
}
