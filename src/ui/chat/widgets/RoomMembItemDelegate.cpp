/*
 * Draws one member row over the base class's drawing: a background fill, then a 20 x 20 picture,
 * then the elided name, taken from the ROOMMEMBSTRUCT pointer in the index's UserRole data;
 * without a record or member it stops at the background.
 */
#include "ui/chat/widgets/RoomMembItemDelegate.h"

#include <QPainter>

#include "ui/chat/logic/RoomRecords.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"

void RoomMembItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QRect row = option.rect;
    // Selection wins over striping: unselected, row 3 gets #eaeef2 and row 4 #f3f5f8.
    const char* fill = (option.state & QStyle::State_Selected) ? "#ffe2a2" : (index.row() % 2) ? "#eaeef2" : "#f3f5f8";
    painter->fillRect(row, QColor(fill));
    auto* record = index.data(Qt::UserRole).value<ROOMMEMBSTRUCT*>();
    if (!record || !record->member)
        return;
    painter->save();
    const QImage& source = record->picture && !record->picture->isNull()
                               ? *record->picture
                               : Singleton<AvatarCache>::getInstance(true)->defaultAvatar();
    // In a row 30 high the picture starts 5 px down; its left margin of 5 and width of 20 leave a
    // 5 px gap before the name at 30.
    painter->drawImage(QPoint(row.left() + 5, row.top() + (row.height() - 20) / 2),
                       source.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QString name = QString::fromStdString(record->member->name);
    if (!name.isEmpty()) {
        const QRect text = row.adjusted(30, 0, 0, 0);
        painter->setPen(Qt::black);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(name, Qt::ElideRight, text.width()));
    }
    painter->restore();
}
