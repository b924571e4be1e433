#include "ui/shell/widgets/MsgRemindItemDelegate.h"

#include <QPainter>

#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/logic/WindowDesc.h"
#include "ui/shell/widgets/MsgRemindWnd.h"
#include "ui/shell/widgets/ThemeManager.h"

MsgRemindItemDelegate::MsgRemindItemDelegate(const MsgRemindWnd* owner) : QStyledItemDelegate(nullptr), window(owner)
{}

void MsgRemindItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const RemindEntry* row = window->entry(index.data(Qt::UserRole).toString());
    if (!row)
        return;
    const RoomInfo& room = row->room;
    QRect R = option.rect;
    painter->save();

    AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
    auto scaled = [](const QImage& image) {
        return image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    QImage picture;
    if (room.roomtype == 2)
        picture = row->picture.isNull() ? scaled(avatars->defaultAvatar()) : row->picture;
    else if (room.roomtype == 3)
        picture = scaled(avatars->groupAvatar());
    else if (room.roomtype == 5)
        picture = scaled(avatars->bulletinAvatar());
    if (!picture.isNull())
        painter->drawImage(5, R.top() + (R.height() - picture.height()) / 2, picture);

    R.setLeft(R.left() + 50);
    painter->setPen(Qt::black);
    if (!room.roomname.empty()) {
        R.setTop(R.top() + 6);
        R.setRight(R.right() - 48);
        painter->drawText(R, Qt::TextSingleLine, QString::fromStdString(room.roomname));
    }
    QString preview = remindPreview(room.lastmsg.msgtype, QString::fromStdString(room.lastmsg.msgdata));
    painter->setPen(QColor(128, 128, 128, 255));
    R.setTop(R.bottom() - 22);
    R.setRight(option.rect.right() - 3);
    painter->drawText(R, Qt::TextSingleLine, preview);

    if (room.unread > 0) {
        QString count = QString::number(room.unread);
        int w = painter->fontMetrics().horizontalAdvance(count) + 10;
        const QPixmap& badge = getResPixmap(1);
        QRect B;
        B.setLeft(option.rect.right() - w - 4);
        B.setTop(option.rect.top() + 10);
        B.setRight(B.left() + w);
        B.setBottom(B.top() + badge.height());
        ScaleGrid grid;
        grid.left = 6;
        grid.right = 6;
        drawNineGrid(painter, badge, B, grid);
        painter->setPen(Qt::white);
        painter->drawText(B, Qt::AlignCenter, count);
    }
    painter->setPen(QColor(228, 225, 230, 255));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}
