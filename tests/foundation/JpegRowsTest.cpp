#include "foundation/JpegRows.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/PictureBounds.h"
#include "foundation/PictureDecoders.h"
#include "support/HostilePictures.h"
#include "support/JpegPictures.h"

namespace pics = lumo::testing;

namespace {

QImage photo(QSize size, bool grey = false)
{
    const QImage image = pics::grainyImage(size);
    return grey ? image.convertToFormat(QImage::Format_Grayscale8) : image;
}

std::string qtWritten(const QImage& image, bool progressive)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return buffer.data().toStdString();
}

picturewire::Request requestFor(const std::string& bytes, QSize announced, QSize wanted)
{
    picturewire::Request request;
    request.format = pictureformat::Jpeg;
    request.announcedWidth = announced.width();
    request.announcedHeight = announced.height();
    request.scaled = wanted.isValid() ? 1 : 0;
    request.scaleWhileDecoding = request.scaled;
    request.width = wanted.width();
    request.height = wanted.height();
    request.length = bytes.size();
    return request;
}

PictureDecoding decode(const std::string& bytes, QSize announced, QSize wanted, JpegReading* reading = nullptr)
{
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return decodeJpegRows(requestFor(bytes, announced, wanted), buffer, reading);
}

// Qt's own reader of the same bytes, at `scaled` when valid.
QImage qtRead(const std::string& bytes, QSize scaled = QSize())
{
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    return reader.read();
}

struct Difference {
    int most = 0;
    double mean = 0;
};

Difference differenceOf(const QImage& one, const QImage& other)
{
    const QImage a = one.convertToFormat(QImage::Format_RGB32);
    const QImage b = other.convertToFormat(QImage::Format_RGB32);
    Difference out;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int d : {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x]),
                          qAlpha(p[x]) - qAlpha(q[x])}) {
                out.most = std::max(out.most, std::abs(d));
                sum += std::abs(d);
            }
        }
    }
    out.mean = sum / (4.0 * a.width() * a.height());
    return out;
}

enum class Against {
    QtAtSameSize,   // Qt's reader asked for the size we decoded at: the same pixels
    QtWholeScaled,  // Qt's reader whole, scaled to ours: close
};

struct PixelCase {
    const char* name;
    std::string bytes;
    QSize size;    // the picture's
    QSize wanted;  // invalid: whole
    Against against;
};

const QSize kSize(256, 192);

std::vector<PixelCase> pixelCases()
{
    const QImage colour = photo(kSize);
    const QImage grey = photo(kSize, true);
    const std::string baseline = qtWritten(colour, false);
    const std::string progressive = qtWritten(colour, true);
    const std::string dcFirst = pics::libjpegOf(colour, {true, false, 0, 90});
    pics::JpegWriting cmyk;
    cmyk.cmyk = true;
    pics::JpegWriting restarts;
    restarts.restartRows = 1;
    pics::JpegWriting arithmetic;
    arithmetic.arithmetic = true;
    pics::JpegWriting arithmeticProgressive = arithmetic;
    arithmeticProgressive.progressive = true;
    const QSize eighth(kSize / 8);
    const QSize threeEighths(kSize * 3 / 8);
    return {
        {"baseline colour", baseline, kSize, QSize(), Against::QtAtSameSize},
        {"baseline grey", qtWritten(grey, false), kSize, QSize(), Against::QtAtSameSize},
        {"grey by libjpeg", pics::libjpegOf(grey, {}), kSize, QSize(), Against::QtAtSameSize},
        {"progressive colour", progressive, kSize, QSize(), Against::QtAtSameSize},
        {"progressive grey", qtWritten(grey, true), kSize, QSize(), Against::QtAtSameSize},
        {"progressive, first coefficients first", dcFirst, kSize, QSize(), Against::QtAtSameSize},
        {"cmyk as adobe writes it", pics::libjpegOf(colour, cmyk), kSize, QSize(), Against::QtAtSameSize},
        {"restart markers", pics::libjpegOf(colour, restarts), kSize, QSize(), Against::QtAtSameSize},
        {"arithmetic-coded", pics::libjpegOf(colour, arithmetic), kSize, QSize(), Against::QtAtSameSize},
        {"arithmetic-coded progressive", pics::libjpegOf(colour, arithmeticProgressive), kSize, QSize(),
         Against::QtAtSameSize},
        {"arithmetic-coded progressive at an eighth", pics::libjpegOf(colour, arithmeticProgressive), kSize, eighth,
         Against::QtAtSameSize},
        {"cut short in its data", baseline.substr(0, baseline.size() * 3 / 5), kSize, QSize(), Against::QtAtSameSize},
        {"progressive cut short", progressive.substr(0, progressive.size() * 3 / 5), kSize, QSize(),
         Against::QtAtSameSize},
        {"baseline at an eighth", baseline, kSize, eighth, Against::QtAtSameSize},
        {"progressive at an eighth", progressive, kSize, eighth, Against::QtAtSameSize},
        {"first coefficients first at an eighth", dcFirst, kSize, eighth, Against::QtAtSameSize},
        {"grey progressive at an eighth", qtWritten(grey, true), kSize, eighth, Against::QtAtSameSize},
        {"cmyk at an eighth", pics::libjpegOf(colour, cmyk), kSize, eighth, Against::QtAtSameSize},
        {"baseline at a half", baseline, kSize, kSize / 2, Against::QtAtSameSize},
        {"progressive at a half", progressive, kSize, kSize / 2, Against::QtAtSameSize},
        {"baseline at three eighths", baseline, kSize, threeEighths, Against::QtWholeScaled},
        {"progressive at three eighths", progressive, kSize, threeEighths, Against::QtWholeScaled},
        {"first coefficients first at three eighths", dcFirst, kSize, threeEighths, Against::QtWholeScaled},
    };
}

}  // namespace

// Each kind of JPEG comes out as Qt's reader makes it: the same pixels at
// the size Qt decodes it at, and close to Qt's whole picture scaled where
// we decode at eighths Qt does not.
TEST(JpegRows, DecodesAsQtsReaderDoes)
{
    for (const PixelCase& row : pixelCases()) {
        SCOPED_TRACE(row.name);
        const PictureDecoding ours = decode(row.bytes, row.size, row.wanted);
        ASSERT_EQ(ours.status, picturewire::Decoded);
        const QSize expected = row.wanted.isValid() ? row.wanted : row.size;
        ASSERT_EQ(ours.image.size(), expected);
        const QImage theirs = row.against == Against::QtAtSameSize
                                  ? qtRead(row.bytes, row.wanted)
                                  : qtRead(row.bytes).scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ASSERT_EQ(theirs.size(), expected);
        const bool same = row.against == Against::QtAtSameSize;
        EXPECT_TRUE(!same || ours.image.format() == theirs.format()) << ours.image.format();
        EXPECT_TRUE(answerFormat(ours.image.format()));
        const Difference difference = differenceOf(ours.image, theirs);
        EXPECT_TRUE(same ? difference.most <= 1 : difference.mean <= 4.0)
            << "most " << difference.most << ", mean " << difference.mean;
    }
}

// A progressive picture drawn smaller is made once the scans the size
// decoded needs are in, and no scan after them is decoded; one of a scan
// that carries again what an earlier one carried, or of scans that pass
// over its blocks more than the bound, is refused for its cost at that
// scan, unless the size drawn needed only scans before it.
TEST(JpegRows, ReadsTheScansTheSizeNeedsAndNoMoreThanTheBound)
{
    const QImage colour = photo(kSize);
    const QImage grey = photo(kSize, true);
    const std::string dcFirstColour = pics::libjpegOf(colour, {true, false, 0, 90});
    const std::string dcFirstGrey = pics::libjpegOf(grey, {true, false, 0, 90});
    const std::string qtGrey = qtWritten(grey, true);
    const std::string manyScans = pics::jpegOfUnfinishedScans(kSize.width(), 2000);
    const std::string refined = pics::jpegOfRepeatedRefinements(colour, 64, true);
    // Scans repeated after every coefficient is complete change nothing a
    // decoder may draw: it stops there.
    const std::string repeated = pics::jpegOfRepeatedScans(kSize.width(), 2000);
    const QSize square(kSize.width(), kSize.width());
    struct Row {
        const char* name;
        std::string bytes;
        QSize wanted;
        picturewire::Status status;
        int scans;          // read
        std::string shows;  // the picture it shows as Qt reads it; empty: itself
    };
    const Row rows[] = {
        // Its first scan holds every block's first coefficient.
        {"grey, first coefficients first, at an eighth", dcFirstGrey, kSize / 8, picturewire::Decoded, 1, {}},
        {"grey, first coefficients first, whole", dcFirstGrey, QSize(), picturewire::Decoded, 3, {}},
        // Brightness at an eighth takes the first coefficient, the colour
        // (half as wide) a few more: its scans and those of the colour.
        {"colour, first coefficients first, at an eighth", dcFirstColour, kSize / 8, picturewire::Decoded, 5, {}},
        {"colour, first coefficients first, whole", dcFirstColour, QSize(), picturewire::Decoded, 7, {}},
        // Qt's writer completes the first coefficients with its fifth scan of six.
        {"grey by qt at an eighth", qtGrey, kSize / 8, picturewire::Decoded, 5, {}},
        // Its third scan carries again the first's bits.
        {"first scans repeated, whole", manyScans, QSize(), picturewire::OverCost, 3, {}},
        {"first scans repeated at an eighth", manyScans, square / 8, picturewire::OverCost, 3, {}},
        // Every coefficient but its last bit, then the last bit of each of
        // the three components: the eighth scan refines brightness again.
        {"a refinement repeated, arithmetic-coded", refined, QSize(), picturewire::OverCost, 8, {}},
        {"a refinement repeated, arithmetic-coded, at an eighth", refined, kSize / 8, picturewire::OverCost, 8, {}},
        {"a refinement repeated",
         pics::jpegOfRepeatedRefinements(colour, 64, false),
         QSize(),
         picturewire::OverCost,
         8,
         {}},
        // The same scans once each, as an encoder writes them.
        {"each refinement once, arithmetic-coded",
         pics::jpegOfRepeatedRefinements(colour, 8, true),
         QSize(),
         picturewire::Decoded,
         8,
         {}},
        // Each round of four scans passes over every block once: the
        // twenty-fifth begins the seventh.
        {"a bit a scan",
         pics::jpegOfBitByBitScans(colour, true),
         QSize(),
         picturewire::OverCost,
         4 * int(kMostJpegCoefficientPasses) + 1,
         {}},
        // Qt's reader decodes the scans after too, and what it shows is
        // their misreading of complete coefficients.
        {"scans repeated once complete, whole", repeated, QSize(), picturewire::Decoded, 6,
         pics::jpegOfRepeatedScans(kSize.width(), 6)},
        {"scans repeated once complete, at an eighth", repeated, square / 8, picturewire::Decoded, 5,
         pics::jpegOfRepeatedScans(kSize.width(), 6)},
    };
    ASSERT_EQ(pics::jpegScanCount(dcFirstGrey), 3);
    ASSERT_EQ(pics::jpegScanCount(dcFirstColour), 7);
    ASSERT_EQ(pics::jpegScanCount(qtGrey), 6);
    ASSERT_EQ(pics::jpegScanCount(manyScans), 2000);
    ASSERT_EQ(pics::jpegScanCount(repeated), 2000);
    ASSERT_EQ(pics::jpegScanCount(refined), 64);
    ASSERT_EQ(pics::jpegScanCount(pics::jpegOfBitByBitScans(colour, true)), 44);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JpegReading reading;
        QByteArray data = QByteArray::fromStdString(row.bytes);
        QBuffer buffer(&data);
        const QSize size = QImageReader(&buffer, "jpeg").size();
        const PictureDecoding ours = decode(row.bytes, size, row.wanted, &reading);
        EXPECT_EQ(ours.status, row.status);
        EXPECT_EQ(reading.scans, row.scans);
        if (ours.status != picturewire::Decoded) {
            EXPECT_TRUE(ours.image.isNull());
            continue;
        }
        // What the scans left unread would have changed, nothing drawn shows.
        EXPECT_LE(differenceOf(ours.image, qtRead(row.shows.empty() ? row.bytes : row.shows, row.wanted)).most, 1);
    }
}

// Refused as it should be: larger than announced, not a JPEG, nothing at all.
TEST(JpegRows, RefusesWhatItShould)
{
    const std::string baseline = qtWritten(photo(kSize), false);
    struct Row {
        const char* name;
        std::string bytes;
        QSize announced;
        picturewire::Status status;
    };
    const Row rows[] = {
        {"wider than announced", baseline, QSize(kSize.width() - 1, kSize.height()), picturewire::LargerThanAnnounced},
        {"taller than announced", baseline, QSize(kSize.width(), kSize.height() - 1), picturewire::LargerThanAnnounced},
        {"no jpeg", std::string(4096, 'x'), kSize, picturewire::Unreadable},
        {"nothing", std::string(), kSize, picturewire::Unreadable},
        {"its header only", baseline.substr(0, 200), kSize, picturewire::Unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PictureDecoding ours = decode(row.bytes, row.announced, QSize());
        EXPECT_EQ(ours.status, row.status);
        EXPECT_TRUE(ours.image.isNull());
    }
}

// Through the decoder program (below the header reader, which refuses a
// JPEG of more scans than it counts as ordinary before any decode), a
// picture of too many scans is told as refused for its cost, not as
// unreadable, and the decoder goes on.
TEST(JpegRows, TooManyScansAreRefusedForTheirCostThroughTheDecoder)
{
    const std::string manyScans = pics::jpegOfUnfinishedScans(512, 2000);
    const PictureHeader header = readPictureHeader(manyScans.data(), manyScans.size());
    ASSERT_TRUE(header.valid());
    const int endedBefore = decodersEnded();
    const DecoderResult whole = decodeInDecoder(
        pictureDecodeOrder(header, QSize(), Qt::KeepAspectRatio, manyScans.size()), manyScans.data(), manyScans.size());
    EXPECT_EQ(whole.verdict, DecoderVerdict::Overran);
    EXPECT_TRUE(whole.image.isNull());
    const DecoderResult drawn =
        decodeInDecoder(pictureDecodeOrder(header, QSize(64, 64), Qt::KeepAspectRatio, manyScans.size()),
                        manyScans.data(), manyScans.size());
    EXPECT_EQ(drawn.verdict, DecoderVerdict::Overran);
    EXPECT_EQ(decodersEnded(), endedBefore);
}

namespace {

// How a reader asks for a picture: its bound, the size it draws it at
// (invalid: whole) and, for a face, as one of a batch.
struct Reader {
    const char* name;
    QSize picture;
    QSize drawn;
    bool face;
};

DecoderResult readAs(const Reader& reader, const std::string& bytes)
{
    const PictureHeader header = readPictureHeader(bytes.data(), bytes.size());
    const PictureDecodeOrder order = pictureDecodeOrder(
        header, reader.drawn, reader.face ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio, bytes.size());
    if (!reader.face)
        return decodeInDecoder(order, bytes.data(), bytes.size());
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer file(&data);
    file.open(QIODevice::ReadOnly);
    return decodeSmallFilesInDecoder({order}, {&file}).front();
}

}  // namespace

// A JPEG whose scans carry again what earlier ones carried, or pass over
// every block many times, costs its decoder no more than eight of the
// progressive JPEG a camera (or Qt) writes of the same picture, as each
// reader reads it, judged by the CPU time the decoder reports for each.
TEST(JpegRows, CraftedScansCostAtMostEightCameraWrittenPicturesInEveryReader)
{
    const QSize chat(2400, 1600);
    const QSize face(2048, 2048);
    const Reader readers[] = {
        {"chat view", chat, QSize(400, 300), false},
        {"viewer", chat, QSize(1820, 940), false},
        {"preview", chat, QSize(), false},
        {"face", face, QSize(36, 36), true},
    };
    // Each picture and its JPEGs made once, for every reader of its size.
    struct Made {
        std::string camera;
        std::vector<std::pair<const char*, std::string>> crafted;
    };
    std::vector<Made> made;
    for (const QSize size : {chat, face}) {
        const QImage image = pics::grainyImage(size);
        made.push_back({qtWritten(image, true),
                        {{"a refinement repeated, arithmetic-coded", pics::jpegOfRepeatedRefinements(image, 64, true)},
                         {"a refinement repeated", pics::jpegOfRepeatedRefinements(image, 64, false)},
                         {"a bit a scan, arithmetic-coded", pics::jpegOfBitByBitScans(image, true)}}});
    }
    for (const Reader& reader : readers) {
        const Made& pictures = made[reader.picture == chat ? 0 : 1];
        const std::string& camera = pictures.camera;
        std::vector<uint64_t> cameraNanos;
        for (int round = 0; round < 3; ++round) {
            const DecoderResult read = readAs(reader, camera);
            ASSERT_EQ(read.verdict, DecoderVerdict::Decoded) << reader.name;
            cameraNanos.push_back(read.cpuNanos);
        }
        std::sort(cameraNanos.begin(), cameraNanos.end());
        const uint64_t cameraCost = cameraNanos[1];
        ASSERT_GT(cameraCost, 0u);
        for (const auto& [name, bytes] : pictures.crafted) {
            SCOPED_TRACE(testing::Message() << reader.name << ", " << name);
            const DecoderResult read = readAs(reader, bytes);
            // An answer, with its cost: refused for it or decoded, not ended for running out of CPU time.
            EXPECT_TRUE(read.verdict == DecoderVerdict::Decoded || read.verdict == DecoderVerdict::Overran);
            EXPECT_GT(read.cpuNanos, 0u);
            std::printf("[ figures  ] %s, %s: %.1f ms of CPU, the camera's %.1f ms\n", reader.name, name,
                        double(read.cpuNanos) / 1e6, double(cameraCost) / 1e6);
            EXPECT_LE(read.cpuNanos, 8 * cameraCost);
        }
    }
}
