/*
 * Decides from a picture file's header alone whether the picture can be taken, and words the
 * refusal for the user.
 */
#include "ui/shell/logic/PictureChoice.h"

#include "foundation/PictureBounds.h"
#include "ui/shell/logic/PictureLoader.h"

QString pictureTooLargeText(const QSize& size)
{
    // The pixel limit is shown in units of 万 (ten thousand), hence the division: a limit of
    // 25000000 would read 2500.
    return QString("图片太大（%1×%2像素），请选择每边不超过%3像素、共不超过%4万像素的图片。")
        .arg(size.width())
        .arg(size.height())
        .arg(kChatPictureBound.maxSide)
        .arg(kChatPictureBound.maxPixels / 10000);
}

QString unreadablePictureText()
{
    return QStringLiteral("无法读取这个文件中的图片，请选择其他图片。");
}

QString refusedPictureText()
{
    return QStringLiteral("[图片无法显示]");
}

QString pictureRefusal(const PictureHeader& header)
{
    // Tested first, so the size is compared and quoted only from a header that could be read.
    if (!header.valid() || header.overgrown)
        return unreadablePictureText();
    if (!withinPictureBound(header.size, kChatPictureBound))
        return pictureTooLargeText(header.size);
    return QString();
}

void checkPictureChoice(const QString& path, QObject* asker, PictureChecked checked)
{
    if (!checked)
        return;
    PictureLoader::shared()->readHeader(path, asker, [checked = std::move(checked)](const PictureHeader& header) {
        checked(pictureRefusal(header), header.size);
    });
}
