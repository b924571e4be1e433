#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The screenshot window's geometry, as pure functions.

// The rectangle spanned by two points, both included.
QRect rectFromPoints(const QPoint& a, const QPoint& b);

// The selection moved by (current - start), kept from leaving the screen to
// the left or top and stopped at the screen's width and height.
QRect movedSelection(const QPoint& startPoint, const QPoint& endPoint, const QPoint& moveStart, QPoint moveCurrent,
                     const QSize& screen);

// The selection resized by dragging handle 1..8 (clockwise from the
// top-left) to `current`; any other handle leaves it as it is.
QRect resizedSelection(const QPoint& startPoint, const QPoint& endPoint, const QPoint& current, int handle);

// The eight handle rectangles of a selection, in the order top-left,
// top-right, bottom-left, bottom-right, top, bottom, left, right middle.
void handleRects(const QRect& selection, QRect out[8]);

// The handle (1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right,
// 6 bottom, 7 bottom-left, 8 left) under a point, or 0.
int handleAt(const QRect& selection, const QPoint& point);

// The information box: above the selection when it starts more than 70
// pixels below the top, else over its top.
QRect infoBoxRect(const QRect& selection);
