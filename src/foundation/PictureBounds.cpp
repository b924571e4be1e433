#include "foundation/PictureBounds.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

bool readExact(QIODevice& device, char* out, qint64 count)
{
    return device.read(out, count) == count;
}

bool skip(QIODevice& device, qint64 count)
{
    return count >= 0 && device.seek(device.pos() + count) && device.pos() <= device.size();
}

uint32_t be16(const char* p)
{
    return uint32_t(uint8_t(p[0])) << 8 | uint8_t(p[1]);
}

uint32_t be32(const char* p)
{
    return be16(p) << 16 | be16(p + 2);
}

uint32_t le16(const char* p)
{
    return uint32_t(uint8_t(p[1])) << 8 | uint8_t(p[0]);
}

uint32_t le24(const char* p)
{
    return uint32_t(uint8_t(p[2])) << 16 | le16(p);
}

uint32_t le32(const char* p)
{
    return le24(p + 1) << 8 | uint8_t(p[0]);
}

int clampSide(int64_t side)
{
    side = side < 0 ? -side : side;
    return int(std::min<int64_t>(side, INT_MAX));
}

QSize pngSize(QIODevice& device)
{
    // The first chunk is IHDR: length, type, width, height (big-endian).
    char chunk[16];
    if (!readExact(device, chunk, sizeof chunk) || QByteArray(chunk + 4, 4) != "IHDR")
        return QSize();
    return QSize(clampSide(be32(chunk + 8)), clampSide(be32(chunk + 12)));
}

// Past a run of sub-blocks (a length byte, that many bytes, until length 0).
bool skipSubBlocks(QIODevice& device)
{
    for (;;) {
        char length;
        if (!readExact(device, &length, 1))
            return false;
        if (length == 0)
            return true;
        if (!skip(device, uint8_t(length)))
            return false;
    }
}

// Qt decodes a GIF onto its logical screen, or onto its first frame when the
// screen is empty: the largest of the screen and every frame's far corner
// covers both.
QSize gifSize(QIODevice& device)
{
    char screen[7];
    if (!readExact(device, screen, sizeof screen))
        return QSize();
    int width = int(le16(screen));
    int height = int(le16(screen + 2));
    if ((uint8_t(screen[4]) & 0x80) && !skip(device, 3 * (2 << (screen[4] & 7))))
        return QSize();
    for (;;) {
        char kind;
        if (!readExact(device, &kind, 1) || kind == 0x3B)
            break;
        if (kind == 0x21) {
            char label;
            if (!readExact(device, &label, 1) || !skipSubBlocks(device))
                break;
        } else if (kind == 0x2C) {
            char frame[9];
            if (!readExact(device, frame, sizeof frame))
                break;
            width = std::max(width, int(le16(frame) + le16(frame + 4)));
            height = std::max(height, int(le16(frame + 2) + le16(frame + 6)));
            char minimumCode;
            if (((uint8_t(frame[8]) & 0x80) && !skip(device, 3 * (2 << (frame[8] & 7)))) ||
                !readExact(device, &minimumCode, 1) || !skipSubBlocks(device))
                break;
        } else {
            break;
        }
    }
    return QSize(width, height);
}

bool isStartOfFrame(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The frame header's size; the decoder reads no further than the first scan.
QSize jpegSize(QIODevice& device)
{
    QSize size;
    for (;;) {
        char byte;
        if (!readExact(device, &byte, 1))
            return size;
        if (uint8_t(byte) != 0xFF)
            continue;
        uint8_t marker = 0xFF;
        while (marker == 0xFF) {
            if (!readExact(device, &byte, 1))
                return size;
            marker = uint8_t(byte);
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            return size;
        char length[2];
        if (!readExact(device, length, 2) || be16(length) < 2)
            return size;
        qint64 rest = be16(length) - 2;
        if (isStartOfFrame(marker)) {
            char frame[5];
            if (rest < 5 || !readExact(device, frame, sizeof frame))
                return size;
            // A height of 0 (given later by a DNL marker) no decoder here takes.
            const QSize announced(int(be16(frame + 3)), int(be16(frame + 1)));
            size = size.isValid() ? size.expandedTo(announced) : announced;
            rest -= 5;
        }
        if (!skip(device, rest))
            return size;
    }
}

QSize bmpSize(QIODevice& device)
{
    char header[24];
    if (!readExact(device, header, sizeof header))
        return QSize();
    const uint32_t infoSize = le32(header + 12);
    if (infoSize == 12)
        return QSize(int(le16(header + 16)), int(le16(header + 18)));
    if (infoSize < 16)
        return QSize();
    return QSize(clampSide(int32_t(le32(header + 16))), clampSide(int32_t(le32(header + 20))));
}

QSize webpSize(QIODevice& device)
{
    char chunk[22];  // from offset 8: "WEBP", the first chunk's type and length, 10 bytes of it
    if (!readExact(device, chunk, sizeof chunk) || QByteArray(chunk, 4) != "WEBP")
        return QSize();
    const QByteArray type(chunk + 4, 4);
    const char* data = chunk + 12;
    if (type == "VP8X")
        return QSize(int(le24(data + 4)) + 1, int(le24(data + 7)) + 1);
    if (type == "VP8L" && uint8_t(data[0]) == 0x2F) {
        const uint32_t bits = le32(data + 1);
        return QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
    }
    if (type == "VP8 ")
        return QSize(int(le16(data + 6) & 0x3FFF), int(le16(data + 8) & 0x3FFF));
    return QSize();
}

PictureHeader headerOf(QIODevice& device)
{
    PictureHeader header;
    char magic[8];
    if (!device.isOpen() || !device.seek(0) || !readExact(device, magic, sizeof magic))
        return header;
    const QByteArray start(magic, sizeof magic);
    if (start == QByteArray("\x89PNG\r\n\x1A\n", 8)) {
        header.format = "png";
        header.size = pngSize(device);
    } else if (start.startsWith("GIF87a") || start.startsWith("GIF89a")) {
        header.format = "gif";
        device.seek(6);
        header.size = gifSize(device);
    } else if (start.startsWith("\xFF\xD8\xFF")) {
        header.format = "jpeg";
        device.seek(2);
        header.size = jpegSize(device);
    } else if (start.startsWith("BM")) {
        header.format = "bmp";
        device.seek(2);
        header.size = bmpSize(device);
    } else if (start.startsWith("RIFF")) {
        header.format = "webp";
        header.size = webpSize(device);
    }
    return header;
}

QImage readBounded(QIODevice& device, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode)
{
    const PictureHeader header = headerOf(device);
    if (!header.valid() || !withinPictureBound(header.size, bound) || !device.seek(0))
        return QImage();
    // Only the decoder of the format the header names, whatever the file's name says.
    QImageReader reader(&device, header.format);
    reader.setAutoDetectImageFormat(false);
    const QSize decoderSize = reader.size();
    if (decoderSize.isValid() && !withinPictureBound(decoderSize, bound))
        return QImage();
    const QSize full = header.size;
    if (drawn.isValid() && !drawn.isEmpty() && (full.width() > drawn.width() || full.height() > drawn.height())) {
        const QSize target = mode == Qt::IgnoreAspectRatio ? drawn : full.scaled(drawn, Qt::KeepAspectRatio);
        reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

// `read` of the bytes as a device, without a copy; an empty result for
// bytes no buffer can hold.
template <typename Result, typename Read>
Result readBytes(const char* bytes, size_t length, Read read)
{
    if (!bytes || length > size_t(INT_MAX))
        return Result();
    QByteArray data = QByteArray::fromRawData(bytes, int(length));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer);
}

}  // namespace

PictureHeader readPictureHeader(const char* bytes, size_t length)
{
    return readBytes<PictureHeader>(bytes, length, headerOf);
}

PictureHeader readPictureFileHeader(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return PictureHeader();
    return headerOf(file);
}

bool withinPictureBound(const QSize& size, const PictureBound& bound)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= bound.maxSide && size.height() <= bound.maxSide &&
           static_cast<long long>(size.width()) * size.height() <= bound.maxPixels;
}

bool pictureFileWithin(const std::string& path, const PictureBound& bound)
{
    const PictureHeader header = readPictureFileHeader(path);
    return header.valid() && withinPictureBound(header.size, bound);
}

bool pictureBytesExceed(const char* bytes, size_t length, const PictureBound& bound)
{
    const PictureHeader header = readPictureHeader(bytes, length);
    return header.valid() && !withinPictureBound(header.size, bound);
}

QImage readBoundedPicture(const QString& path, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QImage();
    return readBounded(file, bound, drawn, mode);
}

QImage readBoundedPicture(const std::string& path, const PictureBound& bound, const QSize& drawn,
                          Qt::AspectRatioMode mode)
{
    return readBoundedPicture(QString::fromStdString(path), bound, drawn, mode);
}

QImage readBoundedPictureBytes(const char* bytes, size_t length, const PictureBound& bound, const QSize& drawn,
                               Qt::AspectRatioMode mode)
{
    return readBytes<QImage>(bytes, length, [&](QIODevice& device) { return readBounded(device, bound, drawn, mode); });
}
