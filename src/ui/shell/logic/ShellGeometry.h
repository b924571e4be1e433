#pragma once

#include <QMargins>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

struct WeatherWeekInfo;

// Native hit-test answers of the resize band.
enum HitTestCode {
    HTCLIENT = 1,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
};

// The resize band a point in window coordinates falls in; the comparisons
// are strict, so x == w - border.right is not yet the right band.
int hitTestBorder(const QPoint& point, const QSize& window, const QMargins& border);

// Where an input tip opens and its outline, for a tip pointing at `anchor`.
struct InputTipLayout {
    bool below = false;
    bool right = false;
    QPoint position;
    QPainterPath outline;
};
// `anchor`: the anchor's own rect moved to its global top-left; `point`: the
// caller's point; `firstHint` the tip's size hint before, `hint` after its
// geometry was updated.
InputTipLayout layoutInputTip(const QRect& anchor, const QPoint& point, const QSize& firstHint, const QSize& hint,
                              bool arrow);

// Where a window of `size` wanted at `wanted` opens: moved just far enough
// to lie within `available`, the screen's area without panels; a window
// larger than that keeps its top-left corner on the screen. Without a known
// screen, where it was wanted. Every window placed by hand goes through here.
QPoint keptWithin(const QPoint& wanted, const QSize& size, const QRect& available);

// Where a popup of `size` opens beside `owner` (a window's frame), `rise`
// pixels above its top: over its right edge's last column, or `gap` pixels left of its
// left edge when `available` has no room on the right; then keptWithin.
QPoint placeBeside(const QRect& owner, const QSize& size, const QRect& available, int rise, int gap);

// Where a window of `size` opens over `owner` (a window's frame, or the
// screen's area): centred on it, then moved just far enough to lie within
// `available`, the screen's area without panels; a window larger than that
// keeps its top-left corner on the screen.
QPoint placeOver(const QRect& owner, const QSize& size, const QRect& available);

// Where the next window of a cascade opens: 20 pixels right of and 35 below
// `last`, the top-left corner of the window opened before it. A window of
// `size` that would not lie wholly within `available` there (the screen's
// area without panels) starts the cascade again at that area's top-left
// corner. Without a known screen the cascade goes on unchecked.
QPoint cascadeAfter(const QPoint& last, const QSize& size, const QRect& available);

// The reminder window for `rows` rows (at most 6 shown, 45 pixels each),
// 260 wide, in the bottom-right corner of `available`.
struct RemindLayout {
    int listHeight = 0;
    QRect window;
};
RemindLayout remindLayout(int rows, const QRect& available);

// The list preview of a conversation's last message.
QString remindPreview(int msgtype, const QString& msgdata);

// The three weather picture names of the popup (today, then the next two
// forecasts), day pictures from 08:00:00.000 to 20:00:00.000 inclusive.
QStringList weatherPictureNames(const WeatherWeekInfo& week, const QTime& now);
