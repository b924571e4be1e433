/*
 * Works out window, popup and tip positions and picks the texts and picture names some popups
 * show, from its arguments alone. Placement beside or over an owner ends in keptWithin, while the
 * cascade and the reminder window compute their own corner. QRect's right() and bottom() name the
 * last pixel inside, which explains the odd ones in the sums.
 */
#include "ui/shell/logic/ShellGeometry.h"

#include <algorithm>

#include <QCoreApplication>

#include "engine/WeatherWeekInfo.h"
#include "records/MsgKinds.h"

int hitTestBorder(const QPoint& p, const QSize& window, const QMargins& b)
{
    // The top and bottom bands go first, since the corners are cut out of them; with a width of
    // 100 and a right border of 5, x = 96 is the first column of the right band.
    const int x = p.x(), y = p.y(), w = window.width(), h = window.height();
    if (y < b.top()) {
        if (x < b.left())
            return HTTOPLEFT;
        if (x > w - b.right())
            return HTTOPRIGHT;
        return HTTOP;
    }
    if (y > h - b.bottom()) {
        if (x < b.left())
            return HTBOTTOMLEFT;
        if (x > w - b.right())
            return HTBOTTOMRIGHT;
        return HTBOTTOM;
    }
    if (x < b.left())
        return HTLEFT;
    if (x > w - b.right())
        return HTRIGHT;
    return HTCLIENT;
}

InputTipLayout layoutInputTip(const QRect& anchor, const QPoint& P, const QSize& s, const QSize& hint, bool arrow)
{
    InputTipLayout out;
    out.below = P.y() + s.height() + 4 < anchor.bottom();
    out.right = P.x() + s.width() - 18 < anchor.right();
    const int w = hint.width(), h = hint.height();
    const int x0 = 0, x1 = w - 1;
    // Four rows of the hint are kept for the arrow even when none is drawn. With h = 30 the body
    // runs from 4 to 29 below the point, or from 0 to 25 above it.
    const int y0 = out.below ? 4 : 0;
    const int y1 = out.below ? h - 1 : h - 5;

    QPainterPath& path = out.outline;
    path.moveTo(x0, y0);
    if (out.below && arrow) {
        if (out.right) {
            path.lineTo(18, y0);
            path.lineTo(22, y0 - 4);
            path.lineTo(26, y0);
        } else {
            path.lineTo(x1 - 26, y0);
            path.lineTo(x1 - 22, y0 - 4);
            path.lineTo(x1 - 18, y0);
        }
    }
    path.lineTo(x1, y0);
    path.lineTo(x1, y1);
    if (!out.below && arrow) {
        if (!out.right) {
            path.lineTo(x1 - 18, y1);
            path.lineTo(x1 - 22, y1 + 4);
            path.lineTo(x1 - 26, y1);
        } else {
            path.lineTo(26, y1);
            path.lineTo(18, y1 + 4);
            path.lineTo(18, y1);
        }
    }
    path.lineTo(x0, y1);
    path.lineTo(x0, y0);

    if (out.below && out.right)
        out.position = QPoint(P.x() - 18, P.y());
    else if (out.below)
        out.position = QPoint(P.x() - w + 18, P.y());
    else if (out.right)
        out.position = QPoint(P.x() - 18, P.y() - h - 4);
    else
        out.position = QPoint(P.x() - w + 18, P.y() - h);
    return out;
}

QPoint keptWithin(const QPoint& wanted, const QSize& size, const QRect& available)
{
    if (!available.isValid())
        return wanted;
    // The max comes last so that the top-left corner wins for an oversized window. On columns 0 to
    // 1919 a window 300 wide gets x = 1620 at most.
    return QPoint(std::max(available.left(), std::min(wanted.x(), available.right() + 1 - size.width())),
                  std::max(available.top(), std::min(wanted.y(), available.bottom() + 1 - size.height())));
}

QPoint placeOver(const QRect& owner, const QSize& size, const QRect& available)
{
    // An owner on columns 0 to 299 has its centre at 149 and a size 100 wide at 49, so x is 100.
    return keptWithin(owner.center() - QRect(QPoint(), size).center(), size, available);
}

QPoint placeBeside(const QRect& owner, const QSize& size, const QRect& available, int rise, int gap)
{
    // With room on neither side the left position is taken, and keptWithin may then push the popup
    // over the owner.
    const bool roomOnTheRight = !available.isValid() || available.right() - owner.right() > size.width();
    const int x = roomOnTheRight ? owner.right() : owner.left() - gap - size.width();
    return keptWithin(QPoint(x, owner.top() - rise), size, available);
}

QPoint cascadeAfter(const QPoint& last, const QSize& size, const QRect& available)
{
    const QPoint next = last + QPoint(20, 35);
    if (!available.isValid() || available.contains(QRect(next, size)))
        return next;
    return available.topLeft();
}

RemindLayout remindLayout(int rows, const QRect& available)
{
    RemindLayout out;
    if (rows <= 0)
        return out;
    // Six rows or more give a list of 270 and a window 342 high.
    int shown = rows > 5 ? 6 : rows;
    out.listHeight = shown * 45;
    int height = out.listHeight + 72;
    out.window = QRect(available.right() - 266, available.bottom() - height, 260, height);
    return out;
}

QString remindPreview(int msgtype, const QString& msgdata)
{
    // The context must match the one in the translation files, or the label comes back
    // untranslated.
    if (const char* label = MsgSummaryLabel(msgtype))
        return QCoreApplication::translate("MsgRemindItemDelegate", label);
    return msgdata;
}

QStringList weatherPictureNames(const WeatherWeekInfo& week, const QTime& now)
{
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    bool day = now >= QTime(8, 0, 0) && now <= QTime(20, 0, 0);
    if (day)
        return {"d" + q(week.img_single), "d" + q(week.img3), "d" + q(week.img5)};
    // At night "99" stands for no picture of its own: with img2 "99" and img3 "1" the second name
    // is "n1".
    const std::string& second = week.img2 == "99" ? week.img3 : week.img2;
    const std::string& third = week.img4 == "99" ? week.img5 : week.img4;
    return {"n" + q(week.img_single), "n" + q(second), "n" + q(third)};
}
