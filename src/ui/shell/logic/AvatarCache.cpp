#include "ui/shell/logic/AvatarCache.h"

#include <QPainter>
#include <QPixmap>

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/CurrentUser.h"

namespace {

AvatarListener* avatarListener = nullptr;

const QSize kAvatarSize(36, 36);

// Null when the file does not load or is larger than a face may be; read at
// the size it is drawn.
QImage loadScaled(const std::string& file)
{
    QImage image = readBoundedPicture(file, kFacePictureBound, kAvatarSize, Qt::IgnoreAspectRatio);
    if (image.isNull())
        return image;
    return image.scaled(kAvatarSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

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
    if (it != images.end())
        return it.value();
    it = images.insert(uid, QImage());
    if (!file.empty())
        it.value() = loadScaled(file);
    return it.value();
}

void AvatarCache::setAvatar(int uid, const std::string& file)
{
    auto it = images.find(uid);
    if (it == images.end())
        it = images.insert(uid, QImage());
    if (!file.empty()) {
        QImage loaded = loadScaled(file);
        if (!loaded.isNull())
            it.value() = loaded;
    }
    if (avatarListener)
        avatarListener->updateAvatar(uid, &it.value());
    emit avatarChanged(uid, QString::fromStdString(file));
}

void AvatarCache::drawAvatar(QPainter* painter, int x, int y, const QImage& image)
{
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
        for (int col = 0; col < source.width(); ++col)
            out[col] = uchar(qGreen(in[col]));
    }
    return grey;
}
