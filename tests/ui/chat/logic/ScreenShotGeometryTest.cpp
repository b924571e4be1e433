/*
 * Checks the arithmetic of a screenshot selection with plain points and rectangles, no screen
 * needed: building it from two points, moving it, resizing it by a numbered handle, finding the
 * handle under a point and placing the information box. Start and end points both belong to the
 * selection, so (100, 100) to (199, 149) is 100 by 50.
 */
#include "ui/chat/logic/ScreenShotGeometry.h"

#include <gtest/gtest.h>

TEST(ScreenShotGeometry, RectangleFromTwoPointsIncludesBoth)
{
    EXPECT_EQ(rectFromPoints(QPoint(5, 5), QPoint(5, 5)), QRect(5, 5, 1, 1));
    // The points may come in either order: 30 - 10 + 1 = 21 each way.
    EXPECT_EQ(rectFromPoints(QPoint(30, 40), QPoint(10, 20)), QRect(10, 20, 21, 21));
}

TEST(ScreenShotGeometry, MovingStopsAtTheScreenEdges)
{
    const QSize screen(800, 600);
    struct Case {
        const char* name;
        QPoint start;
        QPoint end;
        QPoint moveStart;
        QPoint moveCurrent;
        QRect result;
    };
    // The selection moves by the drag's offset and keeps its size: (150, 120) to (170, 130) adds
    // 20 and 10. A drag to x = 10 would put the left side at -40, so it stops at 0.
    const Case cases[] = {
        {"inside", {100, 100}, {199, 149}, {150, 120}, {170, 130}, {120, 110, 100, 50}},
        {"past the left edge", {100, 100}, {199, 149}, {150, 120}, {10, 120}, {0, 100, 100, 50}},
        {"past the top edge", {100, 100}, {199, 149}, {150, 120}, {150, 5}, {100, 0, 100, 50}},
        {"past the right edge", {100, 100}, {199, 149}, {150, 120}, {900, 120}, {701, 100, 100, 50}},
        {"past the bottom edge", {100, 100}, {199, 149}, {150, 120}, {150, 900}, {100, 551, 100, 50}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(movedSelection(c.start, c.end, c.moveStart, c.moveCurrent, screen), c.result) << c.name;
}

TEST(ScreenShotGeometry, ResizingByEachHandle)
{
    const QPoint s(100, 100);
    const QPoint e(199, 149);  // (100, 100, 100, 50)
    struct Case {
        int handle;
        QPoint current;
        QRect result;
    };
    // A corner handle moves two sides: handle 1 at (90, 80) gives a width of 199 - 90 + 1 = 110.
    // An edge handle ignores the other coordinate, and handle 0 changes nothing.
    const Case cases[] = {
        {1, {90, 80}, {90, 80, 110, 70}},     {2, {150, 80}, {100, 80, 100, 69}},
        {3, {220, 90}, {100, 90, 121, 60}},   {4, {250, 120}, {100, 100, 150, 50}},
        {5, {210, 160}, {100, 100, 111, 61}}, {6, {150, 170}, {100, 100, 100, 70}},
        {7, {90, 160}, {90, 100, 110, 61}},   {8, {80, 120}, {80, 100, 119, 50}},
        {0, {10, 10}, {100, 100, 100, 50}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resizedSelection(s, e, c.current, c.handle), c.result) << c.handle;
}

TEST(ScreenShotGeometry, HandlesAndTheInformationBox)
{
    const QRect sel(100, 100, 100, 50);
    struct Case {
        QPoint point;
        int handle;
    };
    // Handles count clockwise from the top-left corner, with the edge ones halfway: (100 + 199) /
    // 2 = 149. A point inside but off them gives 0.
    const Case cases[] = {
        {{100, 100}, 1}, {{149, 100}, 2}, {{199, 100}, 3}, {{199, 124}, 4}, {{199, 149}, 5},
        {{149, 149}, 6}, {{100, 149}, 7}, {{100, 124}, 8}, {{150, 125}, 0}, {{300, 300}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handleAt(sel, c.point), c.handle) << c.point.x() << "," << c.point.y();
    // The top lies 72 above the selection's, 100 - 72 = 28, which leaves two rows free under the
    // box.
    EXPECT_EQ(infoBoxRect(sel), QRect(100, 28, 220, 70)) << "above a selection lower than 70";
    // 40 - 72 would be negative, so the box starts two above the selection's top and covers part
    // of it.
    EXPECT_EQ(infoBoxRect(QRect(10, 40, 50, 50)), QRect(10, 38, 220, 70)) << "over the top of a high one";
}
