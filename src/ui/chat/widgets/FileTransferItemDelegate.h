#pragma once

#include <QStyledItemDelegate>

// Paints a transfer row: type icon, file name with its size, progress bar.
// The row's form supplies the buttons over it.
class FileTransferItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
