#pragma once

#include <QStyledItemDelegate>

// Paints a conversation row (GROUPSTRUCT): the picture its type calls for
// and the room record's first text on one line. No list of the client uses
// it.
class GroupItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GroupItemDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
