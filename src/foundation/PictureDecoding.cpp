#include "foundation/PictureDecoding.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <climits>
#include <new>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

#include "foundation/JpegRows.h"
#include "foundation/PngRows.h"

bool answerFormat(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

namespace {

// A huge page: pictures of at least one are mapped on their own.
constexpr size_t kHugePage = 2u << 20;

struct Mapping {
    void* at;
    size_t size;
};

void unmap(void* mapping)
{
    auto* taken = static_cast<Mapping*>(mapping);
    ::munmap(taken->at, taken->size);
    delete taken;
}

}  // namespace

QImage decodedImage(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const size_t depth = format == QImage::Format_Grayscale8 ? 1 : 4;
    // Lines on 32-bit boundaries, as QImage lays them.
    const size_t bytesPerLine = (size_t(width) * depth + 3) & ~size_t(3);
    const size_t bytes = bytesPerLine * size_t(height);
    if (bytes < kHugePage || bytesPerLine > size_t(INT_MAX))
        return QImage(width, height, format);
    // Mapped a huge page larger, and what lies before the first huge page
    // boundary and after the picture let go, so that the picture starts on one.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t kept = (bytes + page - 1) & ~(page - 1);
    const size_t size = kept + kHugePage;
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return QImage();
    auto* start = reinterpret_cast<uchar*>((uintptr_t(at) + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
    const size_t before = size_t(start - static_cast<uchar*>(at));
    if (before > 0)
        ::munmap(at, before);
    if (size - before > kept)
        ::munmap(start + kept, size - before - kept);
    ::madvise(start, bytes, MADV_HUGEPAGE);
    // Where the system cannot, each page is made as a row reaches it.
    ::madvise(start, bytes, MADV_POPULATE_WRITE);
    auto* mapping = new (std::nothrow) Mapping{start, kept};
    if (!mapping) {
        ::munmap(start, kept);
        return QImage();
    }
    QImage image(start, width, height, int(bytesPerLine), format, unmap, mapping);
    if (image.isNull())
        unmap(mapping);
    return image;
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
