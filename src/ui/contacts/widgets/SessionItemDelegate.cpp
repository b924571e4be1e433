#include "ui/contacts/widgets/SessionItemDelegate.h"

#include <QPainter>

#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/ContactRules.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/logic/WindowDesc.h"
#include "ui/shell/widgets/ThemeManager.h"
#include "ui/shell/widgets/TextFont.h"

void SessionItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* record = index.data(Qt::UserRole).value<SESSIONSTRUCT*>();
    if (!record || !record->info) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const RoomInfo& room = *record->info;
    const QRect row = option.rect;
    if (room.ntop == 1)
        painter->fillRect(row, QColor("#f2f2f2"));
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();

    AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
    QImage picture;
    if (room.roomtype == 2) {
        avatars->shownNow(record->picture);
        picture = record->picture && !record->picture->isNull() ? *record->picture : avatars->defaultAvatar();
    } else if (room.roomtype == 3) {
        picture = avatars->groupAvatar();
    } else if (room.roomtype == 5) {
        picture = avatars->bulletinAvatar();
    }
    if (!picture.isNull()) {
        picture = picture.scaled(36, 36, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        avatars->drawAvatar(painter, row.left() + 8, row.top() + (row.height() - 36) / 2, picture);
    }

    QFont nameFont = textFont(10);
    painter->setFont(nameFont);
    painter->setPen(Qt::black);
    const QRect nameRect = row.adjusted(52, 7, -48, 0);
    if (!room.roomname.empty())
        painter->drawText(nameRect, Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop,
                          QString::fromStdString(room.roomname));

    int previewRight = row.right();
    if (room.unread > 0) {
        const QString count = QString::number(room.unread);
        const int width = QFontMetrics(nameFont).horizontalAdvance(count) + 10;
        const QPixmap& badge = getResPixmap(1);
        const int height = badge.isNull() ? 18 : badge.height();
        const QRect badgeRect(row.right() - 4 - width, row.bottom() - 23, width, height);
        if (!badge.isNull()) {
            ScaleGrid grid;
            grid.left = 6;
            grid.right = 6;
            drawNineGrid(painter, badge, badgeRect, grid);
        }
        painter->setPen(Qt::white);
        painter->drawText(badgeRect, Qt::AlignCenter, count);
        previewRight = badgeRect.left();
    }

    painter->setPen(QColor(128, 128, 128));
    painter->setFont(textFont(8));
    painter->drawText(row.adjusted(0, 9, -4, 0), Qt::AlignRight | Qt::AlignTop, record->timeText);

    painter->setFont(textFont(9));
    QRect previewRect = nameRect;
    previewRect.setTop(row.bottom() - 23);
    previewRect.setRight(previewRight - 12);
    painter->drawText(previewRect, Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop, sessionPreviewText(room.lastmsg));

    painter->setPen(QColor(228, 225, 230));
    painter->drawLine(row.bottomLeft(), row.bottomRight());
    painter->restore();
}
