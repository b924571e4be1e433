/*
 * Draws a file object with its type icon, name, size and state caption. setPath and setState
 * prepare the icon and the buttons, and draw uses them together with fileSize. The name and size
 * part is separate so that a derived object can put other content below it.
 */
#include "ui/chat/widgets/TxBlockFileData.h"

#include <QPainter>

#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/logic/MessageDisplay.h"
#include "ui/chat/widgets/FileTransferRecord.h"
#include "ui/shell/logic/ShellHelpers.h"
#include "ui/shell/widgets/ThemeManager.h"

TxBlockFileData::TxBlockFileData(const std::string& msgId, bool isSent) : TxBlockData(msgId, KindFile), sent(isSent)
{
    // Both start with id 0 and so stay hidden until a state gives them commands.
    setButtons(2);
}

void TxBlockFileData::setPath(const std::string& value)
{
    path = value;
    typeIcon = fileTypeIcon(QString::fromStdString(path));
}

void TxBlockFileData::setState(FtNotice s)
{
    state = s;
    // Only a file that is there can be opened.
    const bool done = state == FtNotice::Finished;
    buttons[0]->text = "打开文件夹";
    // The ids are the commands TxObjectHandler carries out: 2 shows the folder, 1 opens the file,
    // 0 hides the button.
    buttons[0]->id = done ? 2 : 0;
    buttons[1]->text = "打开";
    buttons[1]->id = done ? 1 : 0;
}

QString TxBlockFileData::caption() const
{
    return fileObjectCaption(state, sent);
}

void TxBlockFileData::drawNameAndSize(QPainter* painter, const QRect& r)
{
    painter->drawPixmap(r, getResPixmap(6));
    painter->drawPixmap(r.left() + 12, r.top() + 12, typeIcon);
    char sizeBuf[64];
    // A negative size is shown as zero; without the clamp the unsigned conversion would make it
    // huge.
    formatByteSize(std::uint64_t(std::max<std::int64_t>(fileSize, 0)), sizeBuf, sizeof sizeBuf);
    const QString sizeText = "(" + QString::fromUtf8(sizeBuf) + ")";
    QFont small;
    small.setPointSize(9);
    QFont large;
    large.setPointSize(10);
    // The size is measured first and the name gets what is left: a size text 60 pixels wide leaves
    // 226 - 80 = 146. The line then ends at 66 + 146 + 10 + 60 = 282, inside the object's width of
    // 294.
    const int room = 226 - (QFontMetrics(small).horizontalAdvance(sizeText) + 20);
    QString name = fileBaseName(QString::fromStdString(path));
    const QFontMetrics nameMetrics(large);
    if (nameMetrics.horizontalAdvance(name) > room)
        name = nameMetrics.elidedText(name, Qt::ElideMiddle, room);
    const int nameWidth = std::min(nameMetrics.horizontalAdvance(name), room);
    painter->setFont(large);
    painter->setPen(Qt::black);
    painter->drawText(r.left() + 66, r.top() + 26, name);
    painter->setFont(small);
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->drawText(r.left() + 66 + nameWidth + 10, r.top() + 26, sizeText);
}

void TxBlockFileData::draw(QPainter* painter, const QRect& r)
{
    drawNameAndSize(painter, r);
    // The icon is drawn 12 pixels in from the corner, so a mark offset by the icon's own size
    // overlaps its lower right 12 pixels.
    if (state == FtNotice::Finished)
        painter->drawPixmap(r.left() + typeIcon.width(), r.top() + typeIcon.height(), getResPixmap(2));
    QFont small;
    small.setPointSize(9);
    painter->setFont(small);
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->drawText(r.left() + 66, r.top() + 50, caption());
    layoutButtons(r);
    TxBlockData::draw(painter, r);
}
