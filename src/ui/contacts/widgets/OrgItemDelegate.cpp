/*
 * Draws one row of the organisation tree from the record under the user role. The record's type
 * picks both the cast and the layout: 0 is an organisation, 1 a group, 2 a member. The view draws
 * no indentation of its own, so the left edge is worked out here from the record's level.
 */
#include "ui/contacts/widgets/OrgItemDelegate.h"

#include <QPainter>

#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactRules.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/ThemeManager.h"

void OrgItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* record = index.data(Qt::UserRole).value<ORGITEMSTRUCT*>();
    if (!record) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect row = option.rect;
    // Stays 0 for members, so the pinned background is limited to organisations and groups.
    int pinned = 0;
    QString name;
    if (record->type == 0) {
        auto* node = static_cast<ORGNODESTRUCT*>(record);
        pinned = node->org->ntop;
        name = QString::fromStdString(node->org->name);
    } else if (record->type == 1) {
        auto* node = static_cast<GRPNODESTRUCT*>(record);
        pinned = node->group->ntop;
        name = QString::fromStdString(node->group->name);
    }
    // Filled before the base class paints, so that what the base draws for the row's state lies
    // over the grey and is not hidden by it.
    if (pinned == 1)
        painter->fillRect(row, QColor("#f2f2f2"));
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(Qt::black);
    if (record->type == 0 || record->type == 1) {
        // A group at level 2 starts 2 * 12 + 12 = 36 pixels in; organisations ignore the level.
        const int left = record->type == 0 ? row.left() + 6 : row.left() + record->level * 12 + 12;
        const QPixmap& arrows = getResPixmap(3);
        const bool open = option.state & QStyle::State_Open;
        const bool over = option.state & QStyle::State_MouseOver;
        // Offset into a strip of 12-pixel frames: 0 closed, 12 closed under the mouse, 24 open, 36
        // open under the mouse.
        const int frame = (open ? 24 : 0) + (over ? 12 : 0);
        painter->drawPixmap(left, row.top() + (row.height() - 12) / 2, arrows, frame, 0, 12, 12);
        painter->drawText(QRect(left + 20, row.top(), row.right() - left - 20, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, name);
    } else if (record->type == 2) {
        auto* node = static_cast<MEMBNODESTRUCT*>(record);
        AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
        const int left = row.left() + record->level * 12 + 12;
        avatars->shownNow(node->picture);
        // Until a picture is there the default one stands in, so the row's layout does not shift
        // when it arrives.
        const QImage& source = node->picture && !node->picture->isNull() ? *node->picture : avatars->defaultAvatar();
        const QImage picture = source.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int y = row.top() + (row.height() - 20) / 2;
        if (node->member->invitedtag == 0)
            avatars->drawAvatar(painter, left + 3, y, picture);
        else
            avatars->drawGreyAvatar(painter, left + 3, y, picture);
        painter->drawText(QRect(left + 28, row.top(), row.right() - left - 28, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(memberRowName(*node->member)));
    }
    painter->restore();
}
