#pragma once

#include <QImage>
#include <QMetaType>
#include <QStyledItemDelegate>

struct RoomInfo;

// One conversation of the message manager's list.
struct CONTACTSSTRUCT {
    RoomInfo* room = nullptr;
    QImage* picture = nullptr;  // the peer's avatar of a one-to-one conversation, or null
};

Q_DECLARE_METATYPE(CONTACTSSTRUCT*)

// Paints a conversation: a 20 x 20 picture and its name.
class ContactsItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
