/*
 * Draws a bulletin row on top of what the base delegate paints, reading the record through the
 * pointer the model keeps under Qt::UserRole; a row without a record or message keeps the base
 * look alone.
 */
#include "ui/chat/widgets/BulletinItemDelegate.h"

#include <QPainter>

#include "ui/chat/logic/RoomRules.h"

void BulletinItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    auto* record = index.data(Qt::UserRole).value<BULLETINITEMSTRUCT*>();
    if (!record || !record->msg)
        return;
    painter->save();
    const QRect row = option.rect;
    painter->setPen(Qt::white);
    painter->drawLine(row.bottomLeft(), row.bottomRight());
    painter->setPen(Qt::black);
    painter->drawText(row.adjusted(26, 6, -48, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, record->sender);
    painter->setPen(QColor(128, 128, 128));
    painter->drawText(row.adjusted(0, 6, -8, 0), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, record->time);
    // The last 22 pixels above the dividing line: in a row from 0 to 49 the summary takes 27 to
    // 48. Line breaks are folded first, so eliding measures one line.
    const QRect summary(row.left() + 26, row.bottom() - 22, row.width() - 26, 22);
    QString text = bulletinSummary(*record->msg);
    text = painter->fontMetrics().elidedText(text.simplified(), Qt::ElideRight, summary.width());
    painter->setPen(Qt::black);
    painter->drawText(summary, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}
