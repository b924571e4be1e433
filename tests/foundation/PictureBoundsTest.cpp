#include "foundation/PictureBounds.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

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
        EXPECT_EQ(header.format, pictureformat::named(maker.format));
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
    // Qt loads every image plugin once, at the first question about the
    // formats it writes (as the helpers ask), which is no decode.
    QImageWriter::imageFormatsForMimeType("image/png");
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

// A PNG's chunks, as they follow one another, and the picture remade with
// its image data given anew: the chunks before the first image-data chunk,
// `imageData`, then those after the last.
std::vector<std::pair<std::string, std::string>> pngChunks(const std::string& png)
{
    std::vector<std::pair<std::string, std::string>> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t(uint8_t(png[at])) << 24 | size_t(uint8_t(png[at + 1])) << 16 |
                              size_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        chunks.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
        at += 12 + length;
    }
    return chunks;
}

std::string withImageData(const std::string& png, const std::string& imageData)
{
    std::string before = png.substr(0, 8);
    std::string after;
    bool seen = false;
    for (const auto& [type, data] : pngChunks(png)) {
        if (type == "IDAT")
            seen = true;
        else
            (seen ? after : before) += pics::pngChunk(type, data);
    }
    return before + imageData + after;
}

// The PNG's compressed image data in chunks of `size` bytes.
std::string imageDataIn(const std::string& png, size_t size)
{
    std::string stream;
    for (const auto& [type, data] : pngChunks(png))
        if (type == "IDAT")
            stream += data;
    std::string chunks;
    for (size_t at = 0; at < stream.size(); at += size)
        chunks += pics::pngChunk("IDAT", stream.substr(at, size));
    return chunks;
}

size_t imageDataChunks(const std::string& png)
{
    const auto chunks = pngChunks(png);
    return size_t(std::count_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.first == "IDAT"; }));
}

// The picture as Qt writes it by default (the avatar editor, the
// screenshot tool): libpng's compression, its image data in chunks of 8 KB.
std::string pngOf(const QImage& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "png"));
    return buffer.data().toStdString();
}

// A grey PNG whose encoder flushed its compressor after every row, each
// flush a chunk of its own (libpng's png_set_flush(png, 1)).
std::string pngFlushedEachRow(int width, int height)
{
    const std::string header =
        pics::pngChunk("IHDR", std::string{0, 0, char(width >> 8), char(width & 0xFF), 0, 0, char(height >> 8),
                                           char(height & 0xFF), 8, 0, 0, 0, 0});
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::string row(size_t(width) + 1, '\x40');
    row[0] = 0;
    std::string out(row.size() * 2 + 64, '\0');
    std::string chunks;
    for (int y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(&row[0]);
        z.avail_in = uInt(row.size());
        z.next_out = reinterpret_cast<Bytef*>(&out[0]);
        z.avail_out = uInt(out.size());
        deflate(&z, y + 1 == height ? Z_FINISH : Z_SYNC_FLUSH);
        chunks += pics::pngChunk("IDAT", out.substr(0, out.size() - z.avail_out));
    }
    deflateEnd(&z);
    return "\x89PNG\r\n\x1A\n" + header + chunks + pics::pngChunk("IEND", "");
}

// libpng and Qt spend as long on an empty chunk as on a full one: PNGs as
// encoders chunk them are read, however many chunks a large photo takes,
// and pictures padded with empty or tiny chunks are refused from their
// header whatever their pixels.
TEST(PictureBounds, PngChunksArePaidForByTheirBytes)
{
    // A photo's grain: a few bits of noise a sample over a gradient.
    QImage photo(2000, 1500, QImage::Format_RGB32);
    uint32_t state = 7;
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] =
                qRgb((x / 16 + (state >> 29)) & 0xFF, (y / 12 + (state >> 26 & 7)) & 0xFF, 90 + (state >> 23 & 7));
        }
    }
    const std::string photoPng = pngOf(photo);
    ASSERT_GT(imageDataChunks(photoPng), 300u);  // libpng's chunks of 8 KB
    QImage flat(2048, 2048, QImage::Format_ARGB32);
    flat.fill(qRgba(20, 120, 200, 255));
    const std::string face = pngOf(flat);
    const std::string wide = pngOf(flat.scaled(3000, 3000));
    const std::string emptyImageData = pics::pngChunk("IDAT", "");
    const struct {
        const char* name;
        std::string bytes;
        bool refused;
    } rows[] = {
        {"qt's png of 300 x 200 noise", encoded(noise(QSize(300, 200), QImage::Format_ARGB32), "png"), false},
        {"qt's png of a flat 2048 x 2048 face", face, false},
        {"qt's png of a 2000 x 1500 photo", photoPng, false},
        {"a flat 3000 x 4000 png flushed each row", pngFlushedEachRow(3000, 4000), false},
        {"the face followed by 131,578 empty image-data chunks",
         withImageData(face, imageDataIn(face, 8192) + repeated(emptyImageData, 131578)), true},
        {"a 3000 x 3000 picture followed by 281,111 empty image-data chunks",
         withImageData(wide, imageDataIn(wide, 8192) + repeated(emptyImageData, 281111)), true},
        {"the face's image data led by 131,578 empty chunks",
         withImageData(face, repeated(emptyImageData, 131578) + imageDataIn(face, 8192)), true},
        {"the face followed by 131,578 empty private chunks",
         withImageData(face, imageDataIn(face, 8192) + repeated(pics::pngChunk("prVt", ""), 131578)), true},
        {"the face's image data in chunks of one byte", withImageData(face, imageDataIn(face, 1)), true},
        {"the photo's image data in chunks of 256 bytes", withImageData(photoPng, imageDataIn(photoPng, 256)), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PictureHeader header = readPictureHeader(row.bytes.data(), row.bytes.size());
        EXPECT_TRUE(header.valid());
        EXPECT_EQ(header.overgrown, row.refused);
        EXPECT_EQ(pictureBytesExceed(row.bytes.data(), row.bytes.size(), kChatPictureBound), row.refused);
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
