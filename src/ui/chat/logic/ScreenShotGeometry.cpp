/*
 * Works out where a screenshot selection lies while it is drawn, moved or resized, and where its
 * handles and information box stand. Nothing is kept between calls: a drag passes its starting
 * points and the present one and gets a new rectangle back. The number handleAt finds is the one
 * resizedSelection takes.
 */
#include "ui/chat/logic/ScreenShotGeometry.h"

#include <algorithm>
#include <cstdlib>

QRect rectFromPoints(const QPoint& a, const QPoint& b)
{
    // The + 1 counts both end points, so bottomRight() is again the greater corner: (10,20) and
    // (4,25) give x 4, y 20, width 7, height 6.
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()) + 1,
                 std::abs(a.y() - b.y()) + 1);
}

QRect movedSelection(const QPoint& startPoint, const QPoint& endPoint, const QPoint& moveStart, QPoint moveCurrent,
                     const QSize& screen)
{
    const QRect r = rectFromPoints(startPoint, endPoint);
    QPoint d = moveCurrent - moveStart;
    // Pulls the point back so that the left edge lands on 0, given a press at or right of that
    // edge: edge 30, press 50 and mouse 10 make d -40; the point becomes 20 and the final d -30.
    if (r.x() + d.x() < 0)
        moveCurrent.setX(std::abs(r.x() - moveStart.x()));
    if (r.y() + d.y() < 0)
        moveCurrent.setY(std::abs(r.y() - moveStart.y()));
    if (r.bottomRight().x() + d.x() > screen.width())
        moveCurrent.setX(screen.width() + moveStart.x() - r.bottomRight().x());
    if (r.bottomRight().y() + d.y() > screen.height())
        moveCurrent.setY(screen.height() + moveStart.y() - r.bottomRight().y());
    d = moveCurrent - moveStart;
    return rectFromPoints(startPoint + d, endPoint + d);
}

QRect resizedSelection(const QPoint& startPoint, const QPoint& endPoint, const QPoint& c, int handle)
{
    const QRect r = rectFromPoints(startPoint, endPoint);
    switch (handle) {
    case 1:
        return rectFromPoints(r.bottomRight(), c);
    case 2:
        // An edge handle moves one axis only; min and abs keep the size from turning negative when
        // c passes the opposite edge.
        return QRect(r.x(), std::min(c.y(), r.bottom()), r.width(), std::abs(c.y() - r.bottom()));
    case 3:
        return rectFromPoints(r.bottomLeft(), c);
    case 4:
        return QRect(std::min(r.x(), c.x()), r.y(), std::abs(r.left() - c.x()), r.height());
    case 5:
        return rectFromPoints(r.topLeft(), c);
    case 6:
        return QRect(r.x(), std::min(r.y(), c.y()), r.width(), std::abs(c.y() - r.top()));
    case 7:
        return rectFromPoints(c, r.topRight());
    case 8:
        return QRect(std::min(c.x(), r.right()), r.y(), std::abs(r.right() - c.x()), r.height());
    default:
        return r;
    }
}

namespace {
// The integer mean of two points (QPoint's division rounds instead).
QPoint middle(const QPoint& a, const QPoint& b)
{
    return QPoint((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
}
}  // namespace

void handleRects(const QRect& s, QRect out[8])
{
    const QPoint tl = s.topLeft();
    const QPoint tr = s.topRight();
    const QPoint bl = s.bottomLeft();
    const QPoint br = s.bottomRight();
    const QPoint points[8] = {
        tl, tr, bl, br, middle(tl, tr), middle(bl, br), middle(tl, bl), middle(tr, br),
    };
    for (int i = 0; i < 8; ++i)
        out[i] = QRect(points[i].x() - 2, points[i].y() - 3, 4, 5);
}

int handleAt(const QRect& selection, const QPoint& point)
{
    QRect r[8];
    handleRects(selection, r);
    // Rectangles in drawing order, tested by handle number.
    const int byNumber[8] = {0, 4, 1, 7, 3, 5, 2, 6};
    // Where the handles of a small selection overlap, the lowest number wins.
    for (int n = 0; n < 8; ++n) {
        if (r[byNumber[n]].contains(point))
            return n + 1;
    }
    return 0;
}

QRect infoBoxRect(const QRect& selection)
{
    // A selection at y 100 gets a box from 28 to 97, two pixels clear of it.
    const int y0 = selection.y() > 70 ? selection.y() - 70 : selection.y();
    return QRect(selection.x(), y0 - 2, 220, 70);
}
