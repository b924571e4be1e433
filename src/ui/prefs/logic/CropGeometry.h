#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>

// The arithmetic of the avatar editor's crop view: where the fitted picture
// lies, the first square, the handles, and moving and resizing the square
// inside the picture.
namespace cropgeometry {

// The picture's size scaled down (never up) so that, turned by `angle`, it
// fits the view; the size before the turn.
QSize scaledSize(const QSize& picture, const QSize& view, int angle);
// The displayed picture centred in the view.
QRect centred(const QSize& displayed, const QSize& view);
// The centred square of 80 percent of the picture's shorter side.
QRect firstSelection(const QRect& pictureRect);
// The eight handles in the order top-left, top-right, bottom-left,
// bottom-right, top-middle, bottom-middle, left-middle, right-middle.
std::array<QRect, 8> handles(const QRect& selection);
// The handle number (1 to 8) under a point, 0 for none; the numbers run
// 1 top-left, 2 top-middle, 3 top-right, 4 right-middle, 5 bottom-right,
// 6 bottom-middle, 7 bottom-left, 8 left-middle.
int handleAt(const std::array<QRect, 8>& handles, const QPoint& point);
// The corrected current position for moving the square from `last` without
// leaving the picture.
QPoint limitMove(const QRect& selection, const QRect& pictureRect, const QPoint& last, QPoint current);
// The square after dragging handle `handle` to `point`; it stays square and
// its dragged side stays at least 12 pixels from the fixed one.
QRect resized(const QRect& selection, const QRect& pictureRect, int handle, QPoint point);
// The angle after a left or right quarter turn.
int rotatedLeft(int angle);
int rotatedRight(int angle);

}  // namespace cropgeometry
