/*
 * Draws over the standard item painting, using the record that the row carries in its user role.
 * Type 0 is a group header with an arrow and a title; type 1 is a friend and type 2 a request,
 * both with a picture and a name. A signature follows only for friends, when switched on and not
 * empty.
 */
#include "ui/contacts/widgets/FriendItemDelegate.h"

#include <QPainter>

#include "ui/contacts/logic/ContactRecords.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"
#include "ui/shell/widgets/TextFont.h"

void FriendItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Painted first, so that the row's background and selection lie beneath the custom drawing.
    QStyledItemDelegate::paint(painter, option, index);
    auto* record = index.data(Qt::UserRole).value<FRIENDITEMSTRUCT*>();
    if (!record)
        return;
    painter->save();
    painter->setPen(Qt::black);
    const QRect row = option.rect;
    if (record->type == 0) {
        const QPixmap& arrows = getResPixmap(3);
        const bool open = option.state & QStyle::State_Open;
        const bool over = option.state & QStyle::State_MouseOver;
        // The arrows sit side by side in 12 pixel frames: closed 0, closed under the mouse 12,
        // open 24, open under the mouse 24 + 12 = 36.
        const int frame = (open ? 24 : 0) + (over ? 12 : 0);
        painter->drawPixmap(row.left() + 6, row.top() + (row.height() - 12) / 2, arrows, frame, 0, 12, 12);
        painter->drawText(row.adjusted(26, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, record->title);
        // This branch leaves early, so it must undo the save itself.
        painter->restore();
        return;
    }
    AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
    avatars->shownNow(record->picture);
    // Requests, and friends whose picture is missing or null, get the default avatar.
    const QImage& source = record->type == 1 && record->picture && !record->picture->isNull()
                               ? *record->picture
                               : avatars->defaultAvatar();
    const QImage picture = source.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    avatars->drawAvatar(painter, row.left() + 8, row.top() + (row.height() - 20) / 2, picture);

    // With the row at 0 the picture covers 8 to 28, and after a gap of 8 the name starts at 36.
    const int nameLeft = row.left() + 8 + 28;
    QString name;
    if (record->type == 1 && record->info)
        name = QString::fromStdString(record->info->displayname);
    else if (record->type == 2 && record->ask)
        name = QString::fromStdString(record->ask->fromname);
    const QRect nameRect(nameLeft, row.top(), row.right() - nameLeft, row.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (record->type == 1 && record->info && showSignature && !record->info->remark.empty()) {
        // Measured before the font changes, as the metrics follow the painter's current font. A
        // name 50 wide starting at 36 puts the signature at 36 + 50 + 10 = 96.
        const int after = nameLeft + painter->fontMetrics().horizontalAdvance(name) + 10;
        painter->setFont(textFont(9));
        painter->setPen(QColor(128, 128, 128));
        const QRect signRect(after, row.top(), row.right() - after, row.height());
        painter->drawText(signRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QString::fromStdString(record->info->remark));
        painter->setFont(textFont(10));
    }
    painter->restore();
}
