#pragma once

#include <QStyledItemDelegate>

// Paints the organisation tree's rows: organisations and groups with their
// arrow and name, members with picture and shown name.
class OrgItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    OrgItemDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
