/*
 * Writes image files into strings by hand, using zlib only to deflate the PNG rows and to compute
 * checksums. The byte-order helpers make the numeric fields: big-endian for PNG, little-endian for
 * GIF and BMP. The two variants stuffed with comments take a finished JPEG or GIF and splice
 * filler into it, so they depend on how those strings begin and end. Nothing is kept between
 * calls.
 */
#include "support/TestPictures.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace lumo::testing {

namespace {

// Most significant byte first: 30000 (0x7530) becomes 00 00 75 30. Bits above the low 32 are
// dropped.
std::string be32(unsigned long value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string le16(int value)
{
    return std::string{char(value & 0xFF), char((value >> 8) & 0xFF)};
}

std::string le32(long value)
{
    return le16(int(value & 0xFFFF)) + le16(int((value >> 16) & 0xFFFF));
}

}  // namespace

std::string deflatedRun(char byte, unsigned long long count, int windowBits)
{
    constexpr unsigned long long kRun = 1 << 20;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    std::string buffer(kRun + 4096, '\0');
    auto pump = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        std::string made;
        // A completely filled buffer may mean more output is pending, so deflate runs again until
        // it leaves room over.
        do {
            z.next_out = reinterpret_cast<Bytef*>(&buffer[0]);
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            made.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        return made;
    };
    // Flushing with no input puts the zlib header out now, so `one` holds none and can be
    // repeated.
    std::string out = pump(std::string(), Z_FULL_FLUSH);
    const std::string run(kRun, byte);
    const std::string one = pump(run, Z_FULL_FLUSH);
    uLong adler = adler32(0L, Z_NULL, 0);
    const uLong runAdler = adler32(1L, reinterpret_cast<const Bytef*>(run.data()), uInt(run.size()));
    // Only whole megabytes are repeated, and their checksum is combined from `runAdler` without
    // reading them again. For a 30000 x 30000 PNG, 30001 * 30000 = 900030000 bytes, that makes 858
    // copies and a `rest` of 351792.
    for (unsigned long long done = 0; done + kRun <= count; done += kRun) {
        out += one;
        adler = adler32_combine(adler, runAdler, z_off_t(kRun));
    }
    const std::string rest(count % kRun, byte);
    std::string tail = pump(rest, Z_FINISH);
    deflateEnd(&z);
    // Raw deflate carries no checksum, so its tail is used as it is.
    if (windowBits < 0)
        return out + tail;
    adler = adler32_combine(adler, adler32(1L, reinterpret_cast<const Bytef*>(rest.data()), uInt(rest.size())),
                            z_off_t(rest.size()));
    // The stream's own checksum is of what it saw, one megabyte.
    tail.resize(tail.size() - 4);
    return out + tail + be32(adler);
}

std::string pngChunk(const std::string& type, const std::string& data)
{
    std::string typed = type + data;
    // The checksum covers type and data, while the length counts the data alone.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return be32(data.size()) + typed + be32(crc);
}

std::string pngPicture(int width, int height)
{
    // The explicit length keeps the zero bytes, which would end a plain C string.
    const std::string header = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    const unsigned long long row = static_cast<unsigned long long>(width) + 1;  // a filter byte, then grey bytes
    const unsigned long long rows = static_cast<unsigned long long>(height);
    // Filter type 0 and black are both zero bytes, so the whole image is a single run.
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", deflatedRun('\0', row * rows)) + pngChunk("IEND", "");
}

std::string jpegPicture(int width, int height)
{
    std::string jpeg("\xFF\xD8", 2);
    // One quantisation table of ones.
    jpeg += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    // Baseline frame, 8-bit, one component sampled 1 x 1 with table 0.
    jpeg += std::string("\xFF\xC0\x00\x0B\x08", 5) + std::string{char(height >> 8), char(height & 0xFF)} +
            std::string{char(width >> 8), char(width & 0xFF)} + std::string("\x01\x01\x11\x00", 4);
    // Huffman tables with one code each, "0": a DC difference of 0, and the
    // end of a block.
    jpeg += std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    jpeg += std::string("\xFF\xC4\x00\x14\x10\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // Two bits a block: a small picture is whole, a large one cut.
    const long long blocks = ((width + 7) / 8LL) * ((height + 7) / 8LL);
    // Four blocks fit in a byte: 16 x 16 has 4 blocks and gets 2 bytes, 30000 x 30000 has 14062500
    // and gets the cap of 64 bytes, enough for 256.
    jpeg += std::string(static_cast<size_t>(std::min(blocks / 4 + 1, 64LL)), '\0');
    return jpeg + std::string("\xFF\xD9", 2);
}

// The pixel data are 3-bit codes packed from the low bit up: 4 (clear), 0 and 5 (end) give the
// bytes 0x44 0x01.
std::string gifPicture(int width, int height)
{
    std::string gif = "GIF89a" + le16(width) + le16(height) + std::string("\x80\x00\x00", 3) +
                      std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += "," + le16(0) + le16(0) + le16(1) + le16(1) + std::string(1, '\0');
    // Minimum code size 2; one sub-block: clear, pixel 0, end.
    gif += std::string("\x02\x02\x44\x01\x00", 5);
    return gif + ";";
}

std::string bmpPicture(int width, int height)
{
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16.
    const long rowBytes = (3L * width + 3) / 4 * 4;
    // Both size fields count the one row present, while the height field still announces them all.
    std::string bmp = "BM" + le32(54 + rowBytes) + le32(0) + le32(54);
    bmp += le32(40) + le32(width) + le32(height) + le16(1) + le16(24) + le32(0) + le32(rowBytes) + le32(2835) +
           le32(2835) + le32(0) + le32(0);
    return bmp + std::string(static_cast<size_t>(rowBytes), '\0');
}

std::string jpegOfEmptyComments(int width, int height, int count)
{
    const std::string jpeg = jpegPicture(width, height);
    std::string comments;
    comments.reserve(size_t(count) * 4);
    for (int i = 0; i < count; ++i)
        comments.append("\xFF\xFE\x00\x02", 4);
    // The comments go right after the two-byte start marker. The length field of each, 2, counts
    // only itself.
    return jpeg.substr(0, 2) + comments + jpeg.substr(2);
}

std::string gifOfOneByteSubBlocks(int width, int height, int count)
{
    std::string gif = gifPicture(width, height);
    gif.pop_back();  // the trailer, put back after the comment
    std::string comment("\x21\xFE", 2);
    comment.reserve(size_t(count) * 2 + 3);
    for (int i = 0; i < count; ++i)
        comment.append("\x01x", 2);
    // The zero length ends the sub-blocks; without it the trailer would be read as the length of
    // another one.
    return gif + comment + std::string(1, '\0') + ";";
}

long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace lumo::testing
