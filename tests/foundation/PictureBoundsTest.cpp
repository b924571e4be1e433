#include "foundation/PictureBounds.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include "foundation/GifEncoder.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureUtil.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

using lumo::testing::TempDir;
namespace pics = lumo::testing;

namespace {

struct Maker {
    const char* format;
    std::string (*make)(int width, int height);
};

const Maker kMakers[] = {
    {"png", pics::pngPicture},
    {"jpeg", pics::jpegPicture},
    {"gif", pics::gifPicture},
    {"bmp", pics::bmpPicture},
};

std::string writeFile(TempDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
    return path;
}

// A GIF whose screen says nothing and whose one frame is the given size at
// the given place: decoders take the frame's far corner as the screen.
std::string gifFrameOnly(int left, int width, int height)
{
    std::string gif = pics::gifPicture(0, 0);
    auto put16 = [&](size_t at, int value) {
        gif[at] = char(value & 0xFF);
        gif[at + 1] = char((value >> 8) & 0xFF);
    };
    put16(20, left);
    put16(24, width);
    put16(26, height);
    return gif;
}

TEST(PictureBounds, HeadersAnnounceTheSizeTheDecoderMakes)
{
    TempDir dir;
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.format);
        const std::string bytes = maker.make(40, 30);
        const PictureHeader header = readPictureHeader(bytes.data(), bytes.size());
        ASSERT_TRUE(header.valid());
        EXPECT_STREQ(header.format, maker.format);
        EXPECT_EQ(header.size, QSize(40, 30));
        // Named as another format: the header decides the decoder.
        const std::string path = writeFile(dir, std::string("p.") + (maker.format[0] == 'p' ? "gif" : "png"), bytes);
        EXPECT_EQ(readBoundedPicture(path, kFacePictureBound).size(), QSize(40, 30));
        EXPECT_TRUE(pictureFileWithin(path, kFacePictureBound));
    }
    const std::string gif = gifFrameOnly(60, 40, 30);
    EXPECT_EQ(readPictureHeader(gif.data(), gif.size()).size, QSize(100, 30));
    for (const std::string& junk : {std::string("not a picture"), std::string("\x89PNG\r\n\x1A\n", 8),
                                    std::string("\xFF\xD8\xFF\xD9", 4), std::string()}) {
        EXPECT_FALSE(readPictureHeader(junk.data(), junk.size()).valid());
        EXPECT_FALSE(pictureBytesExceed(junk.data(), junk.size(), kFacePictureBound));
        EXPECT_TRUE(readBoundedPictureBytes(junk.data(), junk.size(), kChatPictureBound).isNull());
    }
}

TEST(PictureBounds, BoundsOfAFaceAndOfAChatPicture)
{
    const struct {
        QSize size;
        bool face;
        bool chat;
    } rows[] = {
        {{2048, 2048}, true, true},     {{4096, 1024}, true, true},   {{4097, 1}, false, true},
        {{2049, 2048}, false, true},    {{16384, 3000}, false, true}, {{16385, 1}, false, false},
        {{8000, 6250}, false, true},    {{8000, 6251}, false, false}, {{0, 10}, false, false},
        {{30000, 30000}, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(withinPictureBound(row.size, kFacePictureBound), row.face)
            << row.size.width() << "x" << row.size.height();
        EXPECT_EQ(withinPictureBound(row.size, kChatPictureBound), row.chat)
            << row.size.width() << "x" << row.size.height();
    }
}

// Each bomb is refused from its header alone: nothing is decoded, so the
// process grows by no more than the file's own bytes.
TEST(PictureBounds, BombsAreRefusedBeforeAnyDecode)
{
    TempDir dir;
    struct Bomb {
        const char* name;
        std::string bytes;
    };
    const Bomb bombs[] = {
        {"png", pics::pngPicture(pics::kBombSide, pics::kBombSide)},
        {"jpeg", pics::jpegPicture(pics::kBombSide, pics::kBombSide)},
        {"gif", pics::gifPicture(pics::kBombSide, pics::kBombSide)},
        {"gif frame", gifFrameOnly(0, pics::kBombSide, pics::kBombSide)},
        {"bmp", pics::bmpPicture(pics::kBombSide, pics::kBombSide)},
    };
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string path = writeFile(dir, "bomb.png", bomb.bytes);
        const long long before = pics::residentBytes();
        EXPECT_TRUE(pictureBytesExceed(bomb.bytes.data(), bomb.bytes.size(), kChatPictureBound));
        EXPECT_FALSE(pictureFileWithin(path, kChatPictureBound));
        EXPECT_TRUE(readBoundedPictureBytes(bomb.bytes.data(), bomb.bytes.size(), kChatPictureBound).isNull());
        EXPECT_TRUE(readBoundedPicture(path, kChatPictureBound, QSize(36, 36)).isNull());
        // The picture helpers read what the user picks to send or to cut.
        EXPECT_FALSE(makeScaledPicture(path, "image/png", dir.file("s.png"), dir.file("p.png")));
        EXPECT_FALSE(makeScaledPictureFromMemory(bomb.bytes.data(), int(bomb.bytes.size()), "image/png",
                                                 dir.file("s.png"), dir.file("p.png")));
        EXPECT_FALSE(resizePictureToBox(path, "image/png", dir.file("icon.png"), 40, 40));
        EXPECT_FALSE(fileExists(dir.file("s.png")));
        const long long grown = pics::residentBytes() - before;
        std::printf("[ figures  ] %s bomb of %zu bytes refused; resident memory grew by %lld KB\n", bomb.name,
                    bomb.bytes.size(), grown / 1024);
        EXPECT_LT(grown, 8LL * 1024 * 1024);
    }
}

TEST(PictureBounds, APictureLargerThanDrawnIsReadAtTheSizeDrawn)
{
    const struct {
        QSize picture;
        QSize drawn;
        Qt::AspectRatioMode mode;
        QSize read;
    } rows[] = {
        {{400, 200}, {100, 100}, Qt::KeepAspectRatio, {100, 50}},
        {{400, 200}, {36, 36}, Qt::IgnoreAspectRatio, {36, 36}},
        {{50, 20}, {100, 100}, Qt::KeepAspectRatio, {50, 20}},
        {{50, 20}, {36, 36}, Qt::IgnoreAspectRatio, {36, 36}},
        {{30, 20}, {36, 36}, Qt::IgnoreAspectRatio, {30, 20}},
        {{400, 200}, QSize(), Qt::KeepAspectRatio, {400, 200}},
    };
    for (const Maker& maker : kMakers) {
        for (const auto& row : rows) {
            const std::string bytes = maker.make(row.picture.width(), row.picture.height());
            const QImage read =
                readBoundedPictureBytes(bytes.data(), bytes.size(), kFacePictureBound, row.drawn, row.mode);
            EXPECT_EQ(read.size(), row.read) << maker.format << " " << row.picture.width() << "x"
                                             << row.picture.height() << " drawn " << row.drawn.width();
        }
    }
}

// The picture with `inserted` put in at `at`.
std::string withInserted(const std::string& picture, size_t at, const std::string& inserted)
{
    return picture.substr(0, at) + inserted + picture.substr(at);
}

std::string repeated(const std::string& part, int count)
{
    std::string out;
    out.reserve(part.size() * size_t(count));
    for (int i = 0; i < count; ++i)
        out += part;
    return out;
}

// Where a PNG's chunks after the header chunk start, a JPEG's segments
// after its start mark, a GIF's first frame of pics::gifPicture, and where
// the JPEG's end mark is.
constexpr size_t kAfterPngHeader = 8 + 25;
constexpr size_t kAfterJpegStart = 2;
constexpr size_t kGifFrame = 19;
size_t jpegEnd(const std::string& jpeg)
{
    return jpeg.size() - 2;
}

std::string jpegSegment(char marker, const std::string& data)
{
    const size_t length = data.size() + 2;
    return std::string{'\xFF', marker, char(length >> 8), char(length & 0xFF)} + data;
}

// Pixels no encoder compresses, the same on every run.
QImage noise(QSize size, QImage::Format format)
{
    QImage image(size, format);
    uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = state;
        }
    }
    return image;
}

std::string encoded(const QImage& image, const char* format, bool progressive = false)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format;
    return buffer.data().toStdString();
}

// Small pictures that hold far more segments, blocks or bytes than their
// pixels could need: a decoder spends seconds to minutes on each, so each is
// refused from its header alone, as a download, a file and bytes.
TEST(PictureBounds, OvergrownPicturesAreRefusedBeforeAnyDecode)
{
    TempDir dir;
    const std::string jpeg = pics::jpegPicture(100, 100);
    const std::string png = pics::pngPicture(100, 100);
    const std::string gif = pics::gifPicture(100, 100);
    const std::string scan = jpeg.substr(jpeg.find("\xFF\xDA"), jpegEnd(jpeg) - jpeg.find("\xFF\xDA"));
    const std::string frame = gif.substr(kGifFrame, gif.size() - 1 - kGifFrame);
    const std::string oneByteImageData =
        frame.substr(0, 11) + repeated(std::string("\x01\x00", 2), 500000) + std::string(1, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"jpeg of 262,144 empty comments", pics::jpegOfEmptyComments(100, 100, 262144)},
        {"jpeg of 2,000 application segments",
         withInserted(jpeg, kAfterJpegStart, repeated(jpegSegment('\xE1', "x"), 2000))},
        {"jpeg of 100 scans", withInserted(jpeg, jpegEnd(jpeg), repeated(scan, 99))},
        {"jpeg scan of 3 MB", withInserted(jpeg, jpegEnd(jpeg) - 4, std::string(3000000, '\x55'))},
        {"gif comment of one-byte sub-blocks", pics::gifOfOneByteSubBlocks(100, 100, 500000)},
        {"gif image data in one-byte sub-blocks", withInserted(gif, gif.size() - 1, oneByteImageData)},
        {"png of 80,000 empty chunks", withInserted(png, kAfterPngHeader, repeated(pics::pngChunk("prVt", ""), 80000))},
        {"png of 100 KB compressed text",
         withInserted(png, kAfterPngHeader,
                      pics::pngChunk("zTXt", std::string("k\0\0", 3) + std::string(100000, 'x')))},
        {"png whose text chunk claims 256 MB",
         withInserted(
             png, kAfterPngHeader,
             pics::pngChunk("tEXt", std::string("k\0text", 6)).replace(0, 4, std::string("\x10\x00\x00\x0e", 4)))},
        {"bmp followed by 3 MB", pics::bmpPicture(100, 100) + std::string(3000000, '\0')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = writeFile(dir, "picture", row.bytes);
        const bool refused = pictureBytesExceed(row.bytes.data(), row.bytes.size(), kFacePictureBound);
        EXPECT_TRUE(refused);
        EXPECT_TRUE(pictureBytesExceed(row.bytes.data(), row.bytes.size(), kChatPictureBound));
        EXPECT_FALSE(pictureFileWithin(path, kChatPictureBound));
        // Read anyway, a decoder would spend minutes on some of them.
        if (!refused)
            continue;
        EXPECT_TRUE(readBoundedPicture(path, kFacePictureBound, QSize(36, 36)).isNull());
        EXPECT_TRUE(readBoundedPictureBytes(row.bytes.data(), row.bytes.size(), kChatPictureBound).isNull());
        EXPECT_FALSE(makeScaledPicture(path, "image/png", dir.file("s.png"), dir.file("p.png")));
    }
}

// Pictures as encoders write them, at their largest for their pixels
// (noise at the highest quality), and with the metadata cameras and
// editors add, are read whole.
TEST(PictureBounds, OrdinaryPicturesWithTheirMetadataAreRead)
{
    TempDir dir;
    const QSize size(300, 200);
    const QImage pixels = noise(size, QImage::Format_ARGB32);
    const std::string gifPath = dir.file("noise.gif");
    ASSERT_TRUE(writeGifFile(pixels, gifPath));
    QFile gifFile(QString::fromStdString(gifPath));
    ASSERT_TRUE(gifFile.open(QIODevice::ReadOnly));
    const std::string noisyGif = gifFile.readAll().toStdString();
    const std::string jpeg = pics::jpegPicture(100, 100);
    const std::string metadata = jpegSegment('\xE1', "Exif" + std::string(2, '\0') + std::string(65000, 'e')) +
                                 repeated(jpegSegment('\xED', std::string(65000, 'p')), 3) +
                                 repeated(jpegSegment('\xFE', "a comment"), 100);
    const std::string gif = pics::gifPicture(100, 100);
    const std::string frame = gif.substr(kGifFrame, gif.size() - 1 - kGifFrame);
    const std::string control("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
    const struct {
        const char* name;
        std::string bytes;
        QSize size;
    } rows[] = {
        {"jpeg of noise", encoded(pixels, "jpeg"), size},
        {"progressive jpeg of noise", encoded(pixels, "jpeg", true), size},
        {"png of noise", encoded(pixels, "png"), size},
        {"gif of noise", noisyGif, size},
        {"gif of 2,000 frames", withInserted(gif, gif.size() - 1, repeated(control + frame, 1999)), QSize(100, 100)},
        {"jpeg of exif, 3 editor segments and 100 comments", withInserted(jpeg, kAfterJpegStart, metadata),
         QSize(100, 100)},
        {"png of 500 text chunks",
         withInserted(pics::pngPicture(100, 100), kAfterPngHeader,
                      repeated(pics::pngChunk("tEXt", std::string("k\0text", 6)), 500)),
         QSize(100, 100)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PictureHeader header = readPictureHeader(row.bytes.data(), row.bytes.size());
        EXPECT_TRUE(header.valid());
        EXPECT_FALSE(header.overgrown);
        EXPECT_FALSE(pictureBytesExceed(row.bytes.data(), row.bytes.size(), kFacePictureBound));
        EXPECT_EQ(readBoundedPictureBytes(row.bytes.data(), row.bytes.size(), kFacePictureBound).size(), row.size);
        EXPECT_EQ(readBoundedPictureBytes(row.bytes.data(), row.bytes.size(), kFacePictureBound, QSize(36, 36),
                                          Qt::IgnoreAspectRatio)
                      .size(),
                  QSize(36, 36));
    }
}

}  // namespace
