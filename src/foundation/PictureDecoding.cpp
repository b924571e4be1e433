#include "foundation/PictureDecoding.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <climits>

#include "foundation/JpegRows.h"
#include "foundation/PngRows.h"

bool answerFormat(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

namespace {

// The picture as the format's decoder in Qt reads it: at the size asked when
// it scales while decoding, else whole and no larger than announced.
PictureDecoding readWithQt(const picturewire::Request& request, QIODevice& device)
{
    using namespace picturewire;
    PictureDecoding out;
    const QSize announced(request.announcedWidth, request.announcedHeight);
    QImageReader reader(&device, pictureformat::kNames[request.format]);
    reader.setAutoDetectImageFormat(false);
    // Qt's GIF reader finds its size by a walk of every block, the walk
    // whose misreadings the caller's header reader does not share.
    if (request.format != pictureformat::Gif) {
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > announced.width() || size.height() > announced.height())) {
            out.status = LargerThanAnnounced;
            return out;
        }
    }
    const bool scaledWhileDecoding = request.scaled && request.scaleWhileDecoding;
    if (scaledWhileDecoding)
        reader.setScaledSize(QSize(request.width, request.height));
    out.image = reader.read();
    if (out.image.isNull())
        return out;
    if (!scaledWhileDecoding && (out.image.width() > announced.width() || out.image.height() > announced.height())) {
        out.image = QImage();
        out.status = LargerThanAnnounced;
        return out;
    }
    out.status = Decoded;
    return out;
}

}  // namespace

PictureDecoding decodeRequestedPicture(const picturewire::Request& request, QIODevice& device)
{
    using namespace picturewire;
    const QSize announced(request.announcedWidth, request.announcedHeight);
    const QSize wanted(request.width, request.height);
    if (request.format >= pictureformat::Count || announced.isEmpty() || (request.scaled && wanted.isEmpty())) {
        PictureDecoding out;
        out.status = BadRequest;
        return out;
    }
    PictureDecoding out = request.format == pictureformat::Png    ? decodePngRows(request, device)
                          : request.format == pictureformat::Jpeg ? decodeJpegRows(request, device)
                                                                  : readWithQt(request, device);
    if (out.status != Decoded)
        return out;
    QImage& image = out.image;
    if (request.scaled && image.size() != wanted)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!answerFormat(image.format()))
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        out.status = Unreadable;
    return out;
}

PictureDecoding decodeRequestedPicture(const picturewire::Request& request, const char* bytes, size_t length)
{
    if (!bytes || length > size_t(INT_MAX)) {
        PictureDecoding out;
        out.status = picturewire::BadRequest;
        return out;
    }
    QByteArray data = QByteArray::fromRawData(bytes, int(length));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return decodeRequestedPicture(request, buffer);
}
