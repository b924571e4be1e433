/*
 * Table-driven checks of the functions that place windows by arithmetic alone, and of two that
 * choose a message preview and weather picture names. The tests pass plain points, sizes and
 * rectangles to a function and compare its result with exact numbers, so no window has to be
 * opened. Screens are handed in as rectangles too, which lets one machine stand for a panel above
 * or below, a second monitor, or no known screen (an invalid QRect). Many rows sit one pixel or
 * one millisecond from a limit, and the numbers depend on QRect's right() and bottom() being the
 * last pixel inside.
 */
#include "ui/shell/logic/ShellGeometry.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "../ShellTestApp.h"
#include "engine/WeatherWeekInfo.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>);

// The code is one of the HT* hit-test values that a window returns to say which part of its frame
// lies under the mouse.
struct HitCase {
    QPoint point;
    int code;
};

TEST(HitTestBorder, BandsWithStrictComparisons)
{
    const QSize window(100, 80);
    const QMargins border(4, 4, 4, 4);
    // With a width of 100 and a right margin of 4, the right band starts where x > 96, so 96 is
    // still client and 97 is HTRIGHT. The left band needs x < 4, so 4 is client. Vertically the
    // same rule gives 76 as client and 77 as HTBOTTOM for a height of 80.
    const HitCase cases[] = {
        {{2, 2}, HTTOPLEFT},       {{50, 2}, HTTOP},     {{98, 2}, HTTOPRIGHT},   {{2, 40}, HTLEFT},
        {{50, 40}, HTCLIENT},      {{98, 40}, HTRIGHT},  {{2, 78}, HTBOTTOMLEFT}, {{50, 78}, HTBOTTOM},
        {{98, 78}, HTBOTTOMRIGHT}, {{96, 40}, HTCLIENT},  // x == w - right: not yet the right band
        {{4, 40}, HTCLIENT},                              // x == left: not the left band
        {{97, 40}, HTRIGHT},       {{50, 76}, HTCLIENT}, {{50, 77}, HTBOTTOM},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(hitTestBorder(c.point, window, border), c.code) << c.point.x() << "," << c.point.y();
}

TEST(InputTipLayoutTest, TheUsualCallOpensAboveAndLeftWithTheArrowAtTheAnchorCorner)
{
    // Anchor at (700, 300), 200 x 30; the tip 150 x 40.
    QRect anchor(QPoint(700, 300), QPoint(199, 29));
    InputTipLayout layout = layoutInputTip(anchor, QPoint(700, 300), QSize(150, 40), QSize(150, 40), true);
    EXPECT_FALSE(layout.below);
    EXPECT_FALSE(layout.right);
    // 568 is 700 + 18 - 150, so the tip reaches 18 pixels past the anchor point and extends to its
    // left. 260 is 300 - 40, which puts the tip's full height above that point.
    EXPECT_EQ(layout.position, QPoint(568, 260));
    // The notch's point, in global coordinates.
    QPolygonF outline = layout.outline.toFillPolygon();
    // The outline is in the tip's own coordinates, so the position must be added before it can be
    // compared with the anchor. Here (568, 260) + (127, 39) gives (695, 299), five pixels left of
    // the anchor point and one above it.
    EXPECT_TRUE(outline.contains(QPointF(127, 39)));
    EXPECT_EQ(layout.position + QPoint(127, 39), QPoint(695, 299));
}

// The anchor and the point are separate inputs and need not agree: the "below only" row has its
// anchor at x 500 but its point at x 0.
struct TipCase {
    const char* name;
    QRect anchor;
    QPoint point;
    bool arrow;
    bool below;
    bool right;
    QPoint position;
    // Counts path elements, not corners: 8 with the arrow and 5 without it, so the notch accounts
    // for three. Drawing the outline with other path calls would change these numbers even if it
    // looked the same.
    int outlinePoints;
};

TEST(InputTipLayoutTest, PlacementByQuadrant)
{
    const QSize s(150, 40);
    // The x position follows the point, not the anchor. Opening left gives point + 18 - 150, so
    // point 0 yields -132; opening right gives point - 18, so point 5 yields -13. Negative
    // positions are expected here: this layout is not pushed back onto a screen.
    const TipCase cases[] = {
        {"usual", QRect(QPoint(700, 300), QPoint(199, 29)), {700, 300}, true, false, false, {568, 260}, 8},
        {"no arrow", QRect(QPoint(700, 300), QPoint(199, 29)), {700, 300}, false, false, false, {568, 260}, 5},
        {"top-left corner", QRect(QPoint(0, 0), QPoint(199, 59)), {0, 0}, true, true, true, {-18, 0}, 8},
        {"below only", QRect(QPoint(500, 0), QPoint(99, 59)), {0, 0}, true, true, false, {-132, 0}, 8},
        {"right only", QRect(QPoint(5, 5), QPoint(199, 29)), {5, 5}, true, false, true, {-13, -39}, 8},
    };
    for (const TipCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputTipLayout layout = layoutInputTip(c.anchor, c.point, s, s, c.arrow);
        EXPECT_EQ(layout.below, c.below);
        EXPECT_EQ(layout.right, c.right);
        EXPECT_EQ(layout.position, c.position);
        EXPECT_EQ(layout.outline.elementCount(), c.outlinePoints);
    }
}

// A null window rectangle with a list height of 0 is the expected answer for no rows.
struct RemindCase {
    int rows;
    int listHeight;
    QRect window;
};

TEST(RemindLayoutTest, AtMostSixRowsInTheBottomRightCorner)
{
    const QRect available(0, 0, 1920, 1040);  // right() 1919, bottom() 1039
    // Each row adds 45 pixels to the list until six rows (270), and the window is the list plus
    // 72: one row gives 45 + 72 = 117. The seventh row leaves both heights at the six-row values.
    // The window's top is bottom() minus its height, 1039 - 117 for one row, so its last pixel row
    // is 1038.
    const RemindCase cases[] = {
        {0, 0, QRect()},
        {1, 45, QRect(1653, 1039 - 117, 260, 117)},
        {5, 225, QRect(1653, 1039 - 297, 260, 297)},
        {6, 270, QRect(1653, 1039 - 342, 260, 342)},
        {7, 270, QRect(1653, 1039 - 342, 260, 342)},
    };
    for (const RemindCase& c : cases) {
        RemindLayout layout = remindLayout(c.rows, available);
        EXPECT_EQ(layout.listHeight, c.listHeight) << c.rows;
        EXPECT_EQ(layout.window, c.window) << c.rows;
    }
}

struct PlaceCase {
    const char* name;
    QRect owner;
    QSize size;
    QPoint at;
};

TEST(PlaceOverTest, CentredOverTheOwnerAndWhollyOnTheScreen)
{
    const QRect available(0, 0, 1280, 770);  // a panel below
    // Centring comes first, then the limits. The first row gives x = 400 + (300 - 420) / 2 = 340
    // and y = 100 + (600 - 300) / 2 = 250. At the right edge, centring gives 930, which is pulled
    // back to 1280 - 420 = 860. A window larger than the screen would get a negative limit, so the
    // top-left limit has to win and the answer is (0, 0).
    const PlaceCase cases[] = {
        {"in the middle", QRect(400, 100, 300, 600), QSize(420, 300), QPoint(340, 250)},
        {"owner at the left edge", QRect(0, 100, 280, 600), QSize(420, 300), QPoint(0, 250)},
        {"owner at the right edge", QRect(1000, 100, 280, 600), QSize(420, 300), QPoint(860, 250)},
        {"owner partly above", QRect(500, -200, 280, 300), QSize(420, 300), QPoint(430, 0)},
        {"owner low", QRect(500, 600, 280, 300), QSize(420, 300), QPoint(430, 470)},
        {"larger than the screen", QRect(0, 0, 280, 600), QSize(1400, 900), QPoint(0, 0)},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeOver(c.owner, c.size, available), c.at);
    }
    // An invalid rectangle must switch the limits off rather than count as an empty screen: the
    // centred x of 0 + (280 - 420) / 2 = -70 stays negative.
    EXPECT_EQ(placeOver(QRect(0, 100, 280, 600), QSize(420, 300), QRect()), QPoint(-70, 250))
        << "no screen known: centred only";
}

// A popup beside the main panel (the weather's, 230 x 230 with its slide)
// and a window opened at a button's corner (the skin window): each wholly on
// the screen it is shown on, whichever screen and edge.
TEST(PlaceBesideTest, BesideTheOwnerOnItsScreenAndWhollyWithinIt)
{
    const QSize popup(230, 230);
    const QRect panelBelow(0, 0, 1920, 1040);
    const QRect rightScreen(1920, 0, 1280, 1024);
    const struct {
        const char* name;
        QRect owner;
        QRect available;
        QPoint at;
    } cases[] = {
        {"room on the right", QRect(1000, 300, 280, 600), panelBelow, QPoint(1279, 250)},
        {"no room on the right", QRect(1640, 300, 280, 600), panelBelow, QPoint(1395, 250)},
        {"panel at the top", QRect(1000, 10, 280, 600), panelBelow, QPoint(1279, 0)},
        {"on the second screen, at its right edge", QRect(2900, 300, 280, 600), rightScreen, QPoint(2655, 250)},
        {"on the second screen, room on the right", QRect(2000, 300, 280, 600), rightScreen, QPoint(2279, 250)},
        {"low on the screen", QRect(1000, 900, 280, 600), panelBelow, QPoint(1279, 810)},
        {"no screen known", QRect(1000, 10, 280, 600), QRect(), QPoint(1279, -40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 50 is how far the popup's top is raised above the owner's, and 15 is the gap used only
        // when it opens on the left.
        const QPoint at = placeBeside(c.owner, popup, c.available, 50, 15);
        EXPECT_EQ(at, c.at);
        // Containment can be asked only of a known screen; the last row keeps its negative y of
        // -40 because there is nothing to limit it.
        if (c.available.isValid()) {
            EXPECT_TRUE(c.available.contains(QRect(at, popup)));
        }
    }

    const QSize skin(300, 200);
    const struct {
        const char* name;
        QPoint wanted;
        QRect available;
        QPoint at;
    } corners[] = {
        {"in the middle", QPoint(800, 400), panelBelow, QPoint(800, 400)},
        {"near the right edge", QPoint(1800, 20), panelBelow, QPoint(1620, 20)},
        {"near the bottom", QPoint(800, 1000), panelBelow, QPoint(800, 840)},
        {"on the second screen", QPoint(3100, 900), rightScreen, QPoint(2900, 824)},
        {"no screen known", QPoint(3100, 900), QRect(), QPoint(3100, 900)},
    };
    for (const auto& c : corners) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keptWithin(c.wanted, skin, c.available), c.at);
    }
}

struct CascadeCase {
    const char* name;
    QPoint last;
    QSize size;
    QRect available;
    QPoint at;
};

TEST(CascadeAfterTest, NextToTheLastWhileWhollyOnTheScreenElseAtItsTopLeft)
{
    const QSize chat(620, 540);
    const QRect panelBelow(0, 0, 1920, 1040);      // 1920 x 1080, a panel below
    const QRect panelAbove(0, 27, 1920, 1053);     // and one above instead
    const QRect rightScreen(1920, 0, 1280, 1024);  // the second of two screens
    // The next window goes 20 right and 35 down from the last. From y 465 it starts at 500 and
    // ends at 500 + 540 = 1040, which just fits; from 466 it would pass the edge by one pixel and
    // restarts. The restart point is the available area's own top-left, so (0, 27) below a panel
    // and (1920, 0) on the second screen, not the desktop's origin.
    const CascadeCase cases[] = {
        {"room below", QPoint(400, 200), chat, panelBelow, QPoint(420, 235)},
        {"bottom just on the screen", QPoint(400, 465), chat, panelBelow, QPoint(420, 500)},
        {"bottom one pixel below it", QPoint(400, 466), chat, panelBelow, QPoint(0, 0)},
        {"the fourth of a cascade from the middle", QPoint(700, 510), chat, panelBelow, QPoint(0, 0)},
        {"right edge past the screen", QPoint(1290, 100), chat, panelBelow, QPoint(0, 0)},
        {"last dragged partly off the left", QPoint(-100, 100), chat, panelBelow, QPoint(0, 0)},
        {"a panel above: starts below it", QPoint(400, 520), chat, panelAbove, QPoint(0, 27)},
        {"a panel above: last under it", QPoint(400, -20), chat, panelAbove, QPoint(0, 27)},
        {"on the second screen", QPoint(2000, 100), chat, rightScreen, QPoint(2020, 135)},
        {"low on the second screen", QPoint(2000, 460), chat, rightScreen, QPoint(1920, 0)},
        {"larger than the screen", QPoint(0, 0), QSize(2000, 1200), panelBelow, QPoint(0, 0)},
        {"no screen known", QPoint(400, 900), chat, QRect(), QPoint(420, 935)},
    };
    for (const CascadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = cascadeAfter(c.last, c.size, c.available);
        EXPECT_EQ(at, c.at);
        // A window larger than the area cannot be contained in it wherever it is put, so that row
        // is checked for its position only.
        const bool fits =
            c.available.isValid() && c.size.width() <= c.available.width() && c.size.height() <= c.available.height();
        if (fits) {
            EXPECT_TRUE(c.available.contains(QRect(at, c.size)));
        }
    }
}

struct PreviewCase {
    int msgtype;
    const char* expected;
};

TEST(RemindPreviewTest, KindsOfMessages)
{
    // Picture, sound, card and file kinds give a fixed label and drop the text. Kinds 1, 4 and 37
    // return the text as it came, with "&amp;" neither decoded nor escaped a second time.
    const PreviewCase cases[] = {
        {2, "[图片]"},  {5, "[图片]"},  {15, "[图片]"},         {3, "[声音]"},          {6, "[声音]"},
        {16, "[声音]"}, {7, "[名片]"},  {10, "[名片]"},         {17, "[名片]"},         {18, "[名片]"},
        {33, "[文件]"}, {36, "[文件]"}, {1, "你好 &amp; 再见"}, {4, "你好 &amp; 再见"}, {37, "你好 &amp; 再见"},
    };
    for (const PreviewCase& c : cases)
        EXPECT_EQ(remindPreview(c.msgtype, QStringLiteral("你好 &amp; 再见")), QString::fromUtf8(c.expected))
            << c.msgtype;
}

struct WeatherCase {
    const char* name;
    QTime now;
    const char* img2;
    const char* img4;
    QStringList expected;
};

TEST(WeatherPictureNames, DayFromEightToTwentyInclusiveAndNightSkipsNinetyNine)
{
    // By day the names use img_single, img3 and img5 with the prefix "d"; by night img_single,
    // img2 and img4 with "n". Both 08:00:00.000 and 20:00:00.000 count as day, and one millisecond
    // outside them is night. A night picture of "99" is replaced by the day one that follows it,
    // so img2 gives way to img3 and img4 to img5.
    const WeatherCase cases[] = {
        {"08:00:00.000", QTime(8, 0, 0, 0), "2", "4", {"d0", "d3", "d5"}},
        {"20:00:00.000", QTime(20, 0, 0, 0), "2", "4", {"d0", "d3", "d5"}},
        {"20:00:00.001", QTime(20, 0, 0, 1), "2", "4", {"n0", "n2", "n4"}},
        {"07:59:59.999", QTime(7, 59, 59, 999), "2", "4", {"n0", "n2", "n4"}},
        {"night 99", QTime(23, 0), "99", "99", {"n0", "n3", "n5"}},
    };
    for (const WeatherCase& c : cases) {
        WeatherWeekInfo week;
        week.img_single = "0";
        week.img2 = c.img2;
        week.img3 = "3";
        week.img4 = c.img4;
        week.img5 = "5";
        EXPECT_EQ(weatherPictureNames(week, c.now), c.expected) << c.name;
    }
}

}  // namespace
