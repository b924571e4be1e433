/*
 * Runs the functions that copy, resize, crop and shrink pictures on files made in a temporary
 * directory, then reads the results back with Qt and compares sizes, formats and pixels. Many
 * sources come from one gradient whose colours give away a pixel's place, so no stored pictures
 * are needed. Further tests cover failing input, GIF output and the mode of written files. Two
 * tests change state of the whole process, the descriptor limit and the umask, and put it back
 * before they judge the result.
 */
#include "foundation/PictureUtil.h"

#include "foundation/PathUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using lumo::testing::TempDir;

namespace {

// A picture whose every row and column has its own colour, so a cut can be
// located in the result.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red and green carry the low 8 bits of x and y, and blue carries the rest, with y's part
        // times 16. Pixel (300, 600) gets red 44, green 88 and blue 1 + 2 * 16 = 33. Colours stay
        // unique up to 4096 pixels a side, which covers the largest picture here, 4000 x 3000.
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x % 256, y % 256, (x / 256 + y / 256 * 16) % 256);
    }
    return image;
}

std::string savePng(const TempDir& dir, const std::string& name, int w, int h)
{
    // A failed save is reported but does not stop the caller, which still gets the path.
    std::string path = dir.file(name);
    EXPECT_TRUE(gradient(w, h).save(QString::fromStdString(path), "png"));
    return path;
}

// A file that is missing or cannot be decoded gives a null image and so the size 0 x 0, which no
// expectation here asks for.
QSize sizeOf(const std::string& path)
{
    return QImage(QString::fromStdString(path)).size();
}

// A 1 x 1 GIF.
const char kTinyGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";

}  // namespace

TEST(PictureUtil, ScaledCopyAndPreviewSizes)
{
    // A shorter side above 720 comes down to 720 with the shape kept: 1000 x 3000 becomes 720 x
    // 2160. Pictures too long for 16:9 are cut from the middle for the preview: 2160 rows keep
    // 1280, starting at (2160 - 1280) / 2 = 440, and 300 x 100 keeps 100 * 16 / 9 = 177 columns,
    // starting at (300 - 177) / 2 = 61. At exactly 16:9, as in 1600 x 900, nothing is cut.
    struct Case {
        int w, h;
        int sw, sh;      // scaled copy
        int pw, ph;      // preview
        int cutX, cutY;  // where a cut preview starts in the scaled copy, -1 when not cut
    } cases[] = {
        {1000, 3000, 720, 2160, 720, 1280, 0, 440}, {4000, 3000, 960, 720, 160, 120, -1, -1},
        {300, 100, 300, 100, 177, 100, 61, 0},      {100, 80, 100, 80, 100, 80, -1, -1},
        {1600, 900, 1280, 720, 160, 90, -1, -1},    {800, 800, 720, 720, 720, 720, -1, -1},
        {900, 1200, 720, 960, 120, 160, -1, -1},    {100, 150, 100, 150, 90, 135, -1, -1},
        {50, 60, 50, 60, 50, 60, -1, -1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string name = std::to_string(c.w) + "x" + std::to_string(c.h);
        std::string source = savePng(dir, name + ".png", c.w, c.h);
        std::string scaled = dir.file(name + "_scaled.png");
        std::string preview = dir.file(name + "_nail.png");
        ASSERT_TRUE(makeScaledPicture(source, "image/png", scaled, preview)) << name;
        EXPECT_EQ(sizeOf(scaled), QSize(c.sw, c.sh)) << name;
        EXPECT_EQ(sizeOf(preview), QSize(c.pw, c.ph)) << name;
        // Comparing opposite corners shows both where the cut starts and that it was not scaled
        // again. In the first case the preview's (719, 1279) must be the copy's (719, 1719). This
        // needs a lossless format, hence PNG.
        if (c.cutX >= 0) {
            QImage big(QString::fromStdString(scaled));
            QImage small(QString::fromStdString(preview));
            EXPECT_EQ(small.pixel(0, 0), big.pixel(c.cutX, c.cutY)) << name;
            EXPECT_EQ(small.pixel(c.pw - 1, c.ph - 1), big.pixel(c.cutX + c.pw - 1, c.cutY + c.ph - 1)) << name;
        }
    }
}

TEST(PictureUtil, FromMemoryAndInJpeg)
{
    TempDir dir;
    std::string source = savePng(dir, "src.png", 1600, 900);
    // The buffer comes back as an array the caller must release with delete[].
    char* bytes = nullptr;
    int length = 0;
    ASSERT_TRUE(readFileBytes(source, &bytes, &length));
    std::string scaled = dir.file("m.jpeg"), preview = dir.file("m_nail.jpeg");
    // The result is kept in a variable so that the buffer is released before ASSERT_TRUE can leave
    // the test.
    bool made = makeScaledPictureFromMemory(bytes, length, "image/jpeg", scaled, preview);
    delete[] bytes;
    ASSERT_TRUE(made);
    EXPECT_EQ(sizeOf(scaled), QSize(1280, 720));
    EXPECT_EQ(sizeOf(preview), QSize(160, 90));
    EXPECT_EQ(QImageReader(QString::fromStdString(scaled)).format(), "jpeg");
}

TEST(PictureUtil, ResizeToBoxLimitsEachSide)
{
    // Each side is limited on its own and the shape is not kept: 80 x 40 becomes 40 x 40, and 100
    // x 10 becomes 40 x 10. A side already within the box is left alone, never enlarged.
    struct Case {
        int w, h, rw, rh;
    } cases[] = {{80, 40, 40, 40}, {40, 80, 40, 40}, {30, 20, 30, 20}, {100, 10, 40, 10}};
    TempDir dir;
    for (const Case& c : cases) {
        std::string source = savePng(dir, "icon.png", c.w, c.h);
        // Source and target names are the same in every turn, so each call also has to replace the
        // previous result.
        std::string target = dir.file("icon_40.bmp");
        ASSERT_TRUE(resizePictureToBox(source, "image/bmp", target, 40, 40));
        EXPECT_EQ(sizeOf(target), QSize(c.rw, c.rh));
        EXPECT_EQ(QImageReader(QString::fromStdString(target)).format(), "bmp");
    }
}

TEST(PictureUtil, CropAndShrink)
{
    TempDir dir;
    std::string source = savePng(dir, "s.png", 600, 400);
    int x = 10, y = 20, w = 30, h = 40;
    ASSERT_TRUE(cropPicture(source, &x, &y, dir.file("c.png"), &w, &h, "image/png"));
    QImage cut(QString::fromStdString(dir.file("c.png")));
    EXPECT_EQ(cut.size(), QSize(30, 40));
    // A cut at (10, 20) must begin with the gradient's colour there, which is red 10, green 20,
    // blue 0.
    EXPECT_EQ(cut.pixel(0, 0), gradient(600, 400).pixel(10, 20));

    // 240,000 pixels: each side divided by 5.
    ASSERT_TRUE(shrinkPictureByArea(source, "image/png", dir.file("a.png")));
    EXPECT_EQ(sizeOf(dir.file("a.png")), QSize(120, 80));
    std::string small = savePng(dir, "small.png", 300, 300);  // 90,000: unchanged
    ASSERT_TRUE(shrinkPictureByArea(small, "image/png", dir.file("b.png")));
    EXPECT_EQ(sizeOf(dir.file("b.png")), QSize(300, 300));

    // Starts at a value that is neither answer, so a call that leaves it unset fails the next
    // check.
    int shrunk = -1;
    ASSERT_TRUE(shrinkLargePictureFile(small, "image/png", dir.file("l.png"), 3, &shrunk));
    // The limit is on the file's size in bytes, not on pixels: above 204,800 the picture is
    // shrunk. How well the PNG compresses depends on the encoder, so the expected answer is worked
    // out from the actual file. When it is shrunk, the 3 divides each side: 300 / 3 = 100.
    EXPECT_EQ(shrunk, getFileSize(small) >= 204801 ? 1 : 0);
    EXPECT_EQ(sizeOf(dir.file("l.png")), shrunk ? QSize(100, 100) : QSize(300, 300));
}

TEST(PictureUtil, ReadsEveryChatFormat)
{
    TempDir dir;
    QImage image = gradient(64, 48);
    for (const char* format : {"jpg", "png", "bmp"}) {
        std::string path = dir.file(std::string("p.") + format);
        ASSERT_TRUE(image.save(QString::fromStdString(path), format)) << format;
        // The output keeps the source's extension but is asked for as PNG, so the content follows
        // the MIME type and not the name.
        std::string out = dir.file(std::string("q.") + format);
        EXPECT_TRUE(resizePictureToBox(path, "image/png", out, 40, 40)) << format;
        EXPECT_EQ(sizeOf(out), QSize(40, 40)) << format;
    }
    std::string gif = dir.file("p.gif");
    // The array has zero bytes inside, so its length must come from sizeof; strlen would stop
    // after 7 bytes. The 1 taken off is the terminator the literal adds.
    ASSERT_TRUE(writeFileBytes(gif, kTinyGif, static_cast<int>(sizeof(kTinyGif) - 1)));
    EXPECT_TRUE(resizePictureToBox(gif, "image/png", dir.file("g.png"), 40, 40));
    EXPECT_EQ(sizeOf(dir.file("g.png")), QSize(1, 1));

    std::string format;
    EXPECT_TRUE(findImageEncoder("image/gif", &format));
    EXPECT_EQ(format, "gif");
    EXPECT_TRUE(findImageEncoder("image/jpeg", &format));
    EXPECT_TRUE(findImageEncoder("image/png", &format));
    EXPECT_TRUE(findImageEncoder("image/bmp", &format));
}

TEST(PictureUtil, BadInputFailsAndWritesNothing)
{
    TempDir dir;
    std::string good = savePng(dir, "good.png", 100, 100);
    std::string garbage = dir.file("garbage.png");
    // The length, 20, is that of the text without its terminator.
    ASSERT_TRUE(writeFileBytes(garbage, "not a picture at all", 20));
    std::string scaled = dir.file("out.png"), preview = dir.file("out_nail.png");

    // The first two rows use a good picture, so only the MIME type can make them fail. The other
    // three have a good type and a source that cannot be read.
    struct Case {
        const char* what;
        std::string source, mime;
    } cases[] = {
        {"MIME type without a slash", good, "png"},
        {"no encoder for the type", good, "image/tif"},
        {"unreadable picture", garbage, "image/png"},
        {"missing file", dir.file("missing.png"), "image/png"},
        {"empty path", "", "image/png"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(makeScaledPicture(c.source, c.mime, scaled, preview)) << c.what;
        EXPECT_FALSE(resizePictureToBox(c.source, c.mime, scaled, 40, 40)) << c.what;
        EXPECT_FALSE(shrinkPictureByArea(c.source, c.mime, scaled)) << c.what;
        // Checked after all three calls, as they share one destination: a file left behind by any
        // of them would show here.
        EXPECT_FALSE(fileExists(scaled)) << c.what;
        EXPECT_FALSE(fileExists(preview)) << c.what;
    }
    EXPECT_FALSE(makeScaledPictureFromMemory("junk", 4, "image/png", scaled, preview));
    // No bytes at all must be refused like bad bytes, even with a null pointer.
    EXPECT_FALSE(makeScaledPictureFromMemory(nullptr, 0, "image/png", scaled, preview));
    EXPECT_FALSE(fileExists(scaled));

    // A destination that cannot be written is a failure, not a silent success.
    EXPECT_FALSE(makeScaledPicture(good, "image/png", dir.file("no/such/dir/a.png"), preview));
    // The copy's own path is good here and only the preview's is not, yet the call as a whole must
    // fail. Whether the copy stays behind is not checked.
    EXPECT_FALSE(makeScaledPicture(good, "image/png", scaled, dir.file("no/such/dir/b.png")));
}

// No file descriptor left to this process: the source, the decoder or the
// copy cannot be had, and the copy says so rather than blaming the picture.
// Only a picture refused for itself, or a destination that cannot be
// written for its own sake, is refused.
TEST(PictureUtil, ACopyWithoutAResourceIsNotNowAndABadPictureRefused)
{
    TempDir dir;
    const std::string good = savePng(dir, "good.png", 300, 200);
    const std::string garbage = dir.file("garbage.png");
    ASSERT_TRUE(writeFileBytes(garbage, "not a picture at all", 20));
    QFile file(QString::fromStdString(good));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read before any limit is lowered, so the rows that copy from memory need no descriptor for
    // their source.
    const std::string bytes = file.readAll().toStdString();
    ASSERT_FALSE(bytes.empty());
    const std::string scaled = dir.file("out.png"), preview = dir.file("out_nail.png");

    // The copy is held as a function because it must run later, inside the loop, once the
    // descriptor limit is in place.
    struct Row {
        const char* what;
        bool descriptors;
        std::function<PictureCopy()> copy;
        PictureCopy expected;
    };
    // The functions capture the paths and bytes by reference, which works because those locals
    // outlive the loop. The last two rows repeat the first two with the descriptors taken away, so
    // only the lack of them can change the answer.
    const Row rows[] = {
        {"a file copied", true, [&] { return copyScaledPicture(good, "image/png", scaled, preview); },
         PictureCopy::Made},
        {"bytes copied", true,
         [&] { return copyScaledPictureFromMemory(bytes.data(), int(bytes.size()), "image/png", scaled, preview); },
         PictureCopy::Made},
        {"a file that is no picture", true, [&] { return copyScaledPicture(garbage, "image/png", scaled, preview); },
         PictureCopy::Refused},
        {"a folder that is not there", true,
         [&] { return copyScaledPicture(good, "image/png", dir.file("no/such/dir/a.png"), preview); },
         PictureCopy::Refused},
        {"a file without descriptors", false, [&] { return copyScaledPicture(good, "image/png", scaled, preview); },
         PictureCopy::NotNow},
        {"bytes without descriptors", false,
         [&] { return copyScaledPictureFromMemory(bytes.data(), int(bytes.size()), "image/png", scaled, preview); },
         PictureCopy::NotNow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removes what an earlier row wrote, so each copy starts with neither file present.
        deleteFile(scaled);
        deleteFile(preview);
        PictureCopy copied = PictureCopy::Refused;
        if (row.descriptors) {
            copied = row.copy();
        } else {
            // The soft limit at the lowest free descriptor: any open now fails with EMFILE.
            rlimit before{};
            ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
            // dup returns the lowest free number, so every number below it is in use. With 0 to 4
            // open it gives 5, and a limit of 5 then leaves nothing to hand out, while files
            // already open go on working.
            const int lowest = dup(0);
            ASSERT_GE(lowest, 0);
            close(lowest);
            rlimit none = before;
            // Only the soft limit is lowered. The hard limit stays as it was, so the process may
            // raise the soft one again without special rights.
            none.rlim_cur = rlim_t(lowest);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
            copied = row.copy();
            // Put back before the result is judged, so that neither a failure message nor the next
            // row runs short of descriptors.
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
        }
        EXPECT_EQ(copied, row.expected);
    }
}

TEST(PictureUtil, GifCopiesAreWritten)
{
    TempDir dir;
    std::string source = savePng(dir, "wide.png", 300, 100);
    std::string scaled = dir.file("w.gif"), preview = dir.file("w_nail.gif");
    // The sizes are those the PNG case gives for 300 x 100: the output format does not change the
    // scaling or the cut.
    ASSERT_TRUE(makeScaledPicture(source, "image/gif", scaled, preview));
    EXPECT_EQ(QImageReader(QString::fromStdString(scaled)).format(), "gif");
    EXPECT_EQ(sizeOf(scaled), QSize(300, 100));
    EXPECT_EQ(sizeOf(preview), QSize(177, 100));
}

TEST(PictureUtil, GifKeepsFewColoursExactlyAndTransparency)
{
    TempDir dir;
    QImage image(600, 7, QImage::Format_ARGB32);  // 4,200 pixels: many clear codes
    // With the transparent pixels this makes four palette entries, far below 256, so no colour
    // needs to be approximated.
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 128, 255), qRgb(10, 20, 30)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x % 7 == 0 ? qRgba(0, 0, 0, 0) : colours[(x + y) % 3]);
    }
    std::string path = dir.file("few.png");
    ASSERT_TRUE(image.save(QString::fromStdString(path), "png"));
    std::string gif = dir.file("few.gif");
    // The box is larger than the picture, so nothing is scaled and pixels can be compared one to
    // one.
    ASSERT_TRUE(resizePictureToBox(path, "image/gif", gif, 1000, 1000));
    QImage back = QImage(QString::fromStdString(gif)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // For a transparent pixel only the alpha counts, as the colour stored under it is
            // never seen. The others must match in full, alpha included.
            if (x % 7 == 0)
                ASSERT_EQ(qAlpha(back.pixel(x, y)), 0) << x << "," << y;
            else
                ASSERT_EQ(back.pixel(x, y), image.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(PictureUtil, GifOfManyColoursWithAlpha)
{
    TempDir dir;
    // Every pixel of a 320 x 200 gradient has its own colour, 64,000 in all, so the palette has to
    // be reduced, with a transparent pixel among them.
    QImage image = gradient(320, 200).convertToFormat(QImage::Format_ARGB32);
    image.setPixel(5, 5, qRgba(0, 0, 0, 0));
    std::string path = dir.file("many.png");
    ASSERT_TRUE(image.save(QString::fromStdString(path), "png"));
    ASSERT_TRUE(resizePictureToBox(path, "image/gif", dir.file("many.gif"), 100, 100));
    QImage back = QImage(QString::fromStdString(dir.file("many.gif"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), QSize(100, 100));
    EXPECT_LE(back.colorCount(), 256);
}

TEST(PictureUtil, GifOfFullPaletteAndOfManyColours)
{
    TempDir dir;
    // Exactly 256 colours scattered at random: no run repeats, so the LZW
    // table fills and restarts many times, and every pixel must come back.
    QImage noise(512, 512, QImage::Format_RGB32);
    // A fixed seed with wrapping 32-bit arithmetic gives the same picture on every run.
    uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            // The first 256 pixels, all in row 0, take k = x, so each value from 0 to 255 occurs
            // for certain. The remaining pixels take bits 16 to 23 of the generator's state.
            int k = (x + y * noise.width()) < 256 ? x : static_cast<int>((seed >> 16) & 0xFF);
            // Red is k itself, so 256 values of k make exactly 256 colours. For k = 10 the pixel
            // is (10, 245, 114), since 370 & 0xFF is 114.
            noise.setPixel(x, y, qRgb(k, 255 - k, (k * 37) & 0xFF));
        }
    }
    std::string path = dir.file("noise.png");
    ASSERT_TRUE(noise.save(QString::fromStdString(path), "png"));
    ASSERT_TRUE(resizePictureToBox(path, "image/gif", dir.file("noise.gif"), 1000, 1000));
    // Both pictures are RGB32 when compared, so the unused alpha byte cannot make equal colours
    // differ.
    QImage back = QImage(QString::fromStdString(dir.file("noise.gif"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(back.size(), noise.size());
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            ASSERT_EQ(back.pixel(x, y), noise.pixel(x, y)) << x << "," << y;
    }

    // Far more than 256 colours: dithered, so single pixels stray, but every
    // 4 x 4 patch keeps its source colour on average.
    std::string source = savePng(dir, "tall.png", 1000, 3000);
    std::string scaled = dir.file("tall.gif"), preview = dir.file("tall_nail.gif");
    ASSERT_TRUE(makeScaledPicture(source, "image/gif", scaled, preview));
    // The reference is the same gradient scaled by Qt, so what remains between the two is mainly
    // the palette and the dithering.
    QImage expected = gradient(1000, 3000).scaled(720, 2160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage gif = QImage(QString::fromStdString(scaled)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(gif.size(), expected.size());
    EXPECT_EQ(sizeOf(preview), QSize(720, 1280));
    double total = 0;
    int patches = 0;
    for (int y = 0; y + 4 <= gif.height(); y += 4) {
        for (int x = 0; x + 4 <= gif.width(); x += 4, ++patches) {
            // The differences are summed with their signs, so a pixel that is too bright cancels a
            // neighbour that is too dark, as dithering intends.
            int drift[3] = {0, 0, 0};
            for (int j = 0; j < 16; ++j) {
                QRgb a = gif.pixel(x + j % 4, y + j / 4), b = expected.pixel(x + j % 4, y + j / 4);
                drift[0] += qRed(a) - qRed(b);
                drift[1] += qGreen(a) - qGreen(b);
                drift[2] += qBlue(a) - qBlue(b);
            }
            // Gives the patch's mean error per pixel, added over the three channels. If all 16
            // pixels are 5 too red and 3 short of green, it is (80 + 48) / 16 = 8.
            total += (std::abs(drift[0]) + std::abs(drift[1]) + std::abs(drift[2])) / 16.0;
        }
    }
    // The limit applies to the mean over all 180 * 540 = 97,200 patches, so a single patch may
    // exceed it. It comes to a little over 5 per channel.
    EXPECT_LT(total / patches, 16.0);
}

// Pictures and other files of the user's data are the user's alone, as the
// stores are, whatever the umask: each way a file is written here.
TEST(PictureUtil, WrittenFilesAreMadeForTheUserAlone)
{
    TempDir dir;
    const std::string source = savePng(dir, "source.png", 300, 100);
    const struct {
        const char* what;
        std::function<bool(const std::string&)> write;
    } cases[] = {
        {"bytes", [](const std::string& path) { return writeFileBytes(path, "abc", 3); }},
        {"png", [&](const std::string& path) { return resizePictureToBox(source, "image/png", path, 40, 40); }},
        {"jpeg", [&](const std::string& path) { return resizePictureToBox(source, "image/jpeg", path, 40, 40); }},
        {"gif", [&](const std::string& path) { return resizePictureToBox(source, "image/gif", path, 40, 40); }},
    };
    for (const auto& c : cases) {
        // A new name for each row, so the mode seen is the one the file was created with and not
        // one left from an earlier file.
        const std::string path = dir.file(std::string("out.") + c.what);
        // With a umask of 0 nothing is masked off, so a writer that asks for wider rights than the
        // user's own is found out. A usual umask could hide it.
        const mode_t before = ::umask(0);
        // Kept in a variable so that the umask is restored before an ASSERT can leave the test.
        const bool written = c.write(path);
        ::umask(before);
        struct stat st {};
        ASSERT_TRUE(written) << c.what;
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.what;
        // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits, so
        // none of those may be set beyond the owner's read and write.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
    }
}
