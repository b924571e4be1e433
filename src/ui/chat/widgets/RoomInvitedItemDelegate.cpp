/*
 * Draws a row of the chosen people: the standard item first, for background and selection, then a
 * 20 x 20 face and the name over it. A row without a record keeps the standard look.
 */
#include "ui/chat/widgets/RoomInvitedItemDelegate.h"

#include <QPainter>

#include "ui/chat/logic/RoomRules.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"

void RoomInvitedItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    auto* record = index.data(Qt::UserRole).value<INVITEDITEMSTRUCT*>();
    if (!record)
        return;
    painter->save();
    const QRect row = option.rect;
    const QImage* own = invitedPicture(*record);
    const QImage& source = own && !own->isNull() ? *own : Singleton<AvatarCache>::getInstance(true)->defaultAvatar();
    const int left = row.left() + 3;
    painter->drawImage(QPoint(left, row.top() + (row.height() - 20) / 2),
                       source.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QString name = invitedName(*record);
    if (!name.isEmpty()) {
        painter->setPen(Qt::black);
        // With row.left() at 0 the face covers 3 to 22 and the name starts at 29; in a row too
        // narrow for it the width becomes 0, not negative.
        painter->drawText(QRect(left + 26, row.top(), std::max(row.right() - left - 26, 0), row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    painter->restore();
}
