/*
 * Decodes a picture from a file or from memory, within the bound for chat pictures, and writes
 * changed copies of it. The copying functions first turn the MIME type into a writable format, so
 * that no decode is spent on a type that cannot be written, then read, resize or cut, and end in
 * writePicture. Failures travel as PictureCopy, which tells a lasting refusal from a passing
 * shortage; the functions returning bool keep only whether it is Made. A shortage is mostly told
 * by errno, so the order of calls around it matters.
 */
#include "foundation/PictureUtil.h"

#include "foundation/GifEncoder.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureBounds.h"
#include "platform/PrivateFile.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <cerrno>

#include <unistd.h>

namespace {

// The double nearest 16/9: the widest preview before it is cut.
constexpr double kRatioLimit = 1.7777777777777777;
constexpr int kScaledShortSide = 720;
constexpr int kPreviewLongSide = 160;
constexpr int kPreviewShortSide = 90;
// Qt reads GIF but cannot write it; giflib does.
const std::string kGifFormat = "gif";

QString qPath(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<int>(path.size()));
}

QImage readPicture(const std::string& path, const QSize& drawn = QSize())
{
    return readBoundedPictureWaiting(qPath(path), kChatPictureBound, drawn, Qt::IgnoreAspectRatio);
}

// Every picture here is a chat picture or smaller; a larger one is not read.
QImage loadPicture(const std::string& path)
{
    return readPicture(path);
}

// The picture at exactly width x height (never below one pixel).
QImage thumbnail(const QImage& image, int width, int height)
{
    // Dividing a thin picture's sides can give 0, and Qt returns a null image for an empty size:
    // 10 / 15 becomes 1 here, not 0.
    return image.scaled(std::max(width, 1), std::max(height, 1), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

PictureCopy writeRefusal(int error)
{
    return forWantOfResource(error) ? PictureCopy::NotNow : PictureCopy::Refused;
}

PictureCopy writePicture(const QImage& image, const std::string& path, const std::string& format)
{
    if (image.isNull() || path.empty())
        return PictureCopy::Refused;
    // A call that succeeds may leave errno as it was, so a stale ENOSPC from earlier work would
    // make a plain refusal look like a shortage.
    errno = 0;
    if (format == kGifFormat)
        return writeGifFile(image, path) ? PictureCopy::Made : writeRefusal(errno);
    // Made 0600 like every other file of the user's data (QFile would make it 0666 less the umask).
    const int fd = openPrivateFileDescriptor(path);
    if (fd < 0)
        return writeRefusal(errno);
    QFile file;
    // On success the QFile owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // Saved first, as close may set errno anew.
        const int error = errno;
        ::close(fd);
        return writeRefusal(error);
    }
    // The format is named outright, as a file opened by descriptor has no name to tell it from.
    const bool written = image.save(&file, format.c_str());
    file.close();
    // What is left buffered is written at the close: a full disk may show only there.
    const int error = errno;
    // The save may succeed into the buffer and the close then fail, so both are asked.
    if (written && file.error() == QFileDevice::NoError)
        return PictureCopy::Made;
    return file.error() == QFileDevice::ResourceError ? PictureCopy::NotNow : writeRefusal(error);
}

bool savePicture(const QImage& image, const std::string& path, const std::string& format)
{
    return writePicture(image, path, format) == PictureCopy::Made;
}

// Brings the shorter side down to 720 and the longer in proportion, rounded down; never enlarges.
// 4000 x 3000 gives 960 x 720, while 5000 x 700 stays as it is, since only the shorter side is
// limited. The product is made in 64 bits, as a side times 720 can overflow an int.
void scaledSize(int w, int h, int* sw, int* sh)
{
    *sw = w;
    *sh = h;
    if (w == h && w > kScaledShortSide) {
        *sw = *sh = kScaledShortSide;
    } else if (w > h && h > kScaledShortSide) {
        *sw = static_cast<int>(static_cast<long long>(w) * kScaledShortSide / h);
        *sh = kScaledShortSide;
    } else if (h > w && w > kScaledShortSide) {
        *sw = kScaledShortSide;
        *sh = static_cast<int>(static_cast<long long>(h) * kScaledShortSide / w);
    }
}

// The picture at the size of its scaled copy (below), decoded at that size
// rather than whole.
template <typename Read>
BoundedPicture loadAtScaledSize(const PictureHeader& header, Read read)
{
    // Without a valid header there is no size to ask for. The decoder is not called, so errno
    // still holds what the header's read left, and refusalOf can tell a want of descriptors from a
    // bad file.
    if (!header.valid()) {
        BoundedPicture none;
        none.refusal = PictureRefusal::NotAPicture;
        return none;
    }
    int w = 0, h = 0;
    scaledSize(header.size.width(), header.size.height(), &w, &h);
    return read(QSize(std::max(w, 1), std::max(h, 1)));
}

// The scaled copy is written first; when that fails the preview is not tried, and when the preview
// fails the scaled copy stays on disk.
PictureCopy makeScaledFromImage(const QImage& picture, const std::string& format, const std::string& scaledPath,
                                const std::string& previewPath)
{
    if (picture.isNull())
        return PictureCopy::Refused;
    int w = 0, h = 0;
    scaledSize(picture.width(), picture.height(), &w, &h);
    // A picture decoded at its scaled size comes out of scaledSize unchanged and is written
    // without a second resampling.
    QImage scaled = (w == picture.width() && h == picture.height()) ? picture : thumbnail(picture, w, h);
    if (const PictureCopy written = writePicture(scaled, scaledPath, format); written != PictureCopy::Made)
        return written;

    // Elongated beyond 16:9: the centred 16:9 part of the scaled copy.
    if (w<h&& static_cast<double>(h) / w> kRatioLimit) {
        // A 1080 x 2400 picture has a scaled copy of 720 x 1600, cut to 720 x 1280 from row 160.
        // The cut keeps the copy's resolution; it is not brought down to 160.
        int cut = static_cast<int>(w * kRatioLimit);
        return writePicture(scaled.copy(0, (h - cut) / 2, w, cut), previewPath, format);
    }
    if (w > h && static_cast<double>(w) / h > kRatioLimit) {
        int cut = static_cast<int>(h * kRatioLimit);
        return writePicture(scaled.copy((w - cut) / 2, 0, cut, h), previewPath, format);
    }

    // Sides that differ, within 16:9: the longer side goes to 160, as 1280 x 720 to 160 x 90. When
    // the longer is already within 160, the shorter is held to 90, as 150 x 100 to 135 x 90.
    int pw = w, ph = h;
    if (w < h) {
        if (h > kPreviewLongSide) {
            pw = static_cast<int>(w * (static_cast<double>(kPreviewLongSide) / h));
            ph = kPreviewLongSide;
        } else if (w > kPreviewShortSide) {
            pw = kPreviewShortSide;
            ph = static_cast<int>(h * (static_cast<double>(kPreviewShortSide) / w));
        }
    } else if (w > h) {
        if (w > kPreviewLongSide) {
            pw = kPreviewLongSide;
            ph = static_cast<int>(h * (static_cast<double>(kPreviewLongSide) / w));
        } else if (h > kPreviewShortSide) {
            pw = static_cast<int>(w * (static_cast<double>(kPreviewShortSide) / h));
            ph = kPreviewShortSide;
        }
    }
    // Drawn from the decoded picture, not from the file just written, so the preview does not
    // carry that file's compression losses as well.
    return writePicture(thumbnail(picture, pw, ph), previewPath, format);
}

}  // namespace

bool forWantOfResource(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOSPC || error == EDQUOT;
}

PictureCopy refusalOf(const BoundedPicture& read, int error)
{
    // The image decides, not the stated refusal; a null image whose refusal is None still ends as
    // Refused below.
    if (!read.image.isNull())
        return PictureCopy::Made;
    switch (read.refusal) {
    case PictureRefusal::NotNow:
    case PictureRefusal::NoDecoder:
        return PictureCopy::NotNow;
    case PictureRefusal::NotAPicture:
        // Its file could not be opened: for want of a resource, or for its own fault.
        return forWantOfResource(error) ? PictureCopy::NotNow : PictureCopy::Refused;
    case PictureRefusal::None:
    case PictureRefusal::Unreadable:
    case PictureRefusal::Overgrown:
    case PictureRefusal::TooLarge:
    case PictureRefusal::OverBudget:
        break;
    }
    return PictureCopy::Refused;
}

bool findImageEncoder(const std::string& mime, std::string* format)
{
    if (mime.find('/') == std::string::npos)
        return false;
    if (mime == "image/gif") {
        if (format)
            *format = kGifFormat;
        return true;
    }
    QList<QByteArray> formats =
        QImageWriter::imageFormatsForMimeType(QByteArray(mime.data(), static_cast<int>(mime.size())));
    if (formats.isEmpty())
        return false;
    if (format)
        *format = formats.first().toStdString();
    return true;
}

bool makeScaledPicture(const std::string& source, const std::string& mime, const std::string& scaledPath,
                       const std::string& previewPath)
{
    return copyScaledPicture(source, mime, scaledPath, previewPath) == PictureCopy::Made;
}

bool makeScaledPictureFromMemory(const char* bytes, int length, const std::string& mime, const std::string& scaledPath,
                                 const std::string& previewPath)
{
    return copyScaledPictureFromMemory(bytes, length, mime, scaledPath, previewPath) == PictureCopy::Made;
}

PictureCopy copyScaledPicture(const std::string& source, const std::string& mime, const std::string& scaledPath,
                              const std::string& previewPath)
{
    std::string format;
    if (!findImageEncoder(mime, &format))
        return PictureCopy::Refused;
    // Cleared before the header's read, since either that or the decode may leave the errno handed
    // to refusalOf.
    errno = 0;
    const BoundedPicture picture = loadAtScaledSize(readPictureFileHeader(source), [&](const QSize& size) {
        return decodeBoundedPictureWaiting(qPath(source), kChatPictureBound, size, Qt::IgnoreAspectRatio);
    });
    if (picture.image.isNull())
        return refusalOf(picture, errno);
    return makeScaledFromImage(picture.image, format, scaledPath, previewPath);
}

PictureCopy copyScaledPictureFromMemory(const char* bytes, int length, const std::string& mime,
                                        const std::string& scaledPath, const std::string& previewPath)
{
    std::string format;
    // A length of 0 or less is refused before its cast, where a negative one would become a huge
    // size_t.
    if (!findImageEncoder(mime, &format) || !bytes || length <= 0)
        return PictureCopy::Refused;
    errno = 0;
    const BoundedPicture picture =
        loadAtScaledSize(readPictureHeader(bytes, static_cast<size_t>(length)), [&](const QSize& size) {
            return decodeBoundedPictureBytesWaiting(bytes, static_cast<size_t>(length), kChatPictureBound, size,
                                                    Qt::IgnoreAspectRatio);
        });
    if (picture.image.isNull())
        return refusalOf(picture, errno);
    return makeScaledFromImage(picture.image, format, scaledPath, previewPath);
}

bool resizePictureToBox(const std::string& source, std::string mime, std::string destination, int maxHeight,
                        int maxWidth)
{
    std::string format;
    if (!findImageEncoder(mime, &format) || maxHeight < 1 || maxWidth < 1)
        return false;
    // Decoded at the size it is written, not whole.
    const QSize announced = readPictureFileHeader(source).size;
    QImage picture =
        readPicture(source, QSize(std::min(announced.width(), maxWidth), std::min(announced.height(), maxHeight)));
    if (picture.isNull())
        return false;
    // Each side on its own: 1000 x 400 into a box 300 wide and 500 high gives 300 x 400.
    int w = std::min(picture.width(), maxWidth);
    int h = std::min(picture.height(), maxHeight);
    return savePicture(thumbnail(picture, w, h), destination, format);
}

bool cropPicture(const std::string& source, const int* x, const int* y, const std::string& output, const int* width,
                 const int* height, const std::string& mime)
{
    std::string format;
    if (!findImageEncoder(mime, &format) || !x || !y || !width || !height)
        return false;
    QImage picture = loadPicture(source);
    if (picture.isNull() || *width < 1 || *height < 1)
        return false;
    // The rectangle is not held to the picture: Qt fills what lies outside with zero pixels, so
    // the copy has the size asked.
    return savePicture(picture.copy(*x, *y, *width, *height), output, format);
}

bool shrinkPictureByArea(const std::string& source, const std::string& mime, const std::string& destination)
{
    std::string format;
    if (!findImageEncoder(mime, &format))
        return false;
    QImage picture = loadPicture(source);
    if (picture.isNull())
        return false;
    long long area = static_cast<long long>(picture.width()) * picture.height();
    int divisor = 1;
    if (area > 25000000)
        divisor = 50;
    else if (area > 1000000)
        divisor = 15;
    else if (area > 90000)
        divisor = 5;
    // 4000 x 3000 is 12,000,000 pixels, so both sides are divided by 15: 266 x 200.
    return savePicture(thumbnail(picture, picture.width() / divisor, picture.height() / divisor), destination, format);
}

bool shrinkLargePictureFile(const std::string& source, const std::string& mime, const std::string& destination,
                            int divisor, int* shrunk)
{
    std::string format;
    if (!findImageEncoder(mime, &format) || divisor < 1)
        return false;
    QImage picture = loadPicture(source);
    if (picture.isNull())
        return false;
    bool large = getFileSize(source) >= 204801;
    // Set once the picture is read and before the copy is written: an earlier failure leaves it
    // untouched, a failed write does not.
    if (shrunk)
        *shrunk = large ? 1 : 0;
    int d = large ? divisor : 1;
    return savePicture(thumbnail(picture, picture.width() / d, picture.height() / d), destination, format);
}
