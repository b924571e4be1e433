#pragma once

#include <QStyledItemDelegate>

// Paints a room window's member rows: striped rows, a small picture and the
// member's name elided to the row.
class RoomMembItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    RoomMembItemDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
