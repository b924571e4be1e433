/*
 * Pins the numbers behind the chat window's drawing and file handling: progress bar pieces,
 * transfer buttons, file names and icons, the emoticon panel, and picture sizes. Tables pair
 * inputs with expected results, and the value streamed after a check tells which row failed. The
 * functions under test take plain sizes, points and strings, so no window is opened here.
 */
#include "ui/chat/logic/ChatGeometry.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../../shell/ShellTestApp.h"
#include "ui/shell/logic/ShellHelpers.h"

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>);

TEST(ProgressParts, CapThenStretchedMiddle)
{
    struct Case {
        int width;
        int percent;
        int cap;
        int stretch;
    };
    // The filled width is the percentage of the total, and the cap takes up to 12 pixels of it. At
    // 5% of 200 the fill is 10, all cap; at 57% it is 114, a cap of 12 and a stretch of 102.
    const Case cases[] = {
        {200, 0, 0, 0}, {200, 5, 10, 0}, {200, 6, 12, 0}, {200, 50, 12, 88}, {200, 100, 12, 188}, {200, 57, 12, 102},
    };
    for (const Case& c : cases) {
        const ProgressParts p = progressParts(c.width, c.percent);
        EXPECT_EQ(p.cap, c.cap) << c.percent;
        EXPECT_EQ(p.stretch, c.stretch) << c.percent;
    }
}

TEST(TransferButtons, ByStateAndDirection)
{
    struct Case {
        FtNotice state;
        bool sent;
        const char* first;
        int firstId;
        const char* second;
        int secondId;
        bool changed;
    };
    // An empty text with id 0 stands for a button that is not offered. Progress gives the same
    // single button in both directions, while Other depends on the direction: a sent file gets id
    // 5 alone, a received one ids 4 and 3. For Failed, changed is false and both buttons are
    // empty.
    const Case cases[] = {
        {FtNotice::Progress, true, "取消", 6, "", 0, true},
        {FtNotice::Progress, false, "取消", 6, "", 0, true},
        {FtNotice::Finished, false, "打开文件夹", 2, "打开", 1, true},
        {FtNotice::Other, true, "重新发送", 5, "", 0, true},
        {FtNotice::Other, false, "另存为", 4, "接收", 3, true},
        {FtNotice::Failed, false, "", 0, "", 0, false},
    };
    for (const Case& c : cases) {
        const TransferButtons b = transferButtons(c.state, c.sent);
        EXPECT_EQ(b.changed, c.changed) << static_cast<int>(c.state);
        EXPECT_EQ(b.firstText.toStdString(), c.first) << static_cast<int>(c.state);
        EXPECT_EQ(b.firstId, c.firstId) << static_cast<int>(c.state);
        EXPECT_EQ(b.secondText.toStdString(), c.second) << static_cast<int>(c.state);
        EXPECT_EQ(b.secondId, c.secondId) << static_cast<int>(c.state);
    }
}

TEST(FileNames, TypesBaseNamesAndOfferedNames)
{
    struct TypeCase {
        const char* path;
        int type;
        const char* icon;
    };
    // Type 0 goes with other.png, both for a name without an extension and for one whose ending is
    // not recognised.
    const TypeCase types[] = {
        {"/a/report.docx", 2, "doc.png"}, {"/a/P.JPG", 0, "other.png"}, {"/a/x.tar.gz", 0, "other.png"},
        {"/a/song.mp3", 8, "media.png"},  {"/a/noext", 0, "other.png"}, {"t.txt", 1, "txt.png"},
        {"/a/p.jpeg", 6, "img.png"},      {"/a/p.bmp", 6, "img.png"},   {"/a/p.webp", 0, "other.png"},
    };
    for (const TypeCase& c : types) {
        EXPECT_EQ(fileTypeOf(c.path), c.type) << c.path;
        EXPECT_EQ(fileTypeIconName(c.path).toStdString(), c.icon) << c.path;
    }
    EXPECT_EQ(fileBaseName("/home/u/文件.txt").toStdString(), "文件.txt");
    EXPECT_EQ(fileBaseName("C:\\docs\\a.doc").toStdString(), "a.doc");

    struct OfferCase {
        const char* offered;
        const char* kept;
    };
    // Only what follows the last slash or backslash is kept, so "../../.bashrc" loses its steps
    // upwards but not the dot of its own name. A last piece of "." or "..", or none at all, gives
    // an empty string, which callers have to expect.
    const OfferCase offers[] = {
        {"报告.pdf", "报告.pdf"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\\..\\b.txt", "b.txt"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"dir/", ""},
    };
    for (const OfferCase& c : offers)
        EXPECT_EQ(offeredFileName(c.offered), c.kept) << c.offered;
    EXPECT_EQ(joinReceivePath("/home/u/接收", "a.txt"), "/home/u/接收/a.txt");
    EXPECT_EQ(joinReceivePath("/home/u/", "a.txt"), "/home/u/a.txt");
}

TEST(FacePicker, PositionAndGrid)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(265, 290);
    // The panel is centred on a button 30 wide: 600 + 15 - 132 = 483, which is 600 - 117, and its
    // bottom meets the button's top at 600 - 290 = 310. Near either screen edge x is held 6 pixels
    // inside instead.
    EXPECT_EQ(facePanelPosition(screen, panel, QPoint(20, 600), 30).x(), 6);
    EXPECT_EQ(facePanelPosition(screen, panel, QPoint(1250, 600), 30).x(), 1279 - 6 - 265);
    EXPECT_EQ(facePanelPosition(screen, panel, QPoint(600, 600), 30), QPoint(600 - 117, 310));

    // Only whole cells count: 249 / 31 gives 8 and 249 / 48 gives 5.
    const FaceGrid classic = faceGridOf(QSize(249, 249), QSize(31, 31));
    EXPECT_EQ(classic.rows, 8);
    EXPECT_EQ(classic.columns, 8);
    EXPECT_EQ(faceGridOf(QSize(249, 249), QSize(48, 48)).rows, 5);

    QRect cell;
    const int left = classic.rect.left();
    EXPECT_EQ(faceGridHit(classic, QPoint(left + 31, 5), 20, &cell), 0) << "the right border line belongs to the cell";
    EXPECT_EQ(cell, QRect(left, 0, 31, 31));
    // Column 1 of row 1 in a grid of 8 columns is 1 * 8 + 1 = 9.
    EXPECT_EQ(faceGridHit(classic, QPoint(left + 32, 40), 20, &cell), 9);
    // A miss returns the third argument, 20 here, so a result names an entry only when it is below
    // that number.
    EXPECT_EQ(faceGridHit(classic, QPoint(0, 248), 20, &cell), 20) << "outside the grid";
}

TEST(PictureSizes, InputBoxAndView)
{
    // The longer side is limited to 160, so 400x100 shrinks by 2.5 to 160x40, and a smaller
    // picture is left alone.
    EXPECT_EQ(inputPictureSize(QSize(400, 100)), QSize(160, 40));
    EXPECT_EQ(inputPictureSize(QSize(100, 50)), QSize(100, 50));
    EXPECT_EQ(inputPictureSize(QSize(100, 400)), QSize(40, 160));
    EXPECT_EQ(viewPictureBox(QSize(480, 360)), QSize(400, 300));
}

// The viewer draws a picture as large as the screen's room allows without
// stretching it, and never smaller than its window's least content.
TEST(PictureSizes, TheViewerKeepsProportions)
{
    const QSize least(300, 200);
    struct Case {
        const char* name;
        QSize picture;
        QSize available;
        QSize content;
    };
    // The photo is limited by height: 4000 * 1063 / 3000 gives 1417. The panorama would be
    // 1838x153, so its content height is raised to the least 200.
    const Case cases[] = {
        {"a photo larger than the screen", {4000, 3000}, {1838, 1063}, {1417, 1063}},
        {"a panorama", {12000, 1000}, {1838, 1063}, {1838, 200}},
        {"a tall strip", {400, 20000}, {1838, 1063}, {300, 1063}},
        {"one that fits, not enlarged", {1200, 900}, {1838, 1063}, {1200, 900}},
        {"a small one in the least window", {120, 90}, {1838, 1063}, {300, 200}},
        {"no size read yet", {0, 0}, {1838, 1063}, {300, 200}},
        {"an invalid size", {-1, -1}, {1838, 1063}, {300, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viewerContentSize(c.picture, c.available, least), c.content) << c.name;
        // The invalid size becomes 0x0 first, as fitSize is checked here without the least size.
        const QSize drawn = fitSize(c.picture.expandedTo(QSize(0, 0)), c.available);
        EXPECT_TRUE(drawn.width() <= c.available.width() && drawn.height() <= c.available.height()) << c.name;
        // Proportions kept to the pixel the side worked out from the other
        // rounds to.
        if (!drawn.isEmpty()) {
            // One side is rounded from the other, so only the better of the two differences must
            // be within a pixel. For the panorama, 153 is 0.17 off its exact height, but working
            // back from 153 gives a width of 1836 against 1838.
            const double width = double(c.picture.width()) * drawn.height() / c.picture.height();
            const double height = double(c.picture.height()) * drawn.width() / c.picture.width();
            EXPECT_LE(std::min(std::abs(drawn.width() - width), std::abs(drawn.height() - height)), 1.0) << c.name;
            EXPECT_TRUE(drawn.width() == c.available.width() || drawn.height() == c.available.height() ||
                        drawn == c.picture)
                << c.name << ": as large as the room allows";
        }
    }
}
