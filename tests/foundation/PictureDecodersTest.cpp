#include "foundation/PictureDecoders.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/OrdinaryDecodeCost.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureDecodeWire.h"
#include "foundation/PictureBounds.h"
#include "foundation/PictureUtil.h"
#include "support/HeldAnswer.h"
#include "support/HostilePictures.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

using lumo::testing::TempDir;
namespace pics = lumo::testing;

namespace {

// What a hostile picture may cost at most, the decoder's memory and the
// picture it hands back together.
constexpr long long kMostBytes = 300LL * 1000 * 1000;

// The decoders running end, so that the last one's largest memory is known.
long long endDecodersAndTellPeak()
{
    setPictureDecodeLimits(pictureDecodeLimits());
    return lastEndedDecoderPeakBytes();
}

bool within(const QSize& size, const QSize& box)
{
    return size.width() <= box.width() && size.height() <= box.height();
}

// Limits a case sets, put back at its end.
class LimitsFor {
public:
    explicit LimitsFor(const PictureDecodeLimits& limits) : before(pictureDecodeLimits())
    {
        setPictureDecodeLimits(limits);
    }
    ~LimitsFor() { setPictureDecodeLimits(before); }

private:
    PictureDecodeLimits before;
};

// Each hostile picture a case of its own: the largest take a minute to make
// and decode in a sanitized process on a busy two-core share.
class HostilePictures : public ::testing::TestWithParam<size_t> {};

// The picture's name as a case's: its words run together, each capitalised.
std::string caseNameOf(const char* name)
{
    std::string out;
    bool wordStarts = true;
    for (const char* at = name; *at; ++at) {
        const char c = *at;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letter)
            out += wordStarts && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        wordStarts = !letter;
    }
    return out;
}

// Each file passes the header rules and cost a decoder in the client seconds
// and hundreds of megabytes; through the decoder it is refused, or decoded no
// larger than drawn (or than its header announced, read whole), and its
// decoder held no more than the bound.
TEST_P(HostilePictures, AreRefusedOrDecodedWithinTheBound)
{
    const pics::HostilePicture row = pics::hostilePicture(GetParam());
    const PictureBound& bound = row.face ? kFacePictureBound : kChatPictureBound;
    const PictureHeader header = readPictureHeader(row.bytes.data(), row.bytes.size());
    ASSERT_TRUE(header.valid());
    EXPECT_FALSE(pictureBytesExceed(row.bytes.data(), row.bytes.size(), bound));
    const auto mode = row.face ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio;
    const auto started = std::chrono::steady_clock::now();
    const BoundedPicture drawn = decodeBoundedPictureBytes(row.bytes.data(), row.bytes.size(), bound, row.drawn, mode);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long long drawnPeak = endDecodersAndTellPeak();
    const BoundedPicture whole = decodeBoundedPictureBytes(row.bytes.data(), row.bytes.size(), bound);
    const long long wholePeak = endDecodersAndTellPeak();
    std::printf("[ figures  ] %s (%zu bytes, %dx%d): drawn %s in %.2f s, decoder %lld MB; whole %s, decoder %lld MB\n",
                row.name, row.bytes.size(), header.size.width(), header.size.height(),
                drawn.image.isNull() ? "refused" : "decoded", seconds, drawnPeak >> 20,
                whole.image.isNull() ? "refused" : "decoded", wholePeak >> 20);
    EXPECT_EQ(drawn.image.isNull(), drawn.refusal != PictureRefusal::None);
    EXPECT_TRUE(drawn.image.isNull() || within(drawn.image.size(), row.drawn)) << drawn.image.width();
    EXPECT_TRUE(whole.image.isNull() || within(whole.image.size(), header.size)) << whole.image.width();
    EXPECT_LE(drawnPeak + qint64(drawn.image.sizeInBytes()), kMostBytes);
    EXPECT_LE(wholePeak, kMostBytes);
}

// The engine's picture helpers (a card's icon drawn at 40 x 40, a sent
// picture's scaled copy and preview) read through the same decode: each
// hostile file is refused or written within the box.
TEST_P(HostilePictures, PictureHelpersReadThemWithinTheBound)
{
    TempDir dir;
    const pics::HostilePicture row = pics::hostilePicture(GetParam());
    const std::string path = dir.file("picture");
    ASSERT_TRUE(writeFileBytes(path, row.bytes.data(), row.bytes.size()));
    const std::string icon = dir.file("icon.png");
    if (resizePictureToBox(path, "image/png", icon, 40, 40)) {
        const QImage drawn(QString::fromStdString(icon));
        EXPECT_TRUE(within(drawn.size(), QSize(40, 40)));
    }
    const std::string scaled = dir.file("scaled.png");
    if (makeScaledPicture(path, "image/png", scaled, dir.file("preview.png"))) {
        const QImage copy(QString::fromStdString(scaled));
        EXPECT_LE(std::min(copy.width(), copy.height()), 720);
    }
}

INSTANTIATE_TEST_SUITE_P(PictureDecoders, HostilePictures, ::testing::Range(size_t(0), pics::hostilePictureCount()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return caseNameOf(pics::hostilePictureName(info.param));
                         });

// What its header hid, no decoder hands back, nor the picture helpers write.
TEST(PictureDecoders, AGifsHiddenTallFrameIsNeverDecoded)
{
    const std::string gif = pics::gifWithHiddenTallFrame();
    EXPECT_EQ(readPictureHeader(gif.data(), gif.size()).size, QSize(4096, 2));
    for (const QSize& drawn : {QSize(36, 36), QSize()}) {
        const BoundedPicture read = decodeBoundedPictureBytes(gif.data(), gif.size(), kFacePictureBound, drawn);
        EXPECT_TRUE(read.image.isNull());
        EXPECT_TRUE(read.refusal == PictureRefusal::Unreadable || read.refusal == PictureRefusal::OverBudget)
            << int(read.refusal);
    }
    TempDir dir;
    const std::string path = dir.file("tall.gif");
    ASSERT_TRUE(writeFileBytes(path, gif.data(), gif.size()));
    EXPECT_FALSE(resizePictureToBox(path, "image/png", dir.file("icon.png"), 40, 40));
    EXPECT_FALSE(fileExists(dir.file("icon.png")));
}

// Limits far above what any picture here needs: what a decode yields does
// not hang on how fast the machine is (bench/foundation measures the margin
// the usual limits leave).
const PictureDecodeLimits kFarAbove{60000, 60000, 256LL << 20, 100};

// A phone's photo, a camera's, the largest picture the chat bound takes and
// a face, each an entry of its own: made and decoded whole in a sanitized
// process, the largest take minutes on a busy two-core share.
struct OrdinaryPicture {
    const char* name;
    QSize size;
    bool png;
    bool progressive;
    bool interlaced = false;
};

class OrdinaryPictures : public ::testing::TestWithParam<OrdinaryPicture> {};

// Each is decoded whole and sharp (or, where its decoder would hold more
// than the decoders' memory whole, sharp at the largest size that fits), and
// at the size each reader draws it: the chat view, the cutter, the viewer.
TEST_P(OrdinaryPictures, AreDecodedWholeAndSharp)
{
    const LimitsFor farAbove(kFarAbove);
    const OrdinaryPicture& row = GetParam();
    const std::string bytes = row.interlaced ? pics::ordinaryInterlacedPng(row.size)
                              : row.png      ? pics::ordinaryPng(row.size)
                                             : pics::ordinaryJpeg(row.size, row.progressive);
    const BoundedPicture whole = decodeBoundedPictureBytes(bytes.data(), bytes.size(), kChatPictureBound);
    ASSERT_FALSE(whole.image.isNull()) << int(whole.refusal);
    EXPECT_TRUE(within(whole.image.size(), row.size));
    EXPECT_EQ(whole.image.size(), row.size.scaled(whole.image.size(), Qt::KeepAspectRatio));
    EXPECT_GE(whole.image.width() * 2 + 1, row.size.width());
    for (const QPoint at : {QPoint(8, 8), QPoint(row.size.width() / 2 + 8, row.size.height() / 3 + 8),
                            QPoint(row.size.width() - 8, row.size.height() - 8)}) {
        const QRgb got = whole.image.pixel(at.x() * whole.image.width() / row.size.width(),
                                           at.y() * whole.image.height() / row.size.height());
        const QRgb want = pics::ordinaryPixel(at.x(), at.y());
        EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                      std::abs(qBlue(got) - qBlue(want)),
                  24)
            << at.x() << "," << at.y();
    }
    for (const QSize drawn : {QSize(400, 300), QSize(1200, 1000), QSize(1920, 1080)}) {
        const QImage read = readBoundedPictureBytes(bytes.data(), bytes.size(), kChatPictureBound, drawn);
        EXPECT_EQ(read.size(), row.size.scaled(drawn, Qt::KeepAspectRatio)) << drawn.width();
    }
}

INSTANTIATE_TEST_SUITE_P(
    PictureDecoders, OrdinaryPictures,
    ::testing::Values(OrdinaryPicture{"jpeg4000x3000", QSize(4000, 3000), false, false},
                      OrdinaryPicture{"progressiveJpeg4000x3000", QSize(4000, 3000), false, true},
                      OrdinaryPicture{"progressiveJpeg6000x4000", QSize(6000, 4000), false, true},
                      OrdinaryPicture{"jpeg7071x7071", QSize(7071, 7071), false, false},
                      OrdinaryPicture{"progressiveJpeg7071x7071", QSize(7071, 7071), false, true},
                      OrdinaryPicture{"png7071x7071", QSize(7071, 7071), true, false},
                      OrdinaryPicture{"interlacedPng7071x7071", QSize(7071, 7071), true, false, true},
                      OrdinaryPicture{"png2048x2048", QSize(2048, 2048), true, false}),
    [](const ::testing::TestParamInfo<OrdinaryPicture>& info) { return std::string(info.param.name); });

// A PNG drawn smaller is added up as its rows come: each pixel drawn is the
// mean of the block it covers, to the last row, opaque, grey or with
// alpha (its colour weighed by it), whether a block is many rows or one.
TEST(PictureDecoders, APngDrawnSmallerIsTheMeanOfEachBlock)
{
    const LimitsFor farAbove(kFarAbove);
    const struct {
        QImage::Format format;
        QSize size;
        QSize drawn;
    } rows[] = {
        {QImage::Format_RGB32, {300, 200}, {100, 50}},
        {QImage::Format_RGB32, {300, 200}, {150, 200}},
        {QImage::Format_ARGB32, {120, 90}, {40, 30}},
        {QImage::Format_Grayscale8, {64, 640}, {16, 20}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size.width() << "x" << row.size.height() << " as " << row.drawn.width()
                                        << "x" << row.drawn.height());
        QImage picture(row.size, QImage::Format_ARGB32);
        uint32_t grain = 7;
        for (int y = 0; y < row.size.height(); ++y)
            for (int x = 0; x < row.size.width(); ++x) {
                grain = grain * 1103515245u + 12345u;
                const int alpha = row.format == QImage::Format_ARGB32 ? int(grain >> 24) : 255;
                picture.setPixel(x, y, qRgba((x * 7 + y) % 256, (y * 3) % 256, int(grain >> 16) & 0xff, alpha));
            }
        picture = picture.convertToFormat(row.format);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "png"));
        const QImage read = readBoundedPictureBytes(png.constData(), size_t(png.size()), kChatPictureBound, row.drawn,
                                                    Qt::IgnoreAspectRatio)
                                .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(read.size(), row.drawn);
        const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
        const int across = row.size.width() / row.drawn.width(), down = row.size.height() / row.drawn.height();
        int wrong = 0;
        for (int y = 0; y < row.drawn.height(); ++y)
            for (int x = 0; x < row.drawn.width(); ++x) {
                double sums[4] = {0, 0, 0, 0};
                for (int j = 0; j < down; ++j)
                    for (int i = 0; i < across; ++i) {
                        const QRgb pixel = source.pixel(x * across + i, y * down + j);
                        sums[0] += qRed(pixel) * qAlpha(pixel);
                        sums[1] += qGreen(pixel) * qAlpha(pixel);
                        sums[2] += qBlue(pixel) * qAlpha(pixel);
                        sums[3] += qAlpha(pixel);
                    }
                const QRgb got = read.pixel(x, y);
                const int want[4] = {int(sums[0] / sums[3] + 0.5), int(sums[1] / sums[3] + 0.5),
                                     int(sums[2] / sums[3] + 0.5), int(sums[3] / (across * down) + 0.5)};
                // Colour kept premultiplied by a rounded mean alpha strays by
                // what the two roundings lose, more the fainter it is.
                const int slack = want[3] == 255 ? 1 : 2 + 255 / std::max(want[3], 1);
                const int colourOff = std::max(
                    {std::abs(qRed(got) - want[0]), std::abs(qGreen(got) - want[1]), std::abs(qBlue(got) - want[2])});
                if ((colourOff > slack || std::abs(qAlpha(got) - want[3]) > 1) && ++wrong <= 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for " << want[0] << " "
                                  << want[1] << " " << want[2] << " " << want[3];
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The CPU time of the decoders that have ended so far, in milliseconds.
double endedDecodersCpuMillis()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A PNG whose image data inflates to a gigabyte past its last row (a
// megabyte on the wire) costs its decoder no more than an ordinary picture
// of its size: the decoder reads no further than its rows. Each is decoded
// by a decoder of its own, started and ended for it, at a face's size and whole.
TEST(PictureDecoders, ImageDataPastAPicturesRowsIsNotInflated)
{
    const LimitsFor farAbove(kFarAbove);
    const QSize size(512, 512);
    const std::string ordinary = pics::ordinaryPng(size);
    const std::string crafted = pics::pngOfImageDataPastItsRows(size.width(), 1ULL << 30);
    ASSERT_FALSE(pictureBytesExceed(crafted.data(), crafted.size(), kFacePictureBound));
    auto cost = [](const std::string& bytes, const QSize& drawn) {
        endDecodersAndTellPeak();
        const double before = endedDecodersCpuMillis();
        const BoundedPicture read =
            decodeBoundedPictureBytes(bytes.data(), bytes.size(), kFacePictureBound, drawn, Qt::IgnoreAspectRatio);
        endDecodersAndTellPeak();
        EXPECT_FALSE(read.image.isNull()) << int(read.refusal);
        return endedDecodersCpuMillis() - before;
    };
    for (const QSize drawn : {QSize(36, 36), QSize()}) {
        const double ordinaryMillis = cost(ordinary, drawn);
        const double craftedMillis = cost(crafted, drawn);
        std::printf("[ figures  ] drawn %dx%d: ordinary %.0f ms, crafted %.0f ms of CPU\n", drawn.width(),
                    drawn.height(), ordinaryMillis, craftedMillis);
        EXPECT_LE(craftedMillis, 8 * ordinaryMillis);
    }
}

// A decode that cannot have the memory it needs is refused for its cost,
// not as unreadable: a progressive JPEG holds its coefficients whole at any
// size drawn. A large PNG that does not fit whole is read smaller instead.
TEST(PictureDecoders, ADecodeThatCannotHaveItsMemoryIsRefusedForItsCost)
{
    const LimitsFor small({60000, 60000, 8LL << 20, 100});
    const QSize size(2000, 1500);
    const std::string progressive = pics::ordinaryJpeg(size, true);
    for (const QSize drawn : {QSize(400, 300), QSize()}) {
        const BoundedPicture read =
            decodeBoundedPictureBytes(progressive.data(), progressive.size(), kChatPictureBound, drawn);
        EXPECT_TRUE(read.image.isNull());
        EXPECT_EQ(int(read.refusal), int(PictureRefusal::OverBudget)) << drawn.width();
    }
    const std::string png = pics::ordinaryPng(size);
    const BoundedPicture read = decodeBoundedPictureBytes(png.data(), png.size(), kChatPictureBound);
    ASSERT_FALSE(read.image.isNull()) << int(read.refusal);
    EXPECT_LT(read.image.width(), size.width());
    EXPECT_EQ(read.image.size(), size.scaled(read.image.size(), Qt::KeepAspectRatio));
}

// A WebP as phones send it, written by libwebp through Qt's WebP plugin: a
// lossy photo, a lossless one of fine grain (its file about as large as its
// pixels, which its decoder holds whole beside them) and one with alpha.
// Each is decoded whole and at the sizes drawn, its decoder within the
// decoders' memory.
TEST(PictureDecoders, WebPFromARealEncoderIsDecodedWholeAndDrawn)
{
    const LimitsFor farAbove(kFarAbove);
    QImage translucent = pics::ordinaryImage(QSize(640, 480)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xFFFFFF) | (uint32_t(255 - x / 4) << 24));
    const struct {
        const char* name;
        QImage picture;
        int quality;
        int tolerance;  // the most a pixel's channels may differ, summed
    } rows[] = {
        {"lossy photo", pics::ordinaryImage(QSize(4000, 3000)), 90, 24},
        {"lossless fine grain", pics::noisePicture(2000, 1500), 100, 0},
        {"lossy with alpha", translucent, 90, 32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = pics::webpOf(row.picture, row.quality);
        ASSERT_FALSE(bytes.empty()) << "Qt's WebP plugin (Debian's qt5-image-formats-plugins) writes no WebP";
        const PictureHeader header = readPictureHeader(bytes.data(), bytes.size());
        EXPECT_EQ(header.format, pictureformat::Webp);
        ASSERT_EQ(header.size, row.picture.size());
        const BoundedPicture whole = decodeBoundedPictureBytes(bytes.data(), bytes.size(), kChatPictureBound);
        const long long peak = endDecodersAndTellPeak();
        std::printf("[ figures  ] %s WebP %dx%d (%zu bytes): whole %s, decoder %lld MB\n", row.name,
                    row.picture.width(), row.picture.height(), bytes.size(),
                    whole.image.isNull() ? "refused" : "decoded", peak >> 20);
        ASSERT_EQ(whole.image.size(), row.picture.size()) << int(whole.refusal);
        EXPECT_LE(peak, kMostBytes);
        EXPECT_EQ(whole.image.hasAlphaChannel(), row.picture.hasAlphaChannel());
        const QSize size = row.picture.size();
        for (const QPoint at : {QPoint(8, 8), QPoint(size.width() / 2 + 8, size.height() / 3 + 8),
                                QPoint(size.width() - 8, size.height() - 8)}) {
            const QRgb got = whole.image.pixel(at);
            const QRgb want = row.picture.pixel(at);
            EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                          std::abs(qBlue(got) - qBlue(want)) + std::abs(qAlpha(got) - qAlpha(want)),
                      row.tolerance)
                << at.x() << "," << at.y();
        }
        if (row.tolerance == 0) {
            EXPECT_EQ(whole.image.convertToFormat(QImage::Format_RGB32), row.picture);
        }
        EXPECT_EQ(readBoundedPictureBytes(bytes.data(), bytes.size(), kChatPictureBound, QSize(400, 300)).size(),
                  size.scaled(QSize(400, 300), Qt::KeepAspectRatio));
        EXPECT_EQ(
            readBoundedPictureBytes(bytes.data(), bytes.size(), kChatPictureBound, QSize(36, 36), Qt::IgnoreAspectRatio)
                .size(),
            QSize(36, 36));
    }
}

// A picture larger than the bound is refused from its header.
TEST(PictureDecoders, APictureLargerThanTheBoundIsRefusedFromItsHeader)
{
    const std::string bomb = pics::jpegPicture(pics::kBombSide, pics::kBombSide);
    const BoundedPicture refused = decodeBoundedPictureBytes(bomb.data(), bomb.size(), kChatPictureBound);
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_EQ(refused.refusal, PictureRefusal::TooLarge);
    EXPECT_EQ(refused.announced, QSize(pics::kBombSide, pics::kBombSide));
}

// The decoders that read a picture's bytes as they come over the socket,
// a piece at a time, make of a large one exactly what Qt makes of it at
// once, from bytes and from a file, whole and at the size drawn; its pixels,
// handed over in pages of their own, rows padded where a grey row is not a
// whole number of words, stay whole in a copy once the first is gone.
TEST(PictureDecoders, LargePicturesDecodedAsTheirBytesComeAreExact)
{
    pics::TempDir dir;
    const struct {
        const char* name;
        const char* format;
        QImage picture;
    } rows[] = {
        {"png", "png", pics::noisePicture(2000, 1500)},
        {"jpeg", "jpeg", pics::noisePicture(2000, 1500)},
        {"grey png of an odd width", "png", pics::noisePicture(1001, 750).convertToFormat(QImage::Format_Grayscale8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QString::fromStdString(dir.path() + "/" + row.name + "." + row.format);
        ASSERT_TRUE(row.picture.save(path, row.format, 90));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_GT(bytes.size(), 512 * 1024);
        const QImage want = QImage::fromData(bytes, row.format).convertToFormat(QImage::Format_RGB32);
        QImage fromBytes = readBoundedPictureBytes(bytes.constData(), size_t(bytes.size()), kChatPictureBound);
        EXPECT_EQ(fromBytes.convertToFormat(QImage::Format_RGB32), want);
        QImage copy = fromBytes;
        fromBytes = QImage();
        EXPECT_EQ(copy.convertToFormat(QImage::Format_RGB32), want);
        EXPECT_EQ(readBoundedPicture(path, kChatPictureBound).convertToFormat(QImage::Format_RGB32), want);
        EXPECT_EQ(readBoundedPicture(path, kChatPictureBound, QSize(400, 300)).size(),
                  row.picture.size().scaled(QSize(400, 300), Qt::KeepAspectRatio));
    }
}

// What a decode freed, a decoder keeps for the next only up to a little:
// after pictures of tens of megabytes it holds about what it held before.
TEST(PictureDecoders, ADecoderKeepsLittleOfWhatItsDecodesFreed)
{
    const LimitsFor farAbove(kFarAbove);
    const std::string face = pics::ordinaryPng(QSize(64, 64));
    const std::string large = pics::ordinaryPng(QSize(3000, 2000));
    ASSERT_FALSE(readBoundedPictureBytes(face.data(), face.size(), kChatPictureBound).isNull());
    const long long before = nextDecoderResidentBytes();
    ASSERT_GT(before, 0);
    // Decodes one after another go to the decoder idle last: the same one.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(readBoundedPictureBytes(large.data(), large.size(), kChatPictureBound).size(), QSize(3000, 2000));
    ASSERT_FALSE(readBoundedPictureBytes(face.data(), face.size(), kChatPictureBound).isNull());
    EXPECT_LT(nextDecoderResidentBytes() - before, 16LL << 20);
}

// A decoder that spins, takes memory without end, or decodes an honest
// picture past a small allowance is ended and the picture refused for its
// cost; the next picture is decoded by a decoder started anew.
TEST(PictureDecoders, ADecoderPastItsLimitsIsEndedAndTheNextDecodes)
{
    constexpr long long kMemory = 64LL << 20;
    const LimitsFor small({200, 60000, kMemory});
    const std::string face = pics::ordinaryPng(QSize(300, 200));
    const std::string large = pics::pngPicture(7071, 7071);
    const struct {
        const char* name;
        picturewire::Misbehaviour misbehaviour;
        const std::string& bytes;
        double cpuScale;
    } rows[] = {
        {"spins", picturewire::Spins, face, 1},
        {"grows", picturewire::Grows, face, 1},
        {"decodes a large picture past its time", picturewire::Behaves, large, 1e-6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setPictureDecodeLimits({row.cpuScale < 1 ? 5 : 200, 60000, kMemory, row.cpuScale});
        const int ended = decodersEnded();
        misbehaveAtNextDecode(row.misbehaviour);
        const BoundedPicture overran =
            decodeBoundedPictureBytes(row.bytes.data(), row.bytes.size(), kChatPictureBound, QSize(36, 36));
        EXPECT_TRUE(overran.image.isNull());
        EXPECT_EQ(overran.refusal, PictureRefusal::OverBudget);
        EXPECT_EQ(decodersEnded(), ended + 1);
        // Its memory stopped at the limit, besides what the program holds once started.
        EXPECT_LE(lastEndedDecoderPeakBytes(), kMemory + (48LL << 20));
        // The next one under limits far above what it needs.
        setPictureDecodeLimits(kFarAbove);
        EXPECT_EQ(readBoundedPictureBytes(face.data(), face.size(), kChatPictureBound, QSize(36, 36)).size(),
                  QSize(36, 24));
    }
}

// A decoder that makes no progress (hangs, or is stopped from outside), dies
// mid-decode or dies while idle costs its picture nothing: the decoder is
// replaced and the picture decoded by the new one.
TEST(PictureDecoders, ADecoderThatStopsOrDiesIsReplacedAndThePictureDecoded)
{
    // A decoder goes without CPU time for two seconds at most before it
    // counts as stopped: a healthy one waiting for the CPU gets some long
    // before, and a picture is taken by three decoders before it is not now.
    const LimitsFor quickToGiveUp({60000, 2000, 256LL << 20, 100});
    const std::string face = pics::ordinaryPng(QSize(300, 200));
    const struct {
        const char* name;
        picturewire::Misbehaviour misbehaviour;
    } rows[] = {
        {"hangs", picturewire::Hangs},
        {"is stopped", picturewire::Stops},
        {"dies mid-decode", picturewire::Dies},
        {"dies while idle", picturewire::DiesWhenIdle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int lost = decodersLost();
        const int ended = decodersEnded();
        misbehaveAtNextDecode(row.misbehaviour);
        const BoundedPicture first =
            decodeBoundedPictureBytes(face.data(), face.size(), kFacePictureBound, QSize(36, 36));
        EXPECT_EQ(first.refusal, PictureRefusal::None);
        EXPECT_EQ(first.image.size(), QSize(36, 24));
        const BoundedPicture next =
            decodeBoundedPictureBytes(face.data(), face.size(), kFacePictureBound, QSize(36, 36));
        EXPECT_EQ(next.refusal, PictureRefusal::None);
        EXPECT_EQ(next.image.size(), QSize(36, 24));
        EXPECT_EQ(decodersLost(), lost + 1);
        EXPECT_EQ(decodersEnded(), ended);
    }
}

// Decodes that wait for their share of the decoders' memory wait; none is
// refused for it. Each face here takes the whole budget, so they go one at
// a time.
TEST(PictureDecoders, DecodesWaitForTheirShareOfMemory)
{
    const LimitsFor oneAtATime({60000, 60000, 64LL << 20, 100});
    const std::string face = pics::ordinaryPng(QSize(200, 200));
    std::vector<std::thread> threads;
    std::vector<int> decoded(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i)
                decoded[size_t(t)] +=
                    readBoundedPictureBytes(face.data(), face.size(), kFacePictureBound, QSize(36, 36)).isNull() ? 0
                                                                                                                 : 1;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int count : decoded)
        EXPECT_EQ(count, 4);
}

// A picture's bytes that stop coming after the first piece until `held` is
// released, or that release it as they are first read.
class PieceByPiece : public QBuffer {
public:
    enum Role { HeldAfterFirstPiece, ReleasesWhenRead };
    PieceByPiece(const QByteArray& bytes, pics::HeldAnswer& held, Role role) : held(held), role(role)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }
    std::atomic<bool> read{false};

protected:
    qint64 readData(char* data, qint64 most) override
    {
        if (role == HeldAfterFirstPiece && pos() > 0 && !read.exchange(true))
            held.hold();
        if (role == ReleasesWhenRead && !read.exchange(true))
            held.release();
        return QBuffer::readData(data, most);
    }

private:
    pics::HeldAnswer& held;
    const Role role;
};

// A large PNG decoded on a thread of its own, its bytes stopping after their
// first piece until it is finished: meanwhile it holds a decoder and its
// share of the decoders' memory.
class LargePictureUnderWay {
public:
    static QByteArray bytes()
    {
        QByteArray large = QByteArray::fromStdString(pics::ordinaryPng(QSize(1024, 768)));
        large.append(QByteArray(1 << 20, '\0'));
        return large;
    }
    static PictureDecodeOrder order()
    {
        PictureDecodeOrder large;
        large.format = pictureformat::Png;
        large.announced = QSize(1024, 768);
        return large;
    }

    LargePictureUnderWay() : file(bytes(), held, PieceByPiece::HeldAfterFirstPiece)
    {
        decoding = std::thread([this] { result = decodeFileInDecoder(order(), file); });
    }
    ~LargePictureUnderWay() { finish(); }

    // Whether its decoder has taken its first piece and waits for the rest.
    bool waitUnderWay() { return held.waitArrived(); }
    // Its result, once the rest of its bytes came.
    const DecoderResult& finish()
    {
        if (decoding.joinable()) {
            held.release();
            decoding.join();
        }
        return result;
    }

private:
    pics::HeldAnswer held;
    PieceByPiece file;
    DecoderResult result;
    std::thread decoding;
};

// A PNG or JPEG is decoded as its bytes come: its decode reserves what its
// decoder holds (its pixels and a window of its bytes), not its file. Two
// small pictures in files whose bytes would each take more than half the
// decoders' memory decode side by side: the second is read while the first
// holds its decoder, its bytes kept back.
TEST(PictureDecoders, PicturesDecodedAsTheirBytesComeReserveWhatTheyHold)
{
    constexpr long long kBudget = 130LL << 20;
    const LimitsFor budget({60000, 60000, kBudget, 100});
    const struct {
        const char* name;
        pictureformat::Format format;
        std::string bytes;
    } rows[] = {
        {"png", pictureformat::Png, pics::ordinaryPng(QSize(64, 48))},
        {"jpeg", pictureformat::Jpeg, pics::ordinaryJpeg(QSize(64, 48))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // What follows the picture's end is read and let go by its decoder.
        QByteArray bytes = QByteArray::fromStdString(row.bytes);
        bytes.append(QByteArray(int(kBudget / 4), '\0'));
        PictureDecodeOrder order;
        order.format = row.format;
        order.announced = QSize(64, 48);
        order.wanted = QSize(32, 24);
        pics::HeldAnswer held;
        PieceByPiece first(bytes, held, PieceByPiece::HeldAfterFirstPiece);
        PieceByPiece second(bytes, held, PieceByPiece::ReleasesWhenRead);
        DecoderResult firstResult;
        DecoderResult secondResult;
        std::thread firstDecode([&] { firstResult = decodeFileInDecoder(order, first); });
        ASSERT_TRUE(held.waitArrived());
        std::thread secondDecode([&] { secondResult = decodeFileInDecoder(order, second); });
        secondDecode.join();
        // Had the second waited for memory until it was "not now", the first goes on now.
        const bool readWhileHeld = second.read;
        held.release();
        firstDecode.join();
        EXPECT_TRUE(readWhileHeld);
        EXPECT_EQ(int(secondResult.verdict), int(DecoderVerdict::Decoded));
        EXPECT_EQ(int(firstResult.verdict), int(DecoderVerdict::Decoded));
        EXPECT_EQ(firstResult.image.size(), QSize(32, 24));
        EXPECT_EQ(secondResult.image.size(), QSize(32, 24));
    }
}

// A picture drawn smaller reserves what its decode holds at that size: a
// PNG of one pass read a row at a time holds a few of its rows, not its
// pixels, so two decode side by side where their pixels would not fit.
TEST(PictureDecoders, APngDrawnSmallerReservesItsRowsNotItsPixels)
{
    constexpr long long kBudget = 130LL << 20;
    const LimitsFor budget({60000, 60000, kBudget, 100});
    const QSize size(6000, 4000);
    // What follows the picture's end is read and let go by its decoder.
    QByteArray bytes = QByteArray::fromStdString(pics::ordinaryPng(size));
    bytes.append(QByteArray(1 << 20, '\0'));
    PictureDecodeOrder order =
        pictureDecodeOrder(readPictureHeader(bytes.data(), size_t(bytes.size())), QSize(400, 300), Qt::KeepAspectRatio);
    ASSERT_TRUE(order.scaleWhileDecoding);
    // Two read whole, holding their pixels, would not fit.
    PictureDecodeOrder whole = order;
    whole.wanted = QSize();
    whole.scaleWhileDecoding = false;
    ASSERT_GT(2 * decodeMemoryAllowanceBytes(whole, size_t(bytes.size())), kBudget);
    pics::HeldAnswer held;
    PieceByPiece first(bytes, held, PieceByPiece::HeldAfterFirstPiece);
    PieceByPiece second(bytes, held, PieceByPiece::ReleasesWhenRead);
    DecoderResult firstResult;
    std::thread firstDecode([&] { firstResult = decodeFileInDecoder(order, first); });
    ASSERT_TRUE(held.waitArrived());
    const DecoderResult secondResult = decodeFileInDecoder(order, second);
    const bool readWhileHeld = second.read;
    held.release();
    firstDecode.join();
    EXPECT_TRUE(readWhileHeld);
    EXPECT_EQ(secondResult.image.size(), QSize(400, 266));
    EXPECT_EQ(firstResult.image.size(), QSize(400, 266));
    EXPECT_LT(endDecodersAndTellPeak(), 64LL << 20);
}

// The pictures decoded as one batch, drawn within 36 x 36.
std::vector<DecoderResult> decodeBatch(const std::vector<const std::string*>& pictures)
{
    std::vector<std::unique_ptr<QBuffer>> buffers;
    std::vector<QIODevice*> files;
    std::vector<PictureDecodeOrder> orders;
    for (const std::string* bytes : pictures) {
        buffers.push_back(std::make_unique<QBuffer>());
        buffers.back()->setData(bytes->data(), int(bytes->size()));
        buffers.back()->open(QIODevice::ReadOnly);
        files.push_back(buffers.back().get());
        orders.push_back(
            pictureDecodeOrder(readPictureHeader(bytes->data(), bytes->size()), QSize(36, 36), Qt::KeepAspectRatio));
    }
    return decodeSmallFilesInDecoder(orders, files);
}

// Faces go to a decoder as a batch, each with its own verdict: a picture
// its decoder failed on (over its own allowance, unreadable, or the decoder
// died under it) costs the others nothing, and those after it are decoded
// by the next decoder.
TEST(PictureDecoders, EachPictureOfABatchHasItsOwnVerdict)
{
    // A face's decode takes a few milliseconds of the 100 each may; the
    // large picture's, hundreds.
    const LimitsFor tight({100, 60000, 256LL << 20, 1e-6});
    const std::string face = pics::ordinaryPng(QSize(300, 200));
    const std::string large = pics::pngPicture(7071, 7071);
    const std::string unreadable = face.substr(0, 33) + std::string(4000, '\x55');
    using V = DecoderVerdict;
    const struct {
        const char* name;
        picturewire::Misbehaviour first;
        std::vector<const std::string*> pictures;
        std::vector<DecoderVerdict> verdicts;
        int ended;
        int lost;
    } rows[] = {
        {"one past its time in the middle",
         picturewire::Behaves,
         {&face, &large, &face, &face},
         {V::Decoded, V::Overran, V::Decoded, V::Decoded},
         1,
         0},
        {"one unreadable in the middle",
         picturewire::Behaves,
         {&face, &unreadable, &face},
         {V::Decoded, V::Refused, V::Decoded},
         0,
         0},
        {"the decoder dies on the first",
         picturewire::Dies,
         {&face, &face, &face},
         {V::Decoded, V::Decoded, V::Decoded},
         0,
         1},
        {"the first takes memory without end",
         picturewire::Grows,
         {&face, &face, &face},
         {V::Overran, V::Decoded, V::Decoded},
         1,
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int ended = decodersEnded();
        const int lost = decodersLost();
        misbehaveAtNextDecode(row.first);
        const std::vector<DecoderResult> results = decodeBatch(row.pictures);
        ASSERT_EQ(results.size(), row.verdicts.size());
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(int(results[i].verdict), int(row.verdicts[i])) << "picture " << i;
            EXPECT_EQ(results[i].image.size(), row.verdicts[i] == V::Decoded ? QSize(36, 24) : QSize(0, 0))
                << "picture " << i;
        }
        EXPECT_EQ(decodersEnded(), ended + row.ended);
        EXPECT_EQ(decodersLost(), lost + row.lost);
    }
}

// A file that ends before the length it stated, as one cut short on disk
// while its face was on its way.
class CutShort : public QBuffer {
public:
    explicit CutShort(const std::string& bytes)
    {
        setData(bytes.data(), int(bytes.size() / 2));
        stated = qint64(bytes.size());
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return stated; }

private:
    qint64 stated = 0;
};

// A face whose file ends early is refused, and costs the faces before it
// and after it in the batch nothing: the decoder that waits for the rest of
// its bytes answered those before it first, and is not counted as lost.
TEST(PictureDecoders, AFileCutShortInABatchCostsTheOthersNothing)
{
    // A decoder that went two seconds without answering would count as lost.
    const LimitsFor quickToGiveUp({60000, 2000, 256LL << 20, 100});
    const std::string face = pics::ordinaryPng(QSize(300, 200));
    std::vector<std::unique_ptr<QBuffer>> buffers;
    for (int i = 0; i < 4; ++i) {
        buffers.push_back(i == 2 ? std::make_unique<CutShort>(face) : std::make_unique<QBuffer>());
        if (i != 2) {
            buffers.back()->setData(face.data(), int(face.size()));
            buffers.back()->open(QIODevice::ReadOnly);
        }
    }
    std::vector<QIODevice*> files;
    for (const auto& buffer : buffers)
        files.push_back(buffer.get());
    const PictureDecodeOrder order =
        pictureDecodeOrder(readPictureHeader(face.data(), face.size()), QSize(36, 36), Qt::KeepAspectRatio);
    const int lost = decodersLost();
    const std::vector<DecoderResult> results =
        decodeSmallFilesInDecoder(std::vector<PictureDecodeOrder>(4, order), files);
    ASSERT_EQ(results.size(), 4u);
    for (size_t i = 0; i < results.size(); ++i) {
        const bool cut = i == 2;
        EXPECT_EQ(int(results[i].verdict), int(cut ? DecoderVerdict::Refused : DecoderVerdict::Decoded))
            << "face " << i;
        EXPECT_EQ(results[i].image.size(), cut ? QSize(0, 0) : QSize(36, 24)) << "face " << i;
    }
    EXPECT_EQ(decodersLost(), lost);
}

// The faces of a batch share pages of their own: faces kept stay as they
// came while later batches take the pages of faces let go, with a face the
// decoder refused in the middle of each batch.
TEST(PictureDecoders, FacesKeptStayAsTheyCameWhileLaterBatchesTakeFreedPages)
{
    const LimitsFor farAbove(kFarAbove);
    const auto colourOf = [](int i) { return qRgb(i * 9 % 256, 255 - i * 7 % 256, i * 31 % 256); };
    std::vector<std::string> faces;
    for (int i = 0; i < 24; ++i) {
        QImage face(300, 200, QImage::Format_RGB32);
        face.fill(colourOf(i));
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        face.save(&bytes, "PNG");
        faces.push_back(bytes.data().toStdString());
    }
    const std::string unreadable = faces.front().substr(0, 33) + std::string(4000, '\x55');
    const auto batch = [&](int first) {
        std::vector<const std::string*> pictures;
        for (int i = first; i < first + 8; ++i)
            pictures.push_back(i == first + 4 ? &unreadable : &faces[size_t(i)]);
        return decodeBatch(pictures);
    };
    const auto expect = [&](const std::vector<DecoderResult>& results, int first) {
        ASSERT_EQ(results.size(), 8u);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE("face " + std::to_string(first + k));
            if (k == 4) {
                EXPECT_TRUE(results[size_t(k)].image.isNull());
                continue;
            }
            const QImage& image = results[size_t(k)].image;
            ASSERT_EQ(image.size(), QSize(36, 24));
            EXPECT_EQ(image.pixel(0, 0) & 0xffffff, colourOf(first + k) & 0xffffff);
            EXPECT_EQ(image.pixel(35, 23) & 0xffffff, colourOf(first + k) & 0xffffff);
        }
    };
    std::vector<DecoderResult> first = batch(0);
    const std::vector<DecoderResult> second = batch(8);
    expect(first, 0);
    first.clear();
    const std::vector<DecoderResult> third = batch(16);
    const std::vector<DecoderResult> fourth = batch(0);
    expect(second, 8);
    expect(third, 16);
    expect(fourth, 0);
}

// A decoder that says more than its batch asked keeps its answers to the
// batch, and is ended: the next batch goes to a decoder started for it.
TEST(PictureDecoders, ADecoderThatSaysMoreThanItWasAskedIsNotAskedAgain)
{
    // No decoder of earlier cases is left idle.
    const LimitsFor farAbove(kFarAbove);
    const std::string face = pics::ordinaryPng(QSize(300, 200));
    const std::vector<const std::string*> faces{&face, &face, &face};
    misbehaveAtNextDecode(picturewire::SaysMore);
    for (const DecoderResult& result : decodeBatch(faces)) {
        EXPECT_EQ(int(result.verdict), int(DecoderVerdict::Decoded));
        EXPECT_EQ(result.image.size(), QSize(36, 24));
    }
    const int started = decodersStarted();
    const int lost = decodersLost();
    for (const DecoderResult& result : decodeBatch(faces))
        EXPECT_EQ(result.image.size(), QSize(36, 24));
    EXPECT_EQ(decodersStarted(), started + 1);
    // Ended for what it said, not found saying it when next taken.
    EXPECT_EQ(decodersLost(), lost);
}

// Many faces asked at once from several threads, as the lists ask them at
// sign-in: each is decoded, by no more than the two decoders faces keep busy.
TEST(PictureDecoders, FacesAskedTogetherKeepToFewDecoders)
{
    const LimitsFor farAbove(kFarAbove);
    // Decoders of earlier cases end first, so every decoder counted is started here.
    setPictureDecodeLimits(kFarAbove);
    TempDir dir;
    std::vector<PictureAsk> asks;
    for (int i = 0; i < 24; ++i) {
        const std::string path = dir.file("face" + std::to_string(i) + ".png");
        const std::string bytes = pics::ordinaryPng(QSize(100 + i, 100));
        ASSERT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
        asks.push_back({QString::fromStdString(path), kFacePictureBound, QSize(36, 36), Qt::IgnoreAspectRatio});
    }
    const int startedBefore = decodersStarted();
    std::vector<std::thread> threads;
    std::vector<int> decoded(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (const BoundedPicture& face : decodeBoundedPictures(asks))
                decoded[size_t(t)] += face.image.size() == QSize(36, 36) ? 1 : 0;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int count : decoded)
        EXPECT_EQ(count, 24);
    EXPECT_GE(decodersStarted() - startedBefore, 1);
    EXPECT_LE(decodersStarted() - startedBefore, 2);
}

// Faces asked while a large picture holds a decoder start one beside it
// instead of waiting for it: here the large picture's bytes stop coming until
// the faces are in.
TEST(PictureDecoders, FacesDoNotWaitForALargePictureUnderWay)
{
    const LimitsFor farAbove(kFarAbove);
    LargePictureUnderWay large;
    ASSERT_TRUE(large.waitUnderWay());
    const std::string face = pics::ordinaryPng(QSize(100, 100));
    std::vector<std::unique_ptr<QBuffer>> buffers;
    std::vector<QIODevice*> files;
    std::vector<PictureDecodeOrder> orders;
    for (int i = 0; i < 4; ++i) {
        buffers.push_back(std::make_unique<QBuffer>());
        buffers.back()->setData(face.data(), int(face.size()));
        ASSERT_TRUE(buffers.back()->open(QIODevice::ReadOnly));
        files.push_back(buffers.back().get());
        orders.push_back(
            pictureDecodeOrder(readPictureHeader(face.data(), face.size()), QSize(36, 36), Qt::IgnoreAspectRatio));
    }
    const std::vector<DecoderResult> faces = decodeSmallFilesInDecoder(orders, files);
    const DecoderResult& largeResult = large.finish();
    for (const DecoderResult& result : faces) {
        EXPECT_EQ(int(result.verdict), int(DecoderVerdict::Decoded));
        EXPECT_EQ(result.image.size(), QSize(36, 36));
    }
    EXPECT_EQ(int(largeResult.verdict), int(DecoderVerdict::Decoded));
    EXPECT_EQ(largeResult.image.size(), QSize(1024, 768));
}

// A picture's bytes that note a count (of decoders ended, of measurements)
// as they are sent to a decoder: when first sent, and when last sent. A
// batch sends all it can ahead, and sends again to the next decoder what
// its last did not answer, so the last send is to the decoder that answered.
class NotesWhenSent : public QBuffer {
public:
    NotesWhenSent(const std::string& bytes, std::function<int()> count) : count(std::move(count))
    {
        setData(bytes.data(), int(bytes.size()));
        open(QIODevice::ReadOnly);
    }
    int whenFirstSent = -1;
    int whenLastSent = -1;

protected:
    qint64 readData(char* data, qint64 most) override
    {
        whenLastSent = count();
        if (whenFirstSent < 0)
            whenFirstSent = whenLastSent;
        return QBuffer::readData(data, most);
    }

private:
    std::function<int()> count;
};

// An ordinary face asked after faces that each end their decoder for what
// they cost waits for at most one of them: costlier ones come after it, and
// after cheaper ones alike the next decoder takes the batch from its other end.
TEST(PictureDecoders, AFaceAskedAfterCostlyFacesWaitsForOneAtMost)
{
    // 4 MB of empty deflate blocks ahead of each one's rows, against 100 ms
    // of CPU time; a GIF of 78 bytes whose hidden 4096 x 33,281 frame does
    // not fit the decoders' memory.
    const LimitsFor tight({100, 60000, 256LL << 20, 0.001});
    const struct {
        const char* name;
        std::string costly;
        int endsWaitedFor;
    } rows[] = {
        {"costlier than the face", pics::pngPaddedWithEmptyDeflateBlocks(64, 4u << 20), 0},
        {"cheaper than the face", pics::gifWithHiddenTallFrame(), 1},
    };
    const std::string face = pics::ordinaryJpeg(QSize(100, 100));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<QBuffer>> buffers;
        std::vector<QIODevice*> files;
        std::vector<PictureDecodeOrder> orders;
        for (int i = 0; i < 6; ++i)
            buffers.push_back(std::make_unique<NotesWhenSent>(row.costly, decodersEnded));
        buffers.push_back(std::make_unique<NotesWhenSent>(face, decodersEnded));
        for (const auto& buffer : buffers) {
            files.push_back(buffer.get());
            const QByteArray& bytes = buffer->data();
            orders.push_back(pictureDecodeOrder(readPictureHeader(bytes.data(), size_t(bytes.size())), QSize(36, 36),
                                                Qt::IgnoreAspectRatio));
        }
        const int endedBefore = decodersEnded();
        const int handedBefore = batchesHandedOn();
        const std::vector<DecoderResult> results = decodeSmallFilesInDecoder(orders, files);
        // While its decoder is long on one, those behind it go to another,
        // where the face may wait for one more; the one it left goes on
        // beside, and its end is counted here too. How often a batch is
        // handed on follows how busy the machine is.
        EXPECT_LE(static_cast<NotesWhenSent*>(buffers.back().get())->whenLastSent,
                  endedBefore + row.endsWaitedFor + (batchesHandedOn() - handedBefore));
        EXPECT_EQ(int(results.back().verdict), int(DecoderVerdict::Decoded));
        EXPECT_EQ(results.back().image.size(), QSize(36, 36));
        for (size_t i = 0; i + 1 < results.size(); ++i)
            EXPECT_EQ(int(results[i].verdict), int(DecoderVerdict::Overran)) << i;
        EXPECT_EQ(decodersEnded(), endedBefore + 6);
    }
}

// A face asked with faces its decoder is long on is answered before the
// costly one under way is done: the faces behind it go to another decoder,
// and nothing is decoded twice. The costly one here spins until its
// allowance of seconds ends its decoder.
TEST(PictureDecoders, AFaceIsAnsweredBeforeACostlyFaceUnderWayAheadOfIt)
{
    const LimitsFor seconds({4000, 60000, 256LL << 20, 1});
    const std::string costly = pics::ordinaryJpeg(QSize(8, 8));
    const std::string face = pics::ordinaryPng(QSize(100, 100));
    std::vector<std::unique_ptr<QBuffer>> buffers;
    std::vector<QIODevice*> files;
    std::vector<PictureDecodeOrder> orders;
    // The costly one goes first, the cheapest by its bytes; the face second.
    for (const std::string* bytes : {&face, &costly, &face}) {
        buffers.push_back(std::make_unique<NotesWhenSent>(*bytes, decodersEnded));
        files.push_back(buffers.back().get());
        orders.push_back(
            pictureDecodeOrder(readPictureHeader(bytes->data(), bytes->size()), QSize(36, 36), Qt::IgnoreAspectRatio));
    }
    misbehaveAtNextDecode(picturewire::Spins);
    const int endedBefore = decodersEnded();
    std::vector<size_t> told;
    std::vector<DecoderResult> results(orders.size());
    decodeSmallFilesInDecoder(orders, files, [&](std::vector<std::pair<size_t, DecoderResult>> answered) {
        for (auto& [i, result] : answered) {
            told.push_back(i);
            results[i] = std::move(result);
        }
    });
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told.back(), 1u);
    EXPECT_EQ(int(results[1].verdict), int(DecoderVerdict::Overran));
    for (const size_t i : {0u, 2u}) {
        EXPECT_EQ(results[i].image.size(), QSize(36, 36)) << i;
        // Sent once, before the costly one ended its decoder.
        EXPECT_EQ(static_cast<NotesWhenSent*>(buffers[i].get())->whenLastSent, endedBefore) << i;
    }
    EXPECT_EQ(decodersEnded(), endedBefore + 1);
}

// A batch's cheapest face, its decoder's first answer, is told at once, not
// with the faces after it, however little each of those costs: none is long
// enough on its decoder to be looked at.
TEST(PictureDecoders, TheFirstFaceABatchsDecoderAnswersIsToldAtOnce)
{
    // Allowances far above what they cost: nothing is handed on.
    const LimitsFor farAbove({60000, 60000, 256LL << 20, 100});
    const std::string larger = pics::ordinaryPng(QSize(512, 512));
    const std::string face = pics::ordinaryPng(QSize(100, 100));
    std::vector<std::unique_ptr<QBuffer>> buffers;
    std::vector<QIODevice*> files;
    std::vector<PictureDecodeOrder> orders;
    // The face last, the cheapest by its size.
    std::vector<const std::string*> batch(12, &larger);
    batch.push_back(&face);
    for (const std::string* bytes : batch) {
        buffers.push_back(std::make_unique<QBuffer>());
        buffers.back()->setData(bytes->data(), int(bytes->size()));
        ASSERT_TRUE(buffers.back()->open(QIODevice::ReadOnly));
        files.push_back(buffers.back().get());
        orders.push_back(
            pictureDecodeOrder(readPictureHeader(bytes->data(), bytes->size()), QSize(36, 36), Qt::IgnoreAspectRatio));
    }
    std::vector<std::vector<size_t>> told;
    std::vector<DecoderResult> results(orders.size());
    decodeSmallFilesInDecoder(orders, files, [&](std::vector<std::pair<size_t, DecoderResult>> answered) {
        told.emplace_back();
        for (auto& [i, result] : answered) {
            told.back().push_back(i);
            results[i] = std::move(result);
        }
    });
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::vector<size_t>{batch.size() - 1});
    size_t count = 0;
    for (const auto& call : told)
        count += call.size();
    EXPECT_EQ(count, batch.size());
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].image.size(), QSize(36, 36)) << i;
}

// A face the other decoder answered is told while that decoder is long on
// another face, after the batch's own decoder is done: what was handed on
// is told as it settles, not once the last of it has. Both costly ones spin
// until their allowances end their decoders, the other decoder's by its
// bytes four times longer than the first's.
TEST(PictureDecoders, AHandedOnFaceIsToldWhileItsDecoderIsLongOnAnother)
{
    // Each allowance 16 ms of CPU time a kilobyte of the file, a second at least.
    const LimitsFor byBytes({1000, 60000, 256LL << 20, 1000});
    const std::string costly = pics::ordinaryJpeg(QSize(8, 8));
    const std::string laterCostly = costly + std::string(256 * 1024, '\0');
    const std::string face = pics::ordinaryPng(QSize(100, 100)) + std::string(320 * 1024, '\0');
    std::vector<std::unique_ptr<QBuffer>> buffers;
    std::vector<QIODevice*> files;
    std::vector<PictureDecodeOrder> orders;
    // The cheapest by their bytes: the first costly one, the later one, the face.
    for (const std::string* bytes : {&face, &laterCostly, &costly}) {
        buffers.push_back(std::make_unique<QBuffer>());
        buffers.back()->setData(bytes->data(), int(bytes->size()));
        ASSERT_TRUE(buffers.back()->open(QIODevice::ReadOnly));
        files.push_back(buffers.back().get());
        orders.push_back(
            pictureDecodeOrder(readPictureHeader(bytes->data(), bytes->size()), QSize(36, 36), Qt::IgnoreAspectRatio));
    }
    // The batch's decoder, and the first the rest of it is handed to.
    misbehaveAtNextDecode(picturewire::Spins, 2);
    const int endedBefore = decodersEnded();
    int endedWhenFaceTold = -1;
    std::vector<DecoderResult> results(orders.size());
    decodeSmallFilesInDecoder(orders, files, [&](std::vector<std::pair<size_t, DecoderResult>> answered) {
        for (auto& [i, result] : answered) {
            if (i == 0)
                endedWhenFaceTold = decodersEnded();
            results[i] = std::move(result);
        }
    });
    EXPECT_EQ(results[0].image.size(), QSize(36, 36));
    EXPECT_EQ(int(results[1].verdict), int(DecoderVerdict::Overran));
    EXPECT_EQ(int(results[2].verdict), int(DecoderVerdict::Overran));
    // Told once the first costly one had ended its decoder, before the later one ended its.
    EXPECT_EQ(endedWhenFaceTold, endedBefore + 1);
    EXPECT_EQ(decodersEnded(), endedBefore + 2);
}

// Faces asked together with larger ones that each end their decoder for
// what they cost: the small ones are decoded before any larger one is.
TEST(PictureDecoders, SmallFacesAskedWithCostlyLargerOnesAreDecodedFirst)
{
    const LimitsFor tight({100, 60000, 256LL << 20, 0.001});
    TempDir dir;
    const std::string costly = pics::png16Bit(2048, true);
    const std::string face = pics::ordinaryPng(QSize(64, 64));
    std::vector<PictureAsk> asks;
    for (int i = 0; i < 4; ++i) {
        const bool small = i == 3;
        const std::string path = dir.file("face" + std::to_string(i) + ".png");
        ASSERT_TRUE(writeFileBytes(path, small ? face.data() : costly.data(), small ? face.size() : costly.size()));
        asks.push_back({QString::fromStdString(path), kFacePictureBound, QSize(36, 36), Qt::IgnoreAspectRatio});
    }
    const int endedBefore = decodersEnded();
    int endedWhenLastAdmitted = -1;
    const std::vector<BoundedPicture> faces = decodeBoundedPictures(asks, [&](size_t ask, const PictureHeader&) {
        if (ask + 1 == asks.size())
            endedWhenLastAdmitted = decodersEnded();
        return true;
    });
    EXPECT_EQ(endedWhenLastAdmitted, endedBefore);
    EXPECT_EQ(faces.back().image.size(), QSize(36, 36));
    for (size_t i = 0; i + 1 < faces.size(); ++i)
        EXPECT_EQ(int(faces[i].refusal), int(PictureRefusal::OverBudget)) << i;
}

// Faces have a share of memory no larger picture takes: a face asked
// while a picture holds all the decoders' memory is decoded while that
// picture's decode is still under way.
TEST(PictureDecoders, FacesKeepAShareOfMemoryALargePictureDoesNotTake)
{
    const LimitsFor budget({60000, 60000, 64LL << 20, 100});
    ASSERT_EQ(decodeMemoryAllowanceBytes(LargePictureUnderWay::order(), size_t(LargePictureUnderWay::bytes().size())),
              64LL << 20);
    LargePictureUnderWay large;
    ASSERT_TRUE(large.waitUnderWay());
    const std::string face = pics::ordinaryPng(QSize(100, 100));
    const std::vector<DecoderResult> faces = decodeBatch({&face, &face});
    // Had they waited for its memory, they would be "not now" by now.
    const DecoderResult& largeResult = large.finish();
    for (const DecoderResult& result : faces)
        EXPECT_EQ(result.image.size(), QSize(36, 36));
    EXPECT_EQ(largeResult.image.size(), QSize(1024, 768));
}

// A decoder started ahead of a picture is the one that decodes it: the
// picture does not wait for a start of its own, and no second decoder is
// started beside the one on its way. Once one is idle, none more starts.
TEST(PictureDecoders, ADecoderStartedAheadDecodesTheNextPicture)
{
    const LimitsFor farAbove(kFarAbove);
    // The decoders of earlier cases end first.
    setPictureDecodeLimits(kFarAbove);
    const std::string picture = pics::ordinaryPng(QSize(200, 100));
    const int startedBefore = decodersStarted();
    startPictureDecoderAhead();
    startPictureDecoderAhead();
    EXPECT_EQ(readBoundedPictureBytes(picture.data(), picture.size(), kChatPictureBound).size(), QSize(200, 100));
    EXPECT_EQ(decodersStarted(), startedBefore + 1);
    startPictureDecoderAhead();
    EXPECT_EQ(readBoundedPictureBytes(picture.data(), picture.size(), kChatPictureBound).size(), QSize(200, 100));
    EXPECT_EQ(decodersStarted(), startedBefore + 1);
}

// Beside a decoder busy with a picture none is started ahead: only the
// first picture after a pause waits for a start, and no decoder is started
// to take the processor and memory a window's picture needs.
TEST(PictureDecoders, NoDecoderIsStartedAheadBesideABusyOne)
{
    const LimitsFor farAbove(kFarAbove);
    // The decoders of earlier cases end first.
    setPictureDecodeLimits(kFarAbove);
    LargePictureUnderWay large;
    ASSERT_TRUE(large.waitUnderWay());
    const int startedWhileBusy = decodersStarted();
    startPictureDecoderAhead();
    const DecoderResult& result = large.finish();
    // A decoder being started ahead would be idle once this answers.
    nextDecoderResidentBytes();
    EXPECT_EQ(decodersStarted(), startedWhileBusy);
    EXPECT_EQ(result.image.size(), QSize(1024, 768));
}

// Once this computer's cost of an ordinary picture is measured, a decode's
// CPU allowance is eight times that cost a pixel (the format's and passes'
// figures against JPEG's kept): the largest of the last four measurements
// counts, a measurement below the floor counts as the floor, and until one
// exists the allowance stays as it was.
TEST(PictureDecoders, TheCpuAllowanceFollowsTheCostMeasuredHere)
{
    using picturedecoders::OrdinaryDecodeCost;
    OrdinaryDecodeCost& cost = OrdinaryDecodeCost::shared();
    constexpr double kFloor = OrdinaryDecodeCost::kLeastNanosPerPixel;
    const auto jpeg = [](int side, bool layered) {
        PictureDecodeOrder order;
        order.format = pictureformat::Jpeg;
        order.announced = QSize(side, side);
        order.layered = layered;
        return order;
    };
    // No decoder is left to measure meanwhile.
    setPictureDecodeLimits(pictureDecodeLimits());
    cost.forget();
    const int unmeasured[] = {decodeCpuAllowanceMillis(jpeg(7071, false), 0),
                              decodeCpuAllowanceMillis(jpeg(7071, true), 0)};
    // Eight times the figure a pixel of a 7071 x 7071 JPEG, half as much again for one of passes.
    const auto millisFor = [](double nanosPerPixel, bool layered) {
        return int(8 * nanosPerPixel * 7071.0 * 7071.0 * (layered ? 1.5 : 1) / 1e6);
    };
    const struct {
        const char* name;
        std::vector<double> measured;
        double figure;  // 0: as before any measurement
    } rows[] = {
        {"none yet", {}, 0},
        {"one", {30}, 30},
        {"the largest of the recent", {30, 60, 20}, 60},
        {"a busier one four measurements ago no longer", {60, 20, 25, 20, 20}, 25},
        {"noise below the floor", {1}, kFloor},
        {"a quiet one beside busier ones", {kFloor / 2, 40}, 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        cost.forget();
        for (double measured : row.measured)
            cost.record(measured);
        EXPECT_DOUBLE_EQ(cost.nanosPerPixel(), row.figure);
        for (const bool layered : {false, true}) {
            const int allowed = decodeCpuAllowanceMillis(jpeg(7071, layered), 0);
            if (row.figure == 0)
                EXPECT_EQ(allowed, unmeasured[layered ? 1 : 0]);
            else
                EXPECT_NEAR(allowed, millisFor(row.figure, layered), 1) << layered;
        }
        // A small picture keeps the least any decode may take.
        EXPECT_EQ(decodeCpuAllowanceMillis(jpeg(64, false), 0), pictureDecodeLimits().cpuMillis);
    }
    // Formats keep their figures against JPEG's: a PNG costs a little less.
    PictureDecodeOrder png = jpeg(7071, false);
    png.format = pictureformat::Png;
    EXPECT_LT(decodeCpuAllowanceMillis(png, 0), decodeCpuAllowanceMillis(jpeg(7071, false), 0));
    cost.forget();
}

// A decoder started ahead measures what an ordinary picture costs off the
// caller's thread, and a picture asked meanwhile does not wait for the
// measurement: it takes that decoder once the reference decode under way is
// done, before any measurement is recorded. Given back with none waiting,
// the decoder measures then, and ordinary pictures read under the usual
// limits are shown under the allowance that follows.
TEST(PictureDecoders, MeasuringTheOrdinaryCostDelaysNoPicture)
{
    using picturedecoders::OrdinaryDecodeCost;
    OrdinaryDecodeCost& cost = OrdinaryDecodeCost::shared();
    // The decoders of earlier cases end first (a measurement under way
    // with them), under the usual limits.
    setPictureDecodeLimits(pictureDecodeLimits());
    cost.forget();
    ASSERT_EQ(pictureDecodeLimits().cpuScale, 1);
    const int measured = cost.measurements();
    std::promise<std::thread::id> holding;
    holdMeasuringUntilAPictureIsAsked([&] { holding.set_value(std::this_thread::get_id()); });
    const int startedBefore = decodersStarted();
    startPictureDecoderAhead();
    std::future<std::thread::id> held = holding.get_future();
    ASSERT_EQ(held.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_NE(held.get(), std::this_thread::get_id());
    const std::string picture = pics::ordinaryJpeg(QSize(200, 100));
    NotesWhenSent bytes(picture, [] { return picturedecoders::OrdinaryDecodeCost::shared().measurements(); });
    const DecoderResult decoded = decodeFileInDecoder(
        pictureDecodeOrder(readPictureHeader(picture.data(), picture.size()), QSize(), Qt::KeepAspectRatio), bytes);
    EXPECT_EQ(decoded.image.size(), QSize(200, 100));
    EXPECT_GT(decoded.cpuNanos, 0u);
    EXPECT_EQ(decodersStarted(), startedBefore + 1);
    EXPECT_EQ(bytes.whenFirstSent, measured);

    ASSERT_TRUE(cost.awaitMeasurements(measured + 1));
    EXPECT_GE(cost.nanosPerPixel(), OrdinaryDecodeCost::kLeastNanosPerPixel);
    for (const bool progressive : {false, true}) {
        const std::string photo = pics::ordinaryJpeg(QSize(4000, 3000), progressive);
        EXPECT_EQ(readBoundedPictureBytes(photo.data(), photo.size(), kChatPictureBound).size(), QSize(4000, 3000))
            << progressive;
        EXPECT_EQ(readBoundedPictureBytes(photo.data(), photo.size(), kChatPictureBound, QSize(400, 300)).size(),
                  QSize(400, 300))
            << progressive;
    }
    EXPECT_EQ(decodersStarted(), startedBefore + 1);
    cost.forget();
}

// Faces decoded from many threads at once, as the engine's workers and the
// windows' do: each is decoded, by a few decoders.
TEST(PictureDecoders, ManyThreadsDecodeAtOnce)
{
    const LimitsFor farAbove(kFarAbove);
    const std::string face = pics::ordinaryPng(QSize(200, 200));
    const int startedBefore = decodersStarted();
    std::vector<std::thread> threads;
    std::vector<int> decoded(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const QImage image = readBoundedPictureBytes(face.data(), face.size(), kFacePictureBound, QSize(36, 36),
                                                             Qt::IgnoreAspectRatio);
                decoded[size_t(t)] += image.size() == QSize(36, 36) ? 1 : 0;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int count : decoded)
        EXPECT_EQ(count, 10);
    EXPECT_LE(decodersStarted() - startedBefore, 3);
}

// The decoder program as the client starts it, spoken to over its socket:
// a large picture's pixels are let go as they are written, so that while the
// client has read half of them the decoder no longer holds the whole picture
// (the two together hold it about once, not twice).
TEST(PictureDecoders, ADecoderLetsALargePictureGoAsItWritesIt)
{
    const QSize size(6000, 4000);
    const uint64_t pixelBytes = uint64_t(size.width()) * uint64_t(size.height()) * 4;
    const std::string picture = pics::ordinaryPng(size);
    std::string folder;
    ASSERT_TRUE(getExeDirectory(&folder));
    const std::string program = folder + "/picture-decoder";
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const pid_t decoder = fork();
    ASSERT_GE(decoder, 0);
    if (decoder == 0) {
        dup2(ends[1], 0);
        dup2(ends[1], 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(ends[1]);
    const int fd = ends[0];
    auto sendAll = [fd](const void* from, size_t count) {
        for (auto* at = static_cast<const char*>(from); count > 0;) {
            const ssize_t put = ::write(fd, at, count);
            if (put <= 0)
                return false;
            at += put;
            count -= size_t(put);
        }
        return true;
    };
    auto receiveAll = [fd](void* to, size_t count) {
        for (auto* at = static_cast<char*>(to); count > 0;) {
            const ssize_t got = ::read(fd, at, count);
            if (got <= 0)
                return false;
            at += got;
            count -= size_t(got);
        }
        return true;
    };
    auto residentBytes = [decoder] {
        std::FILE* statm = std::fopen(("/proc/" + std::to_string(decoder) + "/statm").c_str(), "r");
        unsigned long long pages = 0;
        unsigned long long resident = 0;
        if (statm) {
            if (std::fscanf(statm, "%llu %llu", &pages, &resident) != 2)
                resident = 0;
            std::fclose(statm);
        }
        return (long long)(resident * uint64_t(sysconf(_SC_PAGESIZE)));
    };
    auto ask = [&](const std::string& bytes, const QSize& announced) {
        picturewire::Request request;
        request.format = pictureformat::Png;
        request.announcedWidth = announced.width();
        request.announcedHeight = announced.height();
        request.cpuMillis = 60000;
        request.memoryBytes = picturewire::kDecodersMemoryBytes;
        request.length = bytes.size();
        return sendAll(&request, sizeof request) && sendAll(bytes.data(), bytes.size());
    };
    // A small picture first: the decoder as it stands once it has decoded, its libraries loaded.
    const std::string small = pics::ordinaryPng(QSize(8, 8));
    picturewire::Answer answer;
    ASSERT_TRUE(ask(small, QSize(8, 8)));
    ASSERT_TRUE(receiveAll(&answer, sizeof answer));
    ASSERT_EQ(answer.status, picturewire::Decoded);
    std::vector<char> pixels(static_cast<size_t>(pixelBytes));
    ASSERT_TRUE(receiveAll(pixels.data(), size_t(answer.length)));
    const long long idle = residentBytes();
    ASSERT_GT(idle, 0);

    ASSERT_TRUE(ask(picture, size));
    ASSERT_TRUE(receiveAll(&answer, sizeof answer));
    ASSERT_EQ(answer.status, picturewire::Decoded);
    ASSERT_EQ(answer.length, pixelBytes);
    ASSERT_TRUE(receiveAll(pixels.data(), size_t(pixelBytes / 2)));
    // The decoder waits for the client to read on: what it holds now stays.
    const long long heldWithHalfRead = residentBytes() - idle;
    ASSERT_TRUE(receiveAll(pixels.data() + pixelBytes / 2, size_t(pixelBytes - pixelBytes / 2)));
    EXPECT_LT(heldWithHalfRead, (long long)(pixelBytes * 3 / 4))
        << "with half the picture read, the decoder holds " << heldWithHalfRead / (1 << 20) << " MB of its "
        << pixelBytes / (1 << 20) << " MB";
    const QImage expected =
        QImage::fromData(QByteArray::fromStdString(picture), "PNG").convertToFormat(QImage::Format(answer.imageFormat));
    ASSERT_EQ(expected.size(), size);
    EXPECT_EQ(std::memcmp(pixels.data(), expected.constBits(), size_t(pixelBytes)), 0) << "the pixels as written";
    ::close(fd);
    int status = 0;
    waitpid(decoder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the decoder ends once the client closes its socket";
}

}  // namespace
