#pragma once

#include <QStyledItemDelegate>

// Paints a bulletin reader's rows: sender and time on the first line, a
// one-line summary below.
class BulletinItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    BulletinItemDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
