/*
 * Checks the header reader's reachesEnd flag, which says whether a picture's bytes run through to
 * the format's own end. Pictures come from the test helpers, from Qt's writers and from the
 * project's GIF writer; the tests then cut them, extend them or replace their last bytes and ask
 * again. Most cases work on bytes in memory, and the last test asks the same of files.
 */
#include "foundation/PictureBounds.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/GifEncoder.h"
#include "support/HostilePictures.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace pics = lumo::testing;

namespace {

bool reachesEnd(const std::string& bytes)
{
    return readPictureHeader(bytes.data(), bytes.size()).reachesEnd;
}

// Encodes in memory with Qt's writer. The progressive flag is passed on for every format, but the
// calls here set it only for JPEG.
std::string endsEncoded(const QImage& image, const char* format, bool progressive = false)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format;
    return buffer.data().toStdString();
}

// The GIF writer takes a path, so its output makes a detour through a file. The returned string is
// filled before the stream and the directory object are destroyed.
std::string endsGif(const QImage& image)
{
    pics::TempDir dir;
    const std::string path = dir.path() + "/p.gif";
    EXPECT_TRUE(writeGifFile(image, path));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Whole {
    const char* name;
    std::string bytes;
};

std::vector<Whole> wholePictures()
{
    // One noise picture feeds all four encoded rows, so they differ by encoder and not by content.
    const QImage photo = pics::noisePicture(64, 48);
    return {
        {"made PNG", pics::pngPicture(40, 30)},
        {"made JPEG", pics::jpegPicture(40, 30)},
        {"made GIF", pics::gifPicture(40, 30)},
        {"made BMP", pics::bmpPicture(2, 1)},
        {"Qt's PNG", endsEncoded(photo, "png")},
        {"Qt's JPEG", endsEncoded(photo, "jpeg")},
        {"Qt's progressive JPEG", endsEncoded(photo, "jpeg", true)},
        {"our GIF", endsGif(photo)},
    };
}

}  // namespace

// Every picture an encoder writes reaches its end, with or without bytes
// after it; the same cut anywhere before its last byte does not.
TEST(PictureHeaderEnd, AWholePictureReachesItsEndAndEveryCutOneDoesNot)
{
    for (const Whole& picture : wholePictures()) {
        SCOPED_TRACE(picture.name);
        ASSERT_FALSE(picture.bytes.empty());
        EXPECT_TRUE(reachesEnd(picture.bytes));
        EXPECT_TRUE(reachesEnd(picture.bytes + std::string(100, '\0'))) << "bytes after the end";
        // Tries every proper prefix, from the empty string to the picture without its last byte.
        // ASSERT stops at the first wrong cut, which keeps one fault from printing a message for
        // each following length.
        for (size_t cut = 0; cut < picture.bytes.size(); ++cut)
            ASSERT_FALSE(reachesEnd(picture.bytes.substr(0, cut))) << "cut at " << cut;
    }
}

// A header that reads well in front of no end: the end's marker only as
// data, a chunk claiming more than there is, a stated length past the bytes.
TEST(PictureHeaderEnd, AnEndNamedOnlyInsideTheDataIsNoEnd)
{
    const std::string png = pics::pngPicture(4, 3);
    // A PNG's closing IEND chunk is 12 bytes: a 4-byte length, the 4-byte type, no data and a
    // 4-byte checksum.
    const std::string pngHead = png.substr(0, png.size() - 12);
    const std::string jpeg = pics::jpegPicture(8, 8);
    // Drops the two bytes of the end marker, FF D9.
    const std::string jpegHead = jpeg.substr(0, jpeg.size() - 2);
    const std::string gif = pics::gifPicture(4, 3);
    // A GIF's trailer is the single byte ';'.
    const std::string gifHead = gif.substr(0, gif.size() - 1);
    const std::string bmp = pics::bmpPicture(2, 1);
    // The little-endian size 0x20 promises 32 bytes after the size field, but only 16 follow: 8 of
    // names and 8 zeros. The 16 zeros added at the end of the test make up the rest.
    const std::string webp = "RIFF" + std::string("\x20\x00\x00\x00", 4) + "WEBPVP8 " + std::string(8, '\0');
    // Each row puts something else where the end was cut off. The long PNG chunk claims 0x00100000
    // bytes and has 20. In the JPEG scan FF 00 stands for a data byte FF, so the D9 behind it is
    // data too. The GIF comment holds ';' as its one byte of data, and then announces a block of 5
    // bytes that is not there.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"PNG whose IEND is inside a chunk", pngHead + pics::pngChunk("tEXt", "IEND")},
        {"PNG chunk longer than the bytes", pngHead + std::string("\x00\x10\x00\x00IDAT", 8) + std::string(20, 'x')},
        {"JPEG whose EOI is stuffed in its scan", jpegHead + std::string("\xFF\x00\xD9", 3)},
        {"JPEG whose scan ends at a restart", jpegHead + std::string("\xFF\xD0", 2)},
        {"GIF whose trailer is in a comment", gifHead + std::string("\x21\xFE\x01;\x05", 5)},
        {"GIF of an unknown block", gifHead + "!x"},
        {"BMP stating more bytes than it has", bmp.substr(0, bmp.size() - 1)},
        {"WebP stating more bytes than it has", webp},
        {"no picture", "<html>error</html>"},
    };
    for (const auto& one : cases)
        EXPECT_FALSE(reachesEnd(one.bytes)) << one.name;
    EXPECT_TRUE(reachesEnd(webp + std::string(16, '\0'))) << "WebP holding what it states";
}

namespace {

// The JPEG's bytes up to its first scan, its scans (each a start-of-scan
// segment and its coded data) and its end marker.
struct JpegParts {
    std::string head;
    std::string scans;
};

// Splits at the first FF DA, so the segments before the scan must not contain that pair by chance.
// The last two bytes are taken to be the end marker and belong to neither part.
JpegParts jpegParts(const std::string& jpeg)
{
    const size_t scan = jpeg.find("\xFF\xDA");
    return {jpeg.substr(0, scan), jpeg.substr(scan, jpeg.size() - 2 - scan)};
}

}  // namespace

// Where a decoder's reading and a plain walk could part: bytes a decoder
// skips, data after the end, and cuts inside the largest parts.
TEST(PictureHeaderEnd, TheEdgesOfAWalk)
{
    const std::string jpeg = endsEncoded(pics::noisePicture(64, 48), "jpeg");
    const JpegParts parts = jpegParts(jpeg);
    // Offset just past the first segment: 2 bytes of start marker, 2 of segment marker, then the
    // big-endian length, which counts its own two bytes. A length of 00 10 gives 2 + 2 + 16 = 20.
    const size_t firstSegment = 2 + 2 + ((size_t(uint8_t(jpeg[4])) << 8) | uint8_t(jpeg[5]));
    const std::string progressive = endsEncoded(pics::noisePicture(64, 48), "jpeg", true);
    const std::string gif = pics::gifPicture(40, 30);
    const std::string png = endsEncoded(pics::noisePicture(64, 48), "png");
    // Points at the chunk's type, so the cut at imageData + 4 + 20 keeps the type and 20 bytes of
    // its data.
    const size_t imageData = png.find("IDAT");
    // The head appears once and the same scan forty times, with a single end marker behind them
    // all.
    std::string manyScans = parts.head;
    for (int i = 0; i < 40; ++i)
        manyScans += parts.scans;
    manyScans += "\xFF\xD9";
    const struct {
        const char* name;
        std::string bytes;
        bool ends;
    } cases[] = {
        // libjpeg skips them (with a warning) and decodes the picture.
        {"JPEG with bytes between its segments", jpeg.substr(0, firstSegment) + "junk" + jpeg.substr(firstSegment),
         true},
        {"JPEG with data after its end marker", jpeg + "camera's own", true},
        {"JPEG cut inside its coded data", jpeg.substr(0, parts.head.size() + parts.scans.size() / 2), false},
        {"JPEG cut inside its end marker", parts.head + parts.scans + "\xFF", false},
        {"progressive JPEG", progressive, true},
        {"JPEG of forty scans", manyScans, true},
        {"GIF with bytes after its trailer", gif + "trailing", true},
        {"GIF with bytes in place of its trailer", gif.substr(0, gif.size() - 1) + "trailing", false},
        {"PNG cut inside its image data", png.substr(0, imageData + 4 + 20), false},
        {"PNG with data after its end chunk", png + "more", true},
    };
    for (const auto& one : cases)
        EXPECT_EQ(reachesEnd(one.bytes), one.ends) << one.name;
    // Takes the first row by its index, so the row with the junk bytes must stay first. It shows
    // that the walk and the decoder agree on such a file.
    const std::string junk = cases[0].bytes;
    EXPECT_FALSE(readBoundedPictureBytes(junk.data(), junk.size(), kChatPictureBound).isNull())
        << "the JPEG with bytes between its segments decodes";
}

// A file is walked a window at a time: its end is found past the first.
TEST(PictureHeaderEnd, AFileLargerThanAWindowReachesItsEnd)
{
    const std::string png = endsEncoded(pics::noisePicture(256, 256), "png");
    // Noise hardly compresses, but the size still depends on the encoder. The check makes sure the
    // file exceeds 131,072 bytes, without which the test would not show what it is for.
    ASSERT_GT(png.size(), 128u * 1024);
    pics::TempDir dir;
    const std::string whole = dir.path() + "/whole.png";
    const std::string cut = dir.path() + "/cut.png";
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before they are read.
    std::ofstream(whole, std::ios::binary) << png;
    // Only the last byte is missing, which is part of the end chunk's checksum.
    std::ofstream(cut, std::ios::binary) << png.substr(0, png.size() - 1);
    EXPECT_TRUE(readPictureFileHeader(whole).reachesEnd);
    EXPECT_FALSE(readPictureFileHeader(cut).reachesEnd);
}
