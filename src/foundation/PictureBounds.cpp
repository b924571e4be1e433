#include "foundation/PictureBounds.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

// What a decoder reads of a picture beyond its pixels is free up to these:
// headers, tables, colour profiles, a few comments and extension blocks.
// Past them each block and byte must be paid for by pixels, since decoders
// spend time on every block (one reads 262,144 empty JPEG comments for
// minutes) and a file a thousand times larger than its picture is no
// picture anyone made.
constexpr uint64_t kFreeBytes = 1024 * 1024;
constexpr uint64_t kFreeBlocks = 1024;
// A block for every this many bytes the pixels could need: a GIF's image
// data comes in sub-blocks of at most 255 bytes, a PNG's in chunks.
constexpr uint64_t kBytesPerBlock = 128;
// libjpeg keeps the comments and application segments in a list it walks
// to its end for each one, so their count is bounded whatever the picture;
// a progressive scan costs a pass over every block of the picture.
constexpr uint64_t kMaxJpegSegments = 1024;
constexpr uint64_t kMaxJpegScans = 64;
// libpng inflates every compressed text chunk, up to a thousand of 8 MB
// each: a kilobyte of them can stand for a gigabyte of text.
constexpr uint64_t kMaxPngCompressedText = 64 * 1024;
// libpng and Qt spend as long on an empty chunk as on one of kilobytes (an
// empty one after the image data, a few microseconds), so a PNG's chunks
// are paid for by its bytes, not by its pixels: encoders write their image
// data in chunks of 8 KB (libpng) to 1 MB, or a chunk a row when they flush
// each row, never megabytes of empty ones.
constexpr uint64_t kPngBytesPerChunk = 4096;

// Picture files are read by the cursor's window and the decoder's pieces,
// never a few bytes at a time: Qt's own buffer would be one copy more and a
// fresh 16 KB for each file.
constexpr QIODevice::OpenMode kPictureFileMode = QIODevice::ReadOnly | QIODevice::Unbuffered;

// Reads of the bytes in order, each checked against their end: bytes in
// memory, or a file read a window at a time (a walk that skips most of a
// large file reads little of it).
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : size(size), window(data), windowSize(size) {}
    explicit Cursor(QIODevice& file)
        : file(&file),
          size(uint64_t(std::max<qint64>(file.size(), 0))),
          bufferSize(size_t(std::min<uint64_t>(kWindow, size))),
          buffer(new char[bufferSize]),
          window(nullptr)
    {}

    // The next `count` bytes (a few dozen at most), or null (and at the end)
    // when fewer are left.
    const uint8_t* take(size_t count)
    {
        if (size - at < count || !hold(count)) {
            at = size;
            return nullptr;
        }
        const uint8_t* p = window + (at - windowStart);
        at += count;
        return p;
    }
    bool skip(uint64_t count)
    {
        if (size - at < count) {
            at = size;
            return false;
        }
        at += count;
        return true;
    }
    bool byte(uint8_t* out)
    {
        const uint8_t* p = take(1);
        if (p)
            *out = *p;
        return p != nullptr;
    }
    // The bytes from here on that are in hand: none only at the end.
    std::pair<const uint8_t*, size_t> inHand()
    {
        if (at >= size || !hold(1))
            return {nullptr, 0};
        return {window + (at - windowStart), size_t(windowStart + windowSize - at)};
    }
    uint64_t position() const { return at; }
    uint64_t length() const { return size; }
    // The whole file, when its first read took it all (a face's, an icon's).
    QByteArray wholeInHand() const
    {
        if (!file || windowStart != 0 || windowSize != size || size == 0)
            return QByteArray();
        return QByteArray(buffer.get(), int(windowSize));
    }
    void moveTo(uint64_t position) { at = std::min(position, size); }

private:
    static constexpr size_t kWindow = 64 * 1024;

    // Whether [at, at + count) is in the window, read into it when not.
    bool hold(size_t count)
    {
        if (at >= windowStart && at + count <= windowStart + windowSize)
            return true;
        if (!file || (file->pos() != qint64(at) && !file->seek(qint64(at))))
            return false;
        const qint64 read = file->read(buffer.get(), qint64(bufferSize));
        window = reinterpret_cast<const uint8_t*>(buffer.get());
        windowStart = at;
        windowSize = read > 0 ? size_t(read) : 0;
        return count <= windowSize;
    }

    QIODevice* file = nullptr;
    uint64_t size;
    size_t bufferSize = 0;
    std::unique_ptr<char[]> buffer;
    const uint8_t* window;
    uint64_t windowStart = 0;
    size_t windowSize = 0;
    uint64_t at = 0;
};

// What the decoder reads against what the picture's pixels could need.
struct Cost {
    uint64_t bytes = 0;   // up to the picture's end mark, or the end of the file
    uint64_t blocks = 0;  // chunks, segments, sub-blocks, frames
    uint64_t need = 0;    // the most bytes a real encoder writes for the pixels

    bool overgrown() const { return bytes > kFreeBytes + need || blocks > kFreeBlocks + need / kBytesPerBlock; }
};

uint32_t be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t be32(const uint8_t* p)
{
    return be16(p) << 16 | be16(p + 2);
}

uint32_t le16(const uint8_t* p)
{
    return uint32_t(p[1]) << 8 | p[0];
}

uint32_t le24(const uint8_t* p)
{
    return uint32_t(p[2]) << 16 | le16(p);
}

uint32_t le32(const uint8_t* p)
{
    return le24(p + 1) << 8 | p[0];
}

int clampSide(int64_t side)
{
    side = side < 0 ? -side : side;
    return int(std::min<int64_t>(side, INT_MAX));
}

int pngChannels(uint8_t colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// The header chunk, then every chunk to the end one.
QSize pngSize(Cursor& in, PictureHeader* out)
{
    // The first chunk is IHDR: length, type, width, height (big-endian), depth, colour type.
    const uint8_t* header = in.take(8 + 13 + 4);
    if (!header || std::memcmp(header + 4, "IHDR", 4) != 0)
        return QSize();
    const QSize size(clampSide(be32(header + 8)), clampSide(be32(header + 12)));
    out->deep = header[16] == 16;
    out->layered = header[20] != 0;
    // A row is a filter byte and its samples; an interlaced picture has a
    // row of each of seven passes, and stored deflate blocks add a little.
    const uint64_t rowBytes = 1 + (uint64_t(size.width()) * header[16] * pngChannels(header[17]) + 7) / 8;
    const uint64_t raw = uint64_t(size.height()) * (rowBytes + 7);
    Cost cost{0, 1, raw + raw / 64};
    uint64_t compressedText = 0;
    bool claimsPastEnd = false;
    while (const uint8_t* chunk = in.take(8)) {
        ++cost.blocks;
        const uint32_t length = be32(chunk);
        const bool imageData = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        if (std::memcmp(chunk + 4, "zTXt", 4) == 0 || std::memcmp(chunk + 4, "iTXt", 4) == 0)
            compressedText += length;
        if (!in.skip(uint64_t(length) + 4)) {
            // libpng allocates and clears what any other chunk claims before
            // it reads it: a 2 GB text chunk in a file of 100 bytes.
            claimsPastEnd = !imageData;
            break;
        }
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            out->reachesEnd = true;
            break;
        }
    }
    cost.bytes = in.position();
    const uint64_t chunksPaidFor = kFreeBlocks + uint64_t(size.height()) + cost.bytes / kPngBytesPerChunk;
    out->overgrown =
        cost.overgrown() || cost.blocks > chunksPaidFor || compressedText > kMaxPngCompressedText || claimsPastEnd;
    return size;
}

// Past a run of sub-blocks (a length byte, that many bytes, until length 0),
// counting them.
bool skipSubBlocks(Cursor& in, Cost& cost)
{
    for (;;) {
        uint8_t length;
        if (!in.byte(&length))
            return false;
        ++cost.blocks;
        if (length == 0)
            return true;
        if (!in.skip(length))
            return false;
    }
}

// Qt decodes a GIF onto its logical screen, or onto its first frame when the
// screen is empty: the largest of the screen and every frame's far corner
// covers both. Each frame's image data may take two bytes a pixel (twelve-bit
// codes and the clear codes between them), besides a colour table and a
// control block.
QSize gifSize(Cursor& in, PictureHeader* out)
{
    const uint8_t* screen = in.take(7);
    if (!screen)
        return QSize();
    int width = int(le16(screen));
    int height = int(le16(screen + 2));
    if ((screen[4] & 0x80) && !in.skip(3 * (2 << (screen[4] & 7))))
        return QSize();
    constexpr uint64_t kFrameNeed = 2048;
    Cost cost;
    for (;;) {
        uint8_t kind;
        if (!in.byte(&kind))
            break;
        if (kind == 0x3B) {
            out->reachesEnd = true;
            break;
        }
        ++cost.blocks;
        if (kind == 0x21) {
            uint8_t label;
            if (!in.byte(&label) || !skipSubBlocks(in, cost))
                break;
        } else if (kind == 0x2C) {
            const uint8_t* frame = in.take(9);
            if (!frame)
                break;
            width = std::max(width, int(le16(frame) + le16(frame + 4)));
            height = std::max(height, int(le16(frame + 2) + le16(frame + 6)));
            cost.need += kFrameNeed + 2 * uint64_t(le16(frame + 4)) * le16(frame + 6);
            uint8_t minimumCode;
            if (((frame[8] & 0x80) && !in.skip(3 * (2 << (frame[8] & 7)))) || !in.byte(&minimumCode) ||
                !skipSubBlocks(in, cost))
                break;
        } else {
            break;
        }
    }
    cost.bytes = in.position();
    out->overgrown = cost.overgrown();
    return QSize(width, height);
}

bool isStartOfFrame(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// What libjpeg holds of a picture decoded in passes, whatever size it is
// drawn at: two bytes for each of every block's 64 coefficients, each
// component's blocks rounded up to whole units of the largest sampling.
uint64_t jpegCoefficientBytes(const QSize& size, const uint8_t* sampling, int count)
{
    int most[2] = {1, 1};
    for (int i = 0; i < count; ++i) {
        most[0] = std::max(most[0], sampling[3 * i + 1] >> 4);
        most[1] = std::max(most[1], sampling[3 * i + 1] & 15);
    }
    const uint64_t across = (uint64_t(std::max(size.width(), 0)) + 8 * most[0] - 1) / (8 * most[0]);
    const uint64_t down = (uint64_t(std::max(size.height(), 0)) + 8 * most[1] - 1) / (8 * most[1]);
    uint64_t blocks = 0;
    for (int i = 0; i < count; ++i)
        blocks += across * uint64_t(sampling[3 * i + 1] >> 4) * down * uint64_t(sampling[3 * i + 1] & 15);
    return blocks * 64 * 2;
}

// Past entropy-coded data: to the next marker that is neither a stuffed
// zero nor a restart.
void skipEntropyData(Cursor& in)
{
    for (;;) {
        const auto [from, left] = in.inHand();
        if (!from)
            return;
        const auto* mark = static_cast<const uint8_t*>(std::memchr(from, 0xFF, left));
        if (!mark) {
            in.moveTo(in.position() + left);
            continue;
        }
        const uint64_t at = in.position() + uint64_t(mark - from);
        in.moveTo(at + 1);
        uint8_t next;
        if (!in.byte(&next))
            return;
        if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) {
            in.moveTo(at);
            return;
        }
        // A fill byte may itself lead the marker.
        if (next == 0xFF)
            in.moveTo(at + 1);
    }
}

// The frame header's size, from every segment to the end of the picture:
// the decoder reads them all, the later scans of a progressive picture too.
QSize jpegSize(Cursor& in, PictureHeader* out)
{
    QSize size;
    Cost cost;
    uint64_t scans = 0;
    uint64_t components = 1;
    for (;;) {
        uint8_t byte;
        if (!in.byte(&byte))
            break;
        if (byte != 0xFF)
            continue;
        uint8_t marker = 0xFF;
        while (marker == 0xFF)
            if (!in.byte(&marker))
                break;
        if (marker == 0xFF || marker == 0xD9) {
            out->reachesEnd = marker == 0xD9;
            break;
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const uint8_t* length = in.take(2);
        if (!length || be16(length) < 2)
            break;
        ++cost.blocks;
        uint64_t rest = be16(length) - 2;
        if (isStartOfFrame(marker)) {
            const uint8_t* frame = rest < 6 ? nullptr : in.take(6);
            if (!frame)
                break;
            // A height of 0 (given later by a DNL marker) no decoder here takes.
            const QSize announced(int(be16(frame + 3)), int(be16(frame + 1)));
            size = size.isValid() ? size.expandedTo(announced) : announced;
            components = std::max<uint64_t>(components, frame[5]);
            out->layered = out->layered || marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            rest -= 6;
            const uint8_t* sampling = rest < uint64_t(frame[5]) * 3 ? nullptr : in.take(uint64_t(frame[5]) * 3);
            if (sampling) {
                out->coefficientBytes =
                    std::max(out->coefficientBytes, jpegCoefficientBytes(announced, sampling, frame[5]));
                rest -= uint64_t(frame[5]) * 3;
            }
        }
        if (!in.skip(rest))
            break;
        if (marker == 0xDA) {
            ++scans;
            skipEntropyData(in);
        }
    }
    // Four bytes a sample is more than any quality setting writes.
    cost.need = pixelsOf(size) * components * 4;
    cost.bytes = in.position();
    out->overgrown = cost.overgrown() || cost.blocks > kMaxJpegSegments || scans > kMaxJpegScans;
    return size;
}

// The decoder reads the pixels the header names: four bytes a pixel at
// most, or two a pixel of run-length codes, besides a colour table.
QSize bmpSize(Cursor& in, PictureHeader* out)
{
    const uint8_t* header = in.take(24);
    if (!header)
        return QSize();
    const uint32_t stated = le32(header);
    out->reachesEnd = stated >= 14 && stated <= in.length();
    const uint32_t infoSize = le32(header + 12);
    QSize size;
    if (infoSize == 12)
        size = QSize(int(le16(header + 16)), int(le16(header + 18)));
    else if (infoSize >= 16)
        size = QSize(clampSide(int32_t(le32(header + 16))), clampSide(int32_t(le32(header + 20))));
    const Cost cost{in.length(), 0, pixelsOf(size) * 4 + uint64_t(size.height()) * 4};
    out->overgrown = cost.overgrown();
    return size;
}

QSize webpSize(Cursor& in)
{
    // From offset 8: "WEBP", the first chunk's type and length, 10 bytes of it.
    const uint8_t* chunk = in.take(22);
    if (!chunk || std::memcmp(chunk, "WEBP", 4) != 0)
        return QSize();
    const uint8_t* type = chunk + 4;
    const uint8_t* data = chunk + 12;
    if (std::memcmp(type, "VP8X", 4) == 0)
        return QSize(int(le24(data + 4)) + 1, int(le24(data + 7)) + 1);
    if (std::memcmp(type, "VP8L", 4) == 0 && data[0] == 0x2F) {
        const uint32_t bits = le32(data + 1);
        return QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
    }
    if (std::memcmp(type, "VP8 ", 4) == 0)
        return QSize(int(le16(data + 6) & 0x3FFF), int(le16(data + 8) & 0x3FFF));
    return QSize();
}

// How each format's files begin: its bytes at the start, and for some a
// second part further on. A format may have several rows (GIF's two
// versions). The header reader alone tells a format by them.
struct Signature {
    pictureformat::Format format;
    const char* start;
    size_t startLength;
    size_t laterOffset = 0;
    const char* later = nullptr;
    size_t laterLength = 0;
};
constexpr Signature kSignatures[] = {
    {pictureformat::Png, "\x89PNG\r\n\x1A\n", 8},
    {pictureformat::Gif, "GIF87a", 6},
    {pictureformat::Gif, "GIF89a", 6},
    {pictureformat::Jpeg, "\xFF\xD8\xFF", 3},
    {pictureformat::Bmp, "BM", 2},
    {pictureformat::Webp, "RIFF", 4, 8, "WEBP", 4},
};

constexpr bool hasSignature(pictureformat::Format format)
{
    for (const Signature& signature : kSignatures)
        if (signature.format == format)
            return true;
    return false;
}
#define LUMO_HAS_SIGNATURE(format, name, extensions, pickable, ordinaryNanosPerPixel) \
    static_assert(hasSignature(pictureformat::format),                                \
                  "pictureformat::" #format " has no row in kSignatures (foundation/PictureBounds.cpp)");
LUMO_PICTURE_FORMATS(LUMO_HAS_SIGNATURE)
#undef LUMO_HAS_SIGNATURE

bool holds(const uint8_t* bytes, size_t length, size_t offset, const char* part, size_t partLength)
{
    return offset + partLength <= length && std::memcmp(bytes + offset, part, partLength) == 0;
}

// The sizes the format's own reader reads from the cursor, placed after its
// signature.
void readSize(pictureformat::Format format, Cursor& in, PictureHeader& header)
{
    switch (format) {
    case pictureformat::Png:
        in.moveTo(8);
        header.size = pngSize(in, &header);
        break;
    case pictureformat::Gif:
        in.moveTo(6);
        header.size = gifSize(in, &header);
        break;
    case pictureformat::Jpeg:
        in.moveTo(2);
        header.size = jpegSize(in, &header);
        break;
    case pictureformat::Bmp:
        in.moveTo(2);
        header.size = bmpSize(in, &header);
        break;
    case pictureformat::Webp: {
        in.moveTo(4);
        const uint8_t* stated = in.take(4);
        header.reachesEnd = stated && uint64_t(le32(stated)) + 8 <= in.length();
        header.size = webpSize(in);
        break;
    }
    case pictureformat::Count:
        break;
    }
}

PictureHeader headerOf(Cursor& in)
{
    PictureHeader header;
    uint8_t start[12];
    const size_t length = size_t(std::min<uint64_t>(in.length(), sizeof start));
    const uint8_t* bytes = length >= 8 ? in.take(length) : nullptr;
    if (!bytes)
        return header;
    std::memcpy(start, bytes, length);
    header.format = pictureFormatOf(start, length);
    readSize(header.format, in, header);
    return header;
}

}  // namespace

pictureformat::Format pictureFormatOf(const uint8_t* bytes, size_t length)
{
    if (!bytes)
        return pictureformat::Count;
    for (const Signature& signature : kSignatures) {
        if (holds(bytes, length, 0, signature.start, signature.startLength) &&
            (!signature.later || holds(bytes, length, signature.laterOffset, signature.later, signature.laterLength)))
            return signature.format;
    }
    return pictureformat::Count;
}

namespace {

PictureHeader headerOf(const uint8_t* bytes, size_t length)
{
    if (!bytes)
        return PictureHeader();
    Cursor in(bytes, length);
    return headerOf(in);
}

bool acceptable(const PictureHeader& header, const PictureBound& bound)
{
    return header.valid() && !header.overgrown && withinPictureBound(header.size, bound);
}

// The decoders that shrink while they decode do it for less than a whole
// decode and a scale: JPEG at an eighth, a quarter or a half of the size.
// PNG's row-by-row scaling costs more than the whole decode of a face, so
// only a picture whose whole decode is large is read that way.
constexpr uint64_t kPngScaledFromPixels = 1024 * 1024;

}  // namespace

namespace {

// Qt's WebP reader decodes whole: a WebP is scaled after, as a GIF or BMP
// is, and its allowance counts the scaling.
bool shrinksWhileDecoding(const PictureHeader& header)
{
    return header.format == pictureformat::Jpeg ||
           (header.format == pictureformat::Png && pixelsOf(header.size) > kPngScaledFromPixels);
}

}  // namespace

PictureDecodeOrder pictureDecodeOrder(const PictureHeader& header, const QSize& drawn, Qt::AspectRatioMode mode,
                                      size_t length)
{
    PictureDecodeOrder order;
    order.format = header.format;
    order.announced = header.size;
    order.layered = header.layered;
    order.deep = header.deep;
    order.coefficientBytes = header.format == pictureformat::Jpeg && header.layered ? header.coefficientBytes : 0;
    const QSize full = header.size;
    if (drawn.isValid() && !drawn.isEmpty() && (full.width() > drawn.width() || full.height() > drawn.height())) {
        order.wanted =
            (mode == Qt::IgnoreAspectRatio ? drawn : full.scaled(drawn, Qt::KeepAspectRatio)).expandedTo(QSize(1, 1));
        order.scaleWhileDecoding = shrinksWhileDecoding(header);
    }
    // Too large for the decoders' memory as asked, it is read at the largest
    // eighths of its size that fit and no larger than asked, where its
    // decoder shrinks while it decodes; else it is refused for its cost.
    if (!header.valid() || !shrinksWhileDecoding(header) || decodeFitsMemory(order, length))
        return order;
    const QSize asked = order.wanted.isValid() ? order.wanted : full;
    for (int eighths = 7; eighths >= 1; --eighths) {
        PictureDecodeOrder smaller = order;
        // As JPEG's decoder rounds it: it decodes at exactly this size.
        smaller.wanted =
            QSize(picturewire::jpegSideAt(full.width(), eighths), picturewire::jpegSideAt(full.height(), eighths))
                .boundedTo(asked)
                .expandedTo(QSize(1, 1));
        smaller.scaleWhileDecoding = true;
        if (decodeFitsMemory(smaller, length))
            return smaller;
    }
    return order;
}

namespace {

PictureRefusal refusalOf(const PictureHeader& header, const PictureBound& bound)
{
    if (!header.valid())
        return PictureRefusal::NotAPicture;
    if (header.overgrown)
        return PictureRefusal::Overgrown;
    if (!withinPictureBound(header.size, bound))
        return PictureRefusal::TooLarge;
    return PictureRefusal::None;
}

// The decoder's verdict as the picture's.
void takeVerdict(DecoderResult decoded, BoundedPicture* taken);

// The picture of the bytes or the file, whose header has been read, decoded
// by a decoder apart (foundation/PictureDecoders).
BoundedPicture decodeBounded(const char* bytes, size_t length, QIODevice* file, const PictureHeader& header,
                             const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode)
{
    BoundedPicture out;
    out.announced = header.valid() ? header.size : QSize();
    out.refusal = refusalOf(header, bound);
    if (out.refusal != PictureRefusal::None)
        return out;
    const size_t bytesLength = file ? size_t(std::max<qint64>(file->size(), 0)) : length;
    const PictureDecodeOrder order = pictureDecodeOrder(header, drawn, mode, bytesLength);
    takeVerdict(file ? decodeFileInDecoder(order, *file) : decodeInDecoder(order, bytes, length), &out);
    return out;
}

void takeVerdict(DecoderResult decoded, BoundedPicture* taken)
{
    BoundedPicture& out = *taken;
    switch (decoded.verdict) {
    case DecoderVerdict::Decoded:
        out.image = std::move(decoded.image);
        break;
    case DecoderVerdict::Refused:
        out.refusal = PictureRefusal::Unreadable;
        break;
    case DecoderVerdict::Overran:
        out.refusal = PictureRefusal::OverBudget;
        break;
    case DecoderVerdict::NoDecoder:
        out.refusal = PictureRefusal::NoDecoder;
        break;
    case DecoderVerdict::NotNow:
        out.refusal = PictureRefusal::NotNow;
        break;
    }
}

const uint8_t* bytesOf(const char* bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes);
}

// A batch's small files are held, as read, up to these many bytes each and
// all together; a larger one is read again from its file as it is sent.
constexpr size_t kHeldSmallFileBytes = 32 * 1024;
constexpr size_t kHeldSmallBatchBytes = 512 * 1024;

// Asked again while it is "not now": each round waits for a decoder as long
// as a decode may, and its decoders were replaced.
constexpr int kNotNowRounds = 5;

template <typename Decode>
BoundedPicture decodedWaiting(Decode decode)
{
    BoundedPicture read = decode();
    for (int round = 1; round < kNotNowRounds && read.refusal == PictureRefusal::NotNow; ++round)
        read = decode();
    return read;
}

// `read` of the opened file; an empty result for one that cannot be opened.
template <typename Result, typename Read>
Result readFile(const QString& path, Read read)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(kPictureFileMode))
        return Result();
    return read(file);
}

}  // namespace

PictureHeader readPictureHeader(const char* bytes, size_t length)
{
    return headerOf(bytesOf(bytes), length);
}

PictureHeader readPictureFileHeader(const std::string& path)
{
    return readFile<PictureHeader>(QString::fromStdString(path), [](QIODevice& file) {
        Cursor in(file);
        return headerOf(in);
    });
}

bool withinPictureBound(const QSize& size, const PictureBound& bound)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= bound.maxSide && size.height() <= bound.maxSide &&
           static_cast<long long>(size.width()) * size.height() <= bound.maxPixels;
}

bool pictureFileWithin(const std::string& path, const PictureBound& bound)
{
    return acceptable(readPictureFileHeader(path), bound);
}

bool pictureBytesExceed(const char* bytes, size_t length, const PictureBound& bound)
{
    const PictureHeader header = readPictureHeader(bytes, length);
    return header.valid() && !acceptable(header, bound);
}

BoundedPicture decodeBoundedPicture(const QString& path, const PictureBound& bound, const QSize& drawn,
                                    Qt::AspectRatioMode mode)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(kPictureFileMode)) {
        BoundedPicture unread;
        unread.refusal = PictureRefusal::NotAPicture;
        return unread;
    }
    PictureHeader header;
    {
        Cursor in(file);
        header = headerOf(in);
    }
    // Sent only once the header allows it: a file of gigabytes is not.
    const bool send =
        refusalOf(header, bound) == PictureRefusal::None && file.size() <= qint64(picturewire::kMaxLength);
    return decodeBounded(nullptr, 0, send ? &file : nullptr, header, bound, drawn, mode);
}

void decodeBoundedPictures(const std::vector<PictureAsk>& asks, const PictureAdmission& admit,
                           const PicturesAnswered& answered)
{
    std::vector<BoundedPicture> out(asks.size());
    // The asks settled before any is decoded.
    std::vector<size_t> settledFirst;
    std::vector<std::unique_ptr<QIODevice>> files;
    std::vector<PictureDecodeOrder> smallOrders;
    std::vector<QIODevice*> smallFiles;
    std::vector<size_t> smallAt;
    struct Larger {
        size_t ask;
        PictureHeader header;
        QIODevice* file;  // null when too large to send
        double work;
    };
    std::vector<Larger> larger;
    // A small file its header read took whole is sent from what was read,
    // its file closed: no second read of it, nor a file open for each face
    // of the batch meanwhile.
    size_t heldBytes = 0;
    for (size_t i = 0; i < asks.size(); ++i) {
        const PictureAsk& ask = asks[i];
        auto file = std::make_unique<QFile>(ask.path);
        const bool opened = !ask.path.isEmpty() && file->open(kPictureFileMode);
        PictureHeader header;
        QByteArray whole;
        qint64 size = 0;
        if (opened) {
            Cursor in(*file);
            header = headerOf(in);
            size = qint64(in.length());
            if (size <= qint64(kHeldSmallFileBytes) && heldBytes + size_t(size) <= kHeldSmallBatchBytes)
                whole = in.wholeInHand();
        }
        if (admit && !admit(i, header)) {
            out[i].refusal = PictureRefusal::NotNow;
            settledFirst.push_back(i);
            continue;
        }
        if (!opened) {
            out[i].refusal = PictureRefusal::NotAPicture;
            settledFirst.push_back(i);
            continue;
        }
        out[i].announced = header.valid() ? header.size : QSize();
        out[i].refusal = refusalOf(header, ask.bound);
        if (out[i].refusal != PictureRefusal::None) {
            settledFirst.push_back(i);
            continue;
        }
        if (size > qint64(kSmallPictureBytes) || pixelsOf(header.size) > kSmallPicturePixels) {
            const double work = decodeWorkAtMost(pictureDecodeOrder(header, ask.drawn, ask.mode), size_t(size));
            larger.push_back({i, header, size <= qint64(picturewire::kMaxLength) ? file.get() : nullptr, work});
            files.push_back(std::move(file));
            continue;
        }
        smallOrders.push_back(pictureDecodeOrder(header, ask.drawn, ask.mode));
        smallAt.push_back(i);
        if (whole.isEmpty()) {
            smallFiles.push_back(file.get());
            files.push_back(std::move(file));
            continue;
        }
        heldBytes += size_t(whole.size());
        auto held = std::make_unique<QBuffer>();
        held->setData(whole);
        held->open(QIODevice::ReadOnly);
        smallFiles.push_back(held.get());
        files.push_back(std::move(held));
    }
    const auto tell = [&](const std::vector<size_t>& settled) {
        std::vector<std::pair<size_t, BoundedPicture>> pictures;
        pictures.reserve(settled.size());
        for (size_t i : settled)
            pictures.emplace_back(i, std::move(out[i]));
        if (!pictures.empty())
            answered(std::move(pictures));
    };
    tell(settledFirst);
    if (!smallAt.empty())
        decodeSmallFilesInDecoder(smallOrders, smallFiles, [&](std::vector<std::pair<size_t, DecoderResult>> decoded) {
            std::vector<size_t> settled;
            for (auto& [k, result] : decoded) {
                takeVerdict(std::move(result), &out[smallAt[k]]);
                settled.push_back(smallAt[k]);
            }
            tell(settled);
        });
    // The larger ones one at a time, after the small ones and the cheapest first.
    std::stable_sort(larger.begin(), larger.end(),
                     [](const Larger& one, const Larger& other) { return one.work < other.work; });
    for (const Larger& one : larger) {
        const PictureAsk& ask = asks[one.ask];
        out[one.ask] = decodeBounded(nullptr, 0, one.file, one.header, ask.bound, ask.drawn, ask.mode);
        tell({one.ask});
    }
}

std::vector<BoundedPicture> decodeBoundedPictures(const std::vector<PictureAsk>& asks, const PictureAdmission& admit)
{
    std::vector<BoundedPicture> out(asks.size());
    decodeBoundedPictures(asks, admit, [&out](std::vector<std::pair<size_t, BoundedPicture>> answered) {
        for (auto& [i, picture] : answered)
            out[i] = std::move(picture);
    });
    return out;
}

BoundedPicture decodeBoundedPictureBytes(const char* bytes, size_t length, const PictureBound& bound,
                                         const QSize& drawn, Qt::AspectRatioMode mode)
{
    return decodeBounded(bytes, length, nullptr, headerOf(bytesOf(bytes), length), bound, drawn, mode);
}

QImage readBoundedPicture(const QString& path, const PictureBound& bound, const QSize& drawn, Qt::AspectRatioMode mode)
{
    return decodeBoundedPicture(path, bound, drawn, mode).image;
}

QImage readBoundedPicture(const std::string& path, const PictureBound& bound, const QSize& drawn,
                          Qt::AspectRatioMode mode)
{
    return readBoundedPicture(QString::fromStdString(path), bound, drawn, mode);
}

QImage readBoundedPictureBytes(const char* bytes, size_t length, const PictureBound& bound, const QSize& drawn,
                               Qt::AspectRatioMode mode)
{
    return decodeBoundedPictureBytes(bytes, length, bound, drawn, mode).image;
}

QImage readBoundedPictureWaiting(const QString& path, const PictureBound& bound, const QSize& drawn,
                                 Qt::AspectRatioMode mode)
{
    return decodeBoundedPictureWaiting(path, bound, drawn, mode).image;
}

QImage readBoundedPictureBytesWaiting(const char* bytes, size_t length, const PictureBound& bound, const QSize& drawn,
                                      Qt::AspectRatioMode mode)
{
    return decodeBoundedPictureBytesWaiting(bytes, length, bound, drawn, mode).image;
}

BoundedPicture decodeBoundedPictureWaiting(const QString& path, const PictureBound& bound, const QSize& drawn,
                                           Qt::AspectRatioMode mode)
{
    return decodedWaiting([&] { return decodeBoundedPicture(path, bound, drawn, mode); });
}

BoundedPicture decodeBoundedPictureBytesWaiting(const char* bytes, size_t length, const PictureBound& bound,
                                                const QSize& drawn, Qt::AspectRatioMode mode)
{
    return decodedWaiting([&] { return decodeBoundedPictureBytes(bytes, length, bound, drawn, mode); });
}
