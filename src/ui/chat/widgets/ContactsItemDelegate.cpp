/*
 * Draws a conversation row over the base delegate's painting, reading its record from
 * Qt::UserRole. The room type picks the picture, and the name beside it is cut with an ellipsis
 * when long. A row without a record or room keeps the base painting alone.
 */
#include "ui/chat/widgets/ContactsItemDelegate.h"

#include <QPainter>

#include "records/RoomInfo.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"

void ContactsItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    auto* record = index.data(Qt::UserRole).value<CONTACTSSTRUCT*>();
    if (!record || !record->room)
        return;
    const QRect& r = option.rect;
    AvatarCache* cache = Singleton<AvatarCache>::getInstance();
    QImage picture;
    // Without a usable avatar, type 2 falls back to the default one; a type outside 2, 3 and 5
    // leaves the picture null, so just the name is drawn.
    if (record->room->roomtype == 2)
        picture = record->picture && !record->picture->isNull() ? *record->picture : cache->defaultAvatar();
    else if (record->room->roomtype == 3)
        picture = cache->groupAvatar();
    else if (record->room->roomtype == 5)
        picture = cache->bulletinAvatar();
    if (!picture.isNull())
        painter->drawImage(QPoint(10, r.top() + (r.height() - 20) / 2),
                           picture.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QString name = painter->fontMetrics().elidedText(QString::fromStdString(record->room->roomname),
                                                           Qt::ElideRight, r.width() - 28);
    if (!name.isEmpty())
        painter->drawText(r.adjusted(34, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
}
