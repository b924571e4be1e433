/*
 * Builds picture files byte by byte: GIF, PNG and JPEG data whose decoding costs far more than
 * their length suggests, and ordinary pictures to set beside them. The PNG makers join a signature
 * and header chunk to a zlib stream that imageDataAndEnd() cuts into chunks, so the byte count
 * from rawBytes() has to agree with the depth and colour type given to pngHeader(). The JPEG
 * makers let Qt encode a picture, cut it into scans and join those again in another number. A
 * fixed table binds each costly picture to its name, bound and drawn size, and the functions
 * taking an index read that table.
 */
#include "support/HostilePictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "support/JpegPictures.h"
#include "support/TestPictures.h"

namespace lumo::testing {

namespace {

std::string bigEndian32(uint32_t value)
{
    return std::string{char(value >> 24), char((value >> 16) & 0xFF), char((value >> 8) & 0xFF), char(value & 0xFF)};
}

// Keeps the low 16 bits only: 4096 becomes 00 10, and 33281 (0x8201) becomes 01 82.
std::string littleEndian16(int value)
{
    return std::string{char(value & 0xFF), char((value >> 8) & 0xFF)};
}

// Signature and IHDR chunk take 33 bytes together: 8, then 4 of length, 4 of type, 13 of data and
// 4 of checksum.
std::string pngHeader(int width, int height, int depth, int colourType, bool interlaced)
{
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           pngChunk("IHDR", bigEndian32(uint32_t(width)) + bigEndian32(uint32_t(height)) +
                                std::string{char(depth), char(colourType), 0, 0, char(interlaced ? 1 : 0)});
}

// The stream in image-data chunks of 64 KB, and the end chunk.
std::string imageDataAndEnd(const std::string& stream)
{
    std::string out;
    for (size_t at = 0; at < stream.size(); at += 65536)
        out += pngChunk("IDAT", stream.substr(at, 65536));
    return out + pngChunk("IEND", "");
}

// The bytes of a picture's rows, filter bytes included, with Adam7
// interlacing when asked.
uint64_t rawBytes(int width, int height, int bytesPerPixel, bool interlaced)
{
    // Each row is led by one filter byte, while an empty pass has no rows and so no filter bytes
    // either. 2048 x 2048 at 8 bytes a pixel gives 2048 * (1 + 16384) = 33,556,480.
    auto rows = [&](int w, int h) { return w > 0 && h > 0 ? uint64_t(h) * (1 + uint64_t(w) * bytesPerPixel) : 0; };
    if (!interlaced)
        return rows(width, height);
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    // Pixels in a pass are counted by division rounded up: for width 7071 the first pass has (7071
    // + 7) / 8 = 884 columns, 0 to 7064. For width 1 the second pass, starting at column 4, gets
    // (1 - 4 + 7) / 8 = 0 and adds nothing.
    for (const auto& p : passes)
        total += rows((width - p[0] + p[2] - 1) / p[2], (height - p[1] + p[3] - 1) / p[3]);
    return total;
}

// Bits in the order deflate reads them, least significant first.
class BitWriter {
public:
    void put(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            held |= ((value >> i) & 1u) << bits;
            if (++bits == 8) {
                out += char(held);
                held = 0;
                bits = 0;
            }
        }
    }
    // Whole bytes only: bits short of a byte stay in `held` and are missing here, so a writer has
    // to end on a byte boundary.
    std::string out;

private:
    uint32_t held = 0;
    int bits = 0;
};

// Eight empty dynamic blocks, 90 bits each: the only literal code is the
// end of the block, the only distance code 0.
std::string eightEmptyDynamicBlocks()
{
    // One block is 17 bits of header, 54 of code-length codes, 16 for the two runs of zeros and 3
    // for the rest: 90. Eight of them make 720 bits, exactly 90 bytes, so the result can be
    // repeated and followed by other byte-aligned deflate data.
    BitWriter bits;
    for (int block = 0; block < 8; ++block) {
        bits.put(0, 1);   // not the last block
        bits.put(2, 2);   // dynamic codes
        bits.put(0, 5);   // 257 literal and length codes
        bits.put(0, 5);   // 1 distance code
        bits.put(14, 4);  // 18 code-length codes, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
        // Positions 2 and 17 in that order are the symbols 18 and 1. Both get length 1, and among
        // codes of equal length the smaller symbol takes the lower code.
        for (int i = 0; i < 18; ++i)
            bits.put(i == 2 || i == 17 ? 1 : 0, 3);
        // Code-length codes: 1 is "0", 18 (a run of zeros) is "1".
        bits.put(1, 1);
        // Symbol 18 stores its run less 11 in 7 bits: 127 + 11 = 138 and 107 + 11 = 118, together
        // the 256 literals that get no code.
        bits.put(127, 7);  // 138 zeros
        bits.put(1, 1);
        bits.put(107, 7);  // 118 zeros: literals 0 to 255
        bits.put(0, 1);    // the end of the block: length 1
        bits.put(0, 1);    // distance 0: length 1
        bits.put(0, 1);    // the block: its end
    }
    return bits.out;
}

// The JPEG's parts: what comes up to its frame header, and each scan with
// the tables written for it and its entropy-coded data.
void jpegScans(const std::string& jpeg, std::string* head, std::vector<std::string>* scans)
{
    // Where the next piece begins; npos until a progressive frame header (0xC2) is met, so a JPEG
    // of another frame type yields no scans and leaves `head` untouched. Tables standing between
    // two scans go with the later one. What follows the last scan is dropped, which is why the
    // callers append the end marker themselves.
    size_t last = std::string::npos;
    forEachJpegSegment(jpeg, [&](uint8_t marker, size_t, size_t end) {
        if (marker == 0xC2) {
            *head = jpeg.substr(0, end);
            last = end;
        } else if (marker == 0xDA) {
            if (last != std::string::npos)
                scans->push_back(jpeg.substr(last, end - last));
            last = end;
        }
    });
}

// The result of the write is not looked at: when Qt has no writer for the format, the buffer stays
// empty and so does the returned string.
std::string encoded(const QImage& image, const char* format, bool progressive, int quality)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return buffer.data().toStdString();
}

}  // namespace

std::string gifWithHiddenTallFrame()
{
    // Screen 4096 x 0, no colour table.
    std::string gif = "GIF89a" + littleEndian16(4096) + littleEndian16(0) + std::string("\x00\x00\x00", 3);
    // A graphic control block of length 0: a walk of blocks reads its end
    // next, Qt's reader a block size.
    gif += std::string("\x21\xF9\x00", 3);
    // What the walk reads as a 4096 x 2 frame (its first byte, 44, is the
    // block Qt skips): descriptor, code size, 32 bytes of data, its end.
    gif +=
        "," + littleEndian16(0) + littleEndian16(0) + littleEndian16(4096) + littleEndian16(2) + std::string(1, '\0');
    // The lengths must add up to the 44 bytes Qt skips: 9 of descriptor after the comma, 2 here,
    // 32 of data and the closing 0. With more or less data Qt's reader would no longer land on the
    // single 0 that follows.
    gif += std::string("\x02\x20", 2) + std::string(32, '\0') + std::string(1, '\0');
    // The walk stops at a byte that leads no block; Qt reads it as the end
    // of the blocks it was skipping, then the tall frame.
    gif += std::string(1, '\0');
    gif += "," + littleEndian16(0) + littleEndian16(0) + littleEndian16(4096) + littleEndian16(33281) +
           std::string(1, '\0');
    gif += std::string("\x02\x02\x44\x01\x00", 5);
    return gif + ";";
}

// Zeros serve for the filter bytes as well, since filter type 0 means an unfiltered row; one run
// therefore covers the whole image. Colour type 6 at 16 bits is four samples of 2 bytes, hence the
// 8.
std::string png16Bit(int side, bool interlaced)
{
    return pngHeader(side, side, 16, 6, interlaced) +
           imageDataAndEnd(deflatedRun('\0', rawBytes(side, side, 8, interlaced)));
}

std::string pngOfInflatingTexts(int side, int count, size_t inflatedEach)
{
    const std::string png = pngPicture(side, side);
    // The keyword, its terminating zero and compression method 0. The explicit length 9 keeps both
    // zeros, which a plain C string would lose.
    const std::string text = pngChunk("zTXt", std::string("Comment\0\0", 9) + deflatedRun('a', inflatedEach));
    std::string texts;
    for (int i = 0; i < count; ++i)
        texts += text;
    // After the header chunk.
    return png.substr(0, 33) + texts + png.substr(33);
}

std::string pngPaddedWithEmptyDeflateBlocks(int side, size_t padding)
{
    const uint64_t raw = rawBytes(side, side, 4, false);
    const std::string eight = eightEmptyDynamicBlocks();
    std::string stream("\x78\x01", 2);
    stream.reserve(padding + 65536);
    // Whole groups are appended, so the padding rounds up to a multiple of 90: 17 << 20 =
    // 17,825,792 becomes 17,825,850. None of these blocks is marked as the last, so the stream
    // goes on into the rows.
    for (size_t done = 0; done < padding; done += eight.size())
        stream += eight;
    // The rows' own deflate blocks, then the checksum of the rows.
    std::string rows = deflatedRun('\0', raw, -15);
    // The rows are raw deflate data without a zlib trailer, so the checksum is worked out here. It
    // covers inflated bytes only, and the empty blocks add none.
    uLong adler = adler32(0L, Z_NULL, 0);
    const std::string zeros(1 << 20, '\0');
    // Side 2048 has 16,779,264 raw bytes: sixteen turns of 1 MB and a last one of 2,048.
    for (uint64_t done = 0; done < raw; done += zeros.size()) {
        const uint64_t part = std::min<uint64_t>(zeros.size(), raw - done);
        adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), uInt(part));
    }
    stream += rows + bigEndian32(uint32_t(adler));
    return pngHeader(side, side, 8, 6, false) + imageDataAndEnd(stream);
}

// The scans of a grey progressive JPEG as Qt writes it, with its part before them.
std::string greyProgressiveScans(int side, std::vector<std::string>* scans)
{
    QImage grey(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        // Taken anew for each row because QImage pads rows to 4 bytes: 7071 grey pixels occupy
        // 7072. The shade reaches 14140 / 64 = 220 at that side, so it does not wrap.
        uchar* line = grey.scanLine(y);
        for (int x = 0; x < side; ++x)
            line[x] = uchar((x + y) / 64);
    }
    std::string head;
    jpegScans(encoded(grey, "jpeg", true, 90), &head, scans);
    return head;
}

std::string jpegOfRepeatedScans(int side, int scans)
{
    std::vector<std::string> own;
    std::string out = greyProgressiveScans(side, &own);
    // Starts over after the last scan. If no scans were found, the result is just the head and the
    // end marker.
    for (int i = 0; i < scans && !own.empty(); ++i)
        out += own[size_t(i) % own.size()];
    return out + std::string("\xFF\xD9", 2);
}

std::string jpegOfUnfinishedScans(int side, int scans)
{
    std::vector<std::string> own;
    std::string out = greyProgressiveScans(side, &own);
    // Needs both scans and otherwise adds none; 64 asked for means 32 of each, alternating.
    for (int i = 0; i < scans && own.size() >= 2; ++i)
        out += own[size_t(i) % 2];
    return out + std::string("\xFF\xD9", 2);
}

std::string pngOfImageDataPastItsRows(int side, unsigned long long pastRows)
{
    return pngHeader(side, side, 8, 6, false) +
           imageDataAndEnd(deflatedRun('\0', rawBytes(side, side, 4, false) + pastRows));
}

namespace {

// One row of the table. `make` is a plain function pointer, so the lambdas below must capture
// nothing, and a picture costs nothing until it is called.
struct HostileMaker {
    const char* name;
    std::string (*make)();
    bool face;
    QSize drawn;
};

const QSize kChatViewDrawn(400, 300);
const QSize kFaceDrawn(36, 36);

// A picture's index is its position here, so inserting or moving an entry renumbers those after
// it. A side of 7071 makes 49,999,041 pixels, one of 2048 makes 4,194,304.
const HostileMaker kHostileMakers[] = {
    {"gif whose tall frame its walk does not see", gifWithHiddenTallFrame, true, kFaceDrawn},
    {"16-bit interlaced png at the chat bound", [] { return png16Bit(7071, true); }, false, kChatViewDrawn},
    {"16-bit png at the chat bound", [] { return png16Bit(7071, false); }, false, kChatViewDrawn},
    {"16-bit interlaced face", [] { return png16Bit(2048, true); }, true, kFaceDrawn},
    {"face of eight text chunks inflating to 8 MB each", [] { return pngOfInflatingTexts(2048, 8, 7900000); }, true,
     kFaceDrawn},
    {"face padded with 17 MB of empty deflate blocks", [] { return pngPaddedWithEmptyDeflateBlocks(2048, 17 << 20); },
     true, kFaceDrawn},
    {"progressive jpeg of 64 scans at the chat bound", [] { return jpegOfRepeatedScans(7071, 64); }, false,
     kChatViewDrawn},
    {"progressive jpeg of 64 scans none complete at the chat bound", [] { return jpegOfUnfinishedScans(7071, 64); },
     false, kChatViewDrawn},
    {"face of 64 scans none complete", [] { return jpegOfUnfinishedScans(2048, 64); }, true, kFaceDrawn},
    {"arithmetic-coded jpeg of 64 scans repeating one refinement at the chat bound",
     [] { return jpegOfRepeatedRefinements(ordinaryImage(QSize(7071, 7071)), 64, true); }, false, kChatViewDrawn},
    {"arithmetic-coded face of 64 scans repeating one refinement",
     [] { return jpegOfRepeatedRefinements(ordinaryImage(QSize(2048, 2048)), 64, true); }, true, kFaceDrawn},
    {"arithmetic-coded jpeg carried a bit a scan at the chat bound",
     [] { return jpegOfBitByBitScans(grainyImage(QSize(7071, 7071)), true); }, false, kChatViewDrawn},
    {"png whose image data inflates 20 GB past its rows at the chat bound",
     [] { return pngOfImageDataPastItsRows(7071, 20000000000ULL); }, false, kChatViewDrawn},
    {"face whose image data inflates 12 GB past its rows",
     [] { return pngOfImageDataPastItsRows(2048, 12000000000ULL); }, true, kFaceDrawn},
};

}  // namespace

size_t hostilePictureCount()
{
    return std::size(kHostileMakers);
}

// Reads the name without making the picture. The index is not checked, here or in
// hostilePicture(), and must be below hostilePictureCount().
const char* hostilePictureName(size_t index)
{
    return kHostileMakers[index].name;
}

// Makes the bytes anew at each call; nothing is cached.
HostilePicture hostilePicture(size_t index)
{
    const HostileMaker& maker = kHostileMakers[index];
    return {maker.name, maker.make(), maker.face, maker.drawn};
}

// Holds the bytes of all pictures at once; going through the indexes with hostilePicture() keeps
// just one at a time.
std::vector<HostilePicture> hostilePictures()
{
    std::vector<HostilePicture> all;
    for (size_t i = 0; i < hostilePictureCount(); ++i)
        all.push_back(hostilePicture(i));
    return all;
}

std::string ordinaryJpeg(QSize size, bool progressive)
{
    return encoded(ordinaryImage(size), "jpeg", progressive, 90);
}

std::string ordinaryPng(QSize size)
{
    return encoded(ordinaryImage(size), "png", false, -1);
}

std::string webpOf(const QImage& image, int quality)
{
    return encoded(image, "webp", false, quality);
}

std::string ordinaryInterlacedPng(QSize size)
{
    z_stream z{};
    deflateInit(&z, 1);
    std::string stream;
    std::string row;
    std::string out(1 << 20, '\0');
    // Feeds one piece of input to the compressor. A completely filled output buffer may mean more
    // is waiting, so it repeats until deflate leaves room in it; by then the input is used up.
    auto pump = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(&out[0]);
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            stream.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    // Adam7: each pass's first column and row, and its steps across and down.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& pass : passes) {
        // A pass without pixels must add nothing. At width 4 the second pass starts at column 4,
        // and without this check its rows would still write their filter bytes.
        if (pass[0] >= size.width() || pass[1] >= size.height())
            continue;
        for (int y = pass[1]; y < size.height(); y += pass[3]) {
            row.assign(1, '\0');
            for (int x = pass[0]; x < size.width(); x += pass[2]) {
                const unsigned pixel = ordinaryPixel(x, y);
                row += char((pixel >> 16) & 0xFF);
                row += char((pixel >> 8) & 0xFF);
                row += char(pixel & 0xFF);
            }
            pump(row, Z_NO_FLUSH);
        }
    }
    // Empty input with Z_FINISH drains what deflate still holds and writes the checksum; without
    // it the stream would be cut short.
    pump(std::string(), Z_FINISH);
    deflateEnd(&z);
    return pngHeader(size.width(), size.height(), 8, 2, true) + imageDataAndEnd(stream);
}

unsigned ordinaryPixel(int x, int y)
{
    // Red and green rise by one every 16 pixels and wrap at 4096, blue every 32 along x + y. Pixel
    // (4112, 32) is red 257 & 0xFF = 1, green 2, blue 4144 / 32 = 129.
    return qRgb((x / 16) & 0xFF, (y / 16) & 0xFF, ((x + y) / 32) & 0xFF);
}

QImage ordinaryImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = ordinaryPixel(x, y);
    }
    return image;
}

QImage grainyImage(QSize size)
{
    QImage image = ordinaryImage(size);
    // A fixed seed gives the same grain on every run; the unsigned arithmetic wraps by definition.
    unsigned state = 7;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The top five bits, 0 to 31, become -16 to 15. The low bits of such a generator
            // repeat after short periods.
            const int grain = int(state >> 27) - 16;
            const QRgb p = line[x];
            // Scaling can leave the range of a byte, so each channel is clamped: red 200 doubles
            // to 400 and ends at 255.
            line[x] = qRgb(std::clamp(qRed(p) * 2 + grain, 0, 255), std::clamp(qGreen(p) * 3 + grain, 0, 255),
                           std::clamp(qBlue(p) + 64 + grain, 0, 255));
        }
    }
    return image;
}

QImage noisePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    unsigned state = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The whole state serves as the pixel; RGB32 ignores its top byte, so the lower 24
            // bits make the colour.
            image.setPixel(x, y, state);
        }
    return image;
}

}  // namespace lumo::testing
