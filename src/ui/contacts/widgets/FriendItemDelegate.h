#pragma once

#include <QStyledItemDelegate>

// Paints the friend tree's rows: group headers with their arrow, friends and
// requests with picture and name, friends with their signature.
class FriendItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    FriendItemDelegate() = default;

    void setShowSignature(bool show) { showSignature = show; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool showSignature = true;
};
