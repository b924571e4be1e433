#pragma once

#include <QStyledItemDelegate>

// Paints the member rows of a bulletin publishing window: striped rows, a
// small picture and the member's shown name.
class OrgBulletinItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    OrgBulletinItemDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
