/*
 * Checks the arithmetic of the avatar crop view without any window: fitting a picture into the
 * view, placing the first square, turning, finding the handle under the mouse, moving and
 * resizing. The expected values are whole pixels worked out beforehand, so a changed rounding
 * shows up as a failure. QRect's right() and bottom() are inclusive, which explains the ends one
 * pixel short of left plus width.
 */
#include <gtest/gtest.h>

#include "ui/prefs/logic/CropGeometry.h"

namespace {

using namespace cropgeometry;

const QSize kView(443, 300);

// For 1000x600 the width decides: 443/1000 gives 443x265, with the fraction dropped. Centring
// subtracts halves, 150 - 132 = 18 for the top edge. The first square takes four fifths of the
// shorter side, 265 * 0.8 = 212, and is centred in the picture.
TEST(CropGeometry, FittingAndTheFirstSquare)
{
    struct Case {
        const char* name;
        QSize picture;
        int angle;
        QSize scaled;       // before the turn
        QRect pictureRect;  // after it
        QRect selection;
    };
    const Case cases[] = {
        {"wide picture scaled down", {1000, 600}, 0, {443, 265}, {0, 18, 443, 265}, {115, 44, 212, 212}},
        {"small picture kept", {200, 100}, 0, {200, 100}, {121, 100, 200, 100}, {180, 109, 80, 80}},
        {"quarter turn fits the swapped view", {1000, 600}, 90, {300, 180}, {131, 0, 180, 300}, {148, 77, 144, 144}},
        {"wider than the view", {600, 300}, 0, {443, 221}, {0, 40, 443, 221}, {132, 61, 176, 176}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize scaled = scaledSize(c.picture, kView, c.angle);
        EXPECT_EQ(scaled, c.scaled);
        const bool quarter = c.angle == 90 || c.angle == -90 || c.angle == 270 || c.angle == -270;
        const QRect pictureRect = centred(quarter ? scaled.transposed() : scaled, kView);
        EXPECT_EQ(pictureRect, c.pictureRect);
        EXPECT_EQ(firstSelection(pictureRect), c.selection);
    }
}

// Left turns count down and right turns count up, and both fall back to 0 at a full circle, so
// -270 and 90 are separate values for the same position.
TEST(CropGeometry, QuarterTurnsComeRoundToZero)
{
    int angle = 0;
    const int left[] = {-90, -180, -270, 0};
    for (int expected : left) {
        angle = rotatedLeft(angle);
        EXPECT_EQ(angle, expected);
    }
    EXPECT_EQ(rotatedRight(0), 90);
    EXPECT_EQ(rotatedRight(180), 270);
    EXPECT_EQ(rotatedRight(270), 0);
}

// Numbers run clockwise from 1 at the top-left corner, with 0 for no handle. The array has another
// order, corners before sides: h[3] lies on the bottom-right corner, number 5, and h[4] on the top
// side, number 2.
TEST(CropGeometry, HandlesAndTheirNumbers)
{
    const QRect sel(100, 50, 81, 81);  // right 180, bottom 130
    const auto h = handles(sel);
    EXPECT_EQ(h[0], QRect(98, 47, 4, 5));
    EXPECT_EQ(h[3], QRect(178, 127, 4, 5));
    EXPECT_EQ(h[4], QRect(138, 47, 4, 5));
    struct Case {
        QPoint at;
        int number;
    };
    const Case cases[] = {{{100, 50}, 1},  {{140, 50}, 2},  {{180, 50}, 3}, {{180, 90}, 4}, {{180, 130}, 5},
                          {{140, 130}, 6}, {{100, 130}, 7}, {{100, 90}, 8}, {{140, 90}, 0}, {{10, 10}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(handleAt(h, c.at), c.number) << c.at.x() << "," << c.at.y();
}

TEST(CropGeometry, MovingStopsAtThePictureEdge)
{
    const QRect pic(0, 18, 443, 265);
    const QRect sel(115, 44, 212, 212);
    struct Case {
        const char* name;
        QPoint drag;
        QPoint topLeft;
    };
    const Case cases[] = {
        {"inside", {10, -5}, {125, 39}},
        {"far left", {-500, 0}, {0, 44}},
        {"far up", {0, -500}, {115, 18}},
        {"far right and down", {500, 500}, {231, 71}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint last(200, 150);
        // limitMove() returns a mouse position, not a rectangle: the point at which the drag
        // counts as stopped. Far right and down, the square's corner ends at 443 - 212 = 231 and
        // 18 + 265 - 212 = 71.
        const QPoint current = limitMove(sel, pic, last, last + c.drag);
        EXPECT_EQ(sel.translated(current - last).topLeft(), c.topLeft);
        EXPECT_TRUE(pic.contains(sel.translated(current - last)));
    }
}

// A corner handle keeps the opposite corner in place. A side handle keeps the opposite side and
// changes the other direction evenly: the right side at x = 300 gives a width of 300 - 115 + 1 =
// 186 and moves the top by (212 - 186) / 2 = 13, from 44 to 57.
TEST(CropGeometry, ResizingKeepsASquareOfAtLeastTwelve)
{
    const QRect pic(0, 18, 443, 265);
    const QRect sel(115, 44, 212, 212);  // right 326, bottom 255
    struct Case {
        const char* name;
        int handle;
        QPoint to;
        QRect expected;
    };
    const Case cases[] = {
        {"bottom-right onto the top-left", 5, {0, 0}, {115, 44, 12, 12}},
        {"top-left onto the bottom-right", 1, {400, 400}, {315, 244, 12, 12}},
        {"top-left outward stops at the picture", 1, {-50, -50}, {90, 19, 237, 237}},
        {"bottom-right outward", 5, {500, 500}, {115, 44, 238, 238}},
        {"top-right inward", 3, {215, 144}, {115, 156, 100, 100}},
        {"bottom-left inward", 7, {215, 144}, {227, 44, 100, 100}},
        {"right side inward", 4, {300, 100}, {115, 57, 186, 186}},
        {"right side outward limited by the room above and below", 4, {400, 100}, {115, 31, 238, 238}},
        {"top side up to the picture edge", 2, {200, 18}, {102, 18, 238, 238}},
        {"bottom side onto the top", 6, {200, 0}, {214, 44, 13, 13}},
        {"left side onto the right", 8, {500, 100}, {314, 143, 13, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect out = resized(sel, pic, c.handle, c.to);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(out.width(), out.height());
    }
}

}  // namespace
