/*
 * Paints a grid of emoticons into a pixmap once and repaints from it, with the hovered cell drawn
 * on top. setFaces computes the layout from the widget's current size, so the size must be fixed
 * before that call. Mouse moves turn a position into an index, which the release handler reports
 * as an id. The face array is borrowed and has to outlive its use here.
 */
#include "ui/chat/widgets/FaceGridView.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/chat/logic/FaceTable.h"

namespace {
const QColor gridPen(211, 228, 240);
const QColor gridFill(246, 251, 254);
const QColor hoverPen(76, 160, 217);
}  // namespace

FaceGridView::FaceGridView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events just while a button is held, and hovering would do
    // nothing.
    setMouseTracking(true);
}

void FaceGridView::setFaces(const FaceItem* items, int n, const QSize& cell)
{
    faces = items;
    count = n;
    layout = faceGridOf(size(), cell);
    if (!page.isNull())
        return;
    page = QPixmap(size());
    page.fill(Qt::white);
    QPainter p(&page);
    const QRect& r = layout.rect;
    p.setPen(gridPen);
    p.setBrush(gridFill);
    p.drawRect(r);
    // A zero cell side would keep these loops from advancing.
    if (cell.width() > 0 && cell.height() > 0) {
        for (int x = r.left(); x < r.left() + r.width(); x += cell.width())
            p.drawLine(x, r.top(), x, r.top() + r.height());
        for (int y = r.top(); y < r.top() + r.height(); y += cell.height())
            p.drawLine(r.left(), y, r.left() + r.width(), y);
    }
    int x = r.left();
    int y = r.top();
    for (int i = 0; i < count; ++i) {
        // With left 0, width 248 and 31-pixel cells, the eighth picture at x 217 ends at 248 and
        // stays; the ninth would end at 279, so it wraps.
        if (x + cell.width() > r.left() + r.width() + 1) {
            x = r.left();
            y += cell.height();
        }
        const QPixmap picture(facePicturePath(QString::fromStdString(faces[i].id)));
        p.drawPixmap(x + (cell.width() - picture.width()) / 2, y + (cell.height() - picture.height()) / 2, picture);
        x += cell.width();
    }
}

void FaceGridView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!page.isNull())
        p.drawPixmap(0, 0, page);
    if (hovered >= 0) {
        p.setPen(hoverPen);
        p.setBrush(gridFill);
        p.drawRect(hoveredRect);
        p.drawPixmap(hoveredRect.left() + (hoveredRect.width() - hoveredPicture.width()) / 2 + 1,
                     hoveredRect.top() + (hoveredRect.height() - hoveredPicture.height()) / 2 - 1, hoveredPicture);
    }
}

void FaceGridView::mouseMoveEvent(QMouseEvent* event)
{
    QRect cellRect;
    const int index = faceGridHit(layout, event->pos(), count, &cellRect);
    if (index != hovered) {
        if (index < count && faces) {
            hovered = index;
            hoveredRect = cellRect;
            hoveredPicture = QPixmap(facePicturePath(QString::fromStdString(faces[index].id)));
        } else {
            hovered = -1;
        }
        update();
    }
    event->accept();
}

void FaceGridView::mouseReleaseEvent(QMouseEvent* event)
{
    // The id comes from the cell found by the last move, not from the release position.
    if (hovered >= 0 && faces)
        emit clicked(QString::fromStdString(faces[hovered].id));
    event->accept();
}

void FaceGridView::leaveEvent(QEvent*)
{
    hovered = -1;
    update();
}
