/*
 * Draws a conversation row in two layers: the style's own painting first, then a picture and one
 * line of text on top. The record travels as a raw pointer in the row's Qt::UserRole data, and its
 * room type picks the picture. A row without a record or a room keeps only the style's painting.
 */
#include "ui/chat/widgets/GroupItemDelegate.h"

#include <QPainter>

#include <algorithm>

#include "records/MsgType.h"
#include "ui/chat/logic/RoomRecords.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"

namespace {

// One-to-one rows show the record's picture, rooms and bulletins their kind's.
const QImage* pictureOf(const GROUPSTRUCT& record)
{
    AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
    switch (record.room->roomtype) {
    case ROOMTYPE_SINGLE:
        return record.picture && !record.picture->isNull() ? record.picture : &avatars->defaultAvatar();
    case ROOMTYPE_GROUP:
        return &avatars->groupAvatar();
    case ROOMTYPE_BULLETIN:
        return &avatars->bulletinAvatar();
    default:
        return nullptr;
    }
}

}  // namespace

void GroupItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    auto* record = index.data(Qt::UserRole).value<GROUPSTRUCT*>();
    if (!record || !record->room)
        return;
    const QRect row = option.rect;
    painter->save();
    // A room type outside the three known ones has no picture; its text still starts 48 pixels in,
    // so rows stay aligned. A row 46 high puts the 36-pixel square 5 below its top.
    if (const QImage* picture = pictureOf(*record))
        painter->drawImage(QRect(row.left() + 5, row.top() + (row.height() - 36) / 2, 36, 36), *picture);
    // The record's first text is the room's id.
    const QRect text(row.left() + 48, row.top() + 6, std::max(row.width() - 48, 0), row.height() - 6);
    painter->setPen(Qt::black);
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        painter->fontMetrics().elidedText(QString::fromStdString(record->room->roomid), Qt::ElideRight, text.width()));
    painter->restore();
}
