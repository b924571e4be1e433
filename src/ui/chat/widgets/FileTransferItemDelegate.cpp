/*
 * Draws a transfer row from its FILETRANSFERSTRUCT on top of the base painting: icon, then name
 * with size, then bar. The size text is measured first, so a long name is shortened and the size
 * stays whole. A row without a record gets the base painting alone.
 */
#include "ui/chat/widgets/FileTransferItemDelegate.h"

#include <QPainter>

#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/widgets/FileTransferRecord.h"
#include "ui/shell/logic/ShellHelpers.h"
#include "ui/shell/widgets/ThemeManager.h"

void FileTransferItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    auto* record = index.data(Qt::UserRole).value<FILETRANSFERSTRUCT*>();
    if (!record)
        return;
    const QRect& r = option.rect;
    // The painter is shared by the rows, so font and pen are put back at the end.
    painter->save();
    if (!record->typeIcon.isNull())
        painter->drawPixmap(5, r.top() + (r.height() - 42) / 2, record->typeIcon);
    QFont f;
    f.setPointSize(8);
    painter->setFont(f);
    painter->setPen(Qt::black);
    const QFontMetrics metrics = painter->fontMetrics();
    char sizeBuf[64];
    formatByteSize(std::uint64_t(std::max<std::int64_t>(record->size, 0)), sizeBuf, sizeof sizeBuf);
    const QString sizeText = QString::fromUtf8(sizeBuf);
    const int reserved = metrics.horizontalAdvance(sizeText) + 10;
    // A row 300 wide with 40 pixels of size text leaves 300 - 50 - 58 = 192 for the name.
    const QString name = metrics.elidedText(fileBaseName(QString::fromStdString(record->path)), Qt::ElideMiddle,
                                            r.width() - reserved - 58);
    painter->drawText(58, r.top() + 30, name + "(" + sizeText + ")");
    const int barHeight = std::max(getResPixmap(5).height(), 1);
    drawTransferBar(painter, QRect(QPoint(56, r.top() + 37), QPoint(r.right() - 8, r.top() + 37 + barHeight)),
                    record->progress);
    painter->restore();
}
