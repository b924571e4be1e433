/*
 * Fills a transfer row's record from a path and draws its progress bar from two theme strips. Icon
 * and size are derived from the path when the record is built. The bar's background is drawn first
 * and the filled part over it.
 */
#include "ui/chat/widgets/FileTransferRecord.h"

#include <QFileInfo>
#include <QPainter>

#include "ui/chat/logic/ChatGeometry.h"
#include "ui/shell/logic/WindowDesc.h"
#include "ui/shell/widgets/ThemeManager.h"

FILETRANSFERSTRUCT::FILETRANSFERSTRUCT(const std::string& msgId, const std::string& localPath, char isSent)
    : id(msgId), path(localPath), sent(isSent)
{
    const QString p = QString::fromStdString(localPath);
    QFileInfo info(p);
    // A path naming no file on disk, as an offered name may, gives size 0.
    size = info.isFile() ? info.size() : 0;
    typeIcon = fileTypeIcon(p);
}

QPixmap fileTypeIcon(const QString& path)
{
    return QPixmap(":/Res/FileTransfer/FileIcon/" + fileTypeIconName(path));
}

void drawTransferBar(QPainter* painter, const QRect& bar, int percent)
{
    ScaleGrid grid;
    grid.left = 6;
    grid.right = 6;
    drawNineGrid(painter, getResPixmap(5), bar, grid);
    const ProgressParts parts = progressParts(bar.width(), percent);
    if (parts.cap <= 0)
        return;
    const QPixmap& blue = getResPixmap(4);
    painter->drawPixmap(QRect(bar.left(), bar.top(), parts.cap, bar.height()), blue,
                        QRect(0, 0, std::min(parts.cap, blue.width()), blue.height()));
    // The middle starts where a full 12-column cap ends and stretches a 3-column slice of the
    // strip.
    if (parts.stretch > 0)
        painter->drawPixmap(QRect(bar.left() + 12, bar.top(), parts.stretch, bar.height()), blue,
                            QRect(6, 0, 3, blue.height()));
}
