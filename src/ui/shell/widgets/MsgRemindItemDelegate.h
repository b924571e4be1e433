#pragma once

#include <QStyledItemDelegate>

class MsgRemindWnd;

// Paints a reminder row: picture, name, preview of the last message and the
// unread badge.
class MsgRemindItemDelegate : public QStyledItemDelegate {
public:
    explicit MsgRemindItemDelegate(const MsgRemindWnd* window);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const MsgRemindWnd* window;
};
