#include "foundation/PictureBounds.h"

#include <gtest/gtest.h>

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

}  // namespace
