/*
 * Computes the rectangles of the avatar crop view in functions that keep no state, so the caller
 * holds the angle, the picture's rectangle and the selection. scaledSize gives the fitted size,
 * centred places it and firstSelection puts a square on it. The number from handleAt is the one
 * resized expects, while limitMove serves a drag of the whole square. QRect's right and bottom are
 * inclusive, left + width - 1, which explains the ones added and subtracted here.
 */
#include "ui/prefs/logic/CropGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace cropgeometry {

// A quarter turn swaps the picture's sides, so they are measured against the view's other sides.
// An 800x600 picture in a 443x300 view at 90 degrees gets s = min(443/600, 300/800) = 0.375 and
// becomes 300x225, which is 225x300 once turned.
QSize scaledSize(const QSize& picture, const QSize& view, int angle)
{
    // A side of zero would be a divisor below.
    if (picture.isEmpty())
        return QSize();
    const bool quarter = std::abs(angle) == 90 || std::abs(angle) == 270;
    const double availWidth = quarter ? view.height() : view.width();
    const double availHeight = quarter ? view.width() : view.height();
    const double s = std::min(availHeight / picture.height(), availWidth / picture.width());
    if (s < 1)
        return QSize(int(s * picture.width()), int(s * picture.height()));
    return picture;
}

QRect centred(const QSize& displayed, const QSize& view)
{
    return QRect(view.width() / 2 - displayed.width() / 2, view.height() / 2 - displayed.height() / 2,
                 displayed.width(), displayed.height());
}

QRect firstSelection(const QRect& pictureRect)
{
    const double side = std::min(0.8 * pictureRect.width(), 0.8 * pictureRect.height());
    const QPoint c = pictureRect.center();
    return QRect(int(c.x() - side / 2), int(c.y() - side / 2), int(side), int(side));
}

std::array<QRect, 8> handles(const QRect& s)
{
    const int l = s.left();
    const int t = s.top();
    const int r = s.right();
    const int b = s.bottom();
    const QPoint points[8] = {{l, t},           {r, t},           {l, b},           {r, b},
                              {(l + r) / 2, t}, {(l + r) / 2, b}, {l, (t + b) / 2}, {r, (t + b) / 2}};
    std::array<QRect, 8> out;
    for (int i = 0; i < 8; ++i)
        out[i] = QRect(points[i] + QPoint(-2, -3), QSize(4, 5));
    return out;
}

int handleAt(const std::array<QRect, 8>& h, const QPoint& point)
{
    // Tried in this order: top-left, bottom-right, top-middle, bottom-middle,
    // top-right, bottom-left, right-middle, left-middle.
    const struct {
        int index;
        int number;
    } order[8] = {{0, 1}, {3, 5}, {4, 2}, {5, 6}, {1, 3}, {2, 7}, {7, 4}, {6, 8}};
    // The first hit wins, so this order decides where the handles of a very small square overlap.
    for (const auto& o : order) {
        if (h[o.index].contains(point))
            return o.number;
    }
    return 0;
}

// With the square's left at 10, the picture's at 0 and a drag from 50 to 30, the square would
// reach -10; current.x becomes 0 + 50 - 10 = 40 and the square stops at 0.
QPoint limitMove(const QRect& sel, const QRect& pic, const QPoint& last, QPoint current)
{
    const int dx = current.x() - last.x();
    const int dy = current.y() - last.y();
    if (sel.left() + dx < pic.left())
        current.setX(pic.left() + last.x() - sel.left());
    if (sel.top() + dy < pic.top())
        current.setY(pic.top() + last.y() - sel.top());
    if (sel.right() + dx > pic.right())
        current.setX(pic.right() + last.x() - sel.right());
    if (sel.bottom() + dy > pic.bottom())
        current.setY(pic.bottom() + last.y() - sel.bottom());
    return current;
}

// Clamps the point to the picture and away from the fixed side, then builds a square anchored on
// what must not move. A corner takes the shorter of its two distances; an edge handle resizes
// about the middle of its edge. Only the width is read, as the selection is taken to be square.
QRect resized(const QRect& sel, const QRect& pic, int handle, QPoint p)
{
    const int L = sel.left();
    const int T = sel.top();
    const int side = sel.width();
    const int R = L + side - 1;
    const int B = T + side - 1;
    const int cx = (L + R) / 2;
    const int cy = (T + B) / 2;
    // An edge handle also widens the square across the drag. Capping the growth at the smaller
    // margin keeps both of those sides inside the picture.
    const int roomSide = std::min(L - pic.left(), pic.right() - R);
    const int roomUpDown = std::min(T - pic.top(), pic.bottom() - B);
    int x = p.x();
    int y = p.y();
    int s = side;
    switch (handle) {
    case 1:
        if (x < pic.left())
            x = pic.left();
        if (x > R - 12)
            x = R - 12;
        if (y < pic.top())
            y = pic.top();
        if (y > B - 12)
            y = B - 12;
        s = std::min(R - x, B - y);
        return QRect(R - s + 1, B - s + 1, s, s);
    case 3:
        if (x > pic.right())
            x = pic.right();
        if (x < L + 12)
            x = L + 12;
        if (y < pic.top())
            y = pic.top();
        if (y > B - 12)
            y = B - 12;
        s = std::min(x - L, B - y);
        return QRect(L, B - s + 1, s, s);
    case 5:
        if (x > pic.right())
            x = pic.right();
        if (x < L + 12)
            x = L + 12;
        if (y > pic.bottom())
            y = pic.bottom();
        if (y < T + 12)
            y = T + 12;
        s = std::min(x - L, y - T);
        return QRect(L, T, s, s);
    case 7:
        if (x < pic.left())
            x = pic.left();
        if (x > R - 12)
            x = R - 12;
        if (y > pic.bottom())
            y = pic.bottom();
        if (y < T + 12)
            y = T + 12;
        s = std::min(R - x, y - T);
        return QRect(R - s + 1, T, s, s);
    case 2: {
        if (y < pic.top())
            y = pic.top();
        else if (y > B - 12)
            y = B - 12;
        // With a square from 100 to 199 and 100 pixels free on both sides, y = 80 gives d = -20
        // and s = 120: left 149 - 59 = 90, top 80, bottom still 199.
        const int d = y - T;
        s = d < 0 ? side + std::min(-d, roomSide) : side - d;
        return QRect(cx - (s - 1) / 2, B - s + 1, s, s);
    }
    case 6: {
        if (y > pic.bottom())
            y = pic.bottom();
        else if (y < T + 12)
            y = T + 12;
        const int d = y - B;
        s = d <= 0 ? side + d : side + std::min(d, roomSide);
        return QRect(cx - (s - 1) / 2, T, s, s);
    }
    case 4: {
        if (x > pic.right())
            x = pic.right();
        else if (x < L + 12)
            x = L + 12;
        const int d = x - R;
        s = d <= 0 ? side + d : side + std::min(d, roomUpDown);
        return QRect(L, cy - (s - 1) / 2, s, s);
    }
    case 8: {
        if (x < pic.left())
            x = pic.left();
        else if (x > R - 12)
            x = R - 12;
        const int d = x - L;
        s = d < 0 ? side + std::min(-d, roomUpDown) : side - d;
        return QRect(R - s + 1, cy - (s - 1) / 2, s, s);
    }
    default:
        return sel;
    }
}

// Given quarter turns from -270 to 270, the result stays in that range, and a full turn becomes 0.
int rotatedLeft(int angle)
{
    return angle == -270 ? 0 : angle - 90;
}

int rotatedRight(int angle)
{
    return angle == 270 ? 0 : angle + 90;
}

}  // namespace cropgeometry
