#pragma once

#include <QStyledItemDelegate>

// Paints the invitation picker's chosen people: picture and name.
class RoomInvitedItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    RoomInvitedItemDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
