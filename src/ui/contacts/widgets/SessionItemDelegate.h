#pragma once

#include <QStyledItemDelegate>

// Paints a recent-session row: pinned background, picture, name, unread
// badge, time and the preview of the last message.
class SessionItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SessionItemDelegate() = default;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
