/*
 * Writes headers, notices and the history separator of a conversation into a text document and
 * paints the decoration behind them. The writers share one cursor, one block format and the last
 * sender and time, so each calls settle() before touching them and puts back what later messages
 * rely on. What a block is travels in its user state: 1 marks a notice, 2 the separator, and -1,
 * Qt's default, an ordinary block. paintEvent reads that state back to choose what to draw.
 */
#include "ui/chat/widgets/ChatBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QUrl>

#include "ui/chat/logic/ChatText.h"
#include "ui/chat/widgets/TxBlockData.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/ShellHelpers.h"
#include "ui/shell/logic/WindowDesc.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/ThemeManager.h"

ChatBrowser::ChatBrowser(QWidget* parent) : BaseChatBrowser(parent)
{
    verticalScrollBar()->hide();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    createMenu();
}

ChatBrowser::~ChatBrowser()
{
    delete menu;
}

void ChatBrowser::createMenu()
{
    // Made without a parent, so no widget deletes it; the destructor has to.
    menu = new Menu();
    connect(menu->addAction(tr("复制")), &QAction::triggered, this, &QTextEdit::copy);
    connect(menu->addAction(tr("全部选择")), &QAction::triggered, this, &QTextEdit::selectAll);
    menu->addSeparator();
    connect(menu->addAction(tr("使用气泡模式")), &QAction::triggered, this, &ChatBrowser::slotBubbleStyle);
    menu->addSeparator();
    connect(menu->addAction(tr("清屏")), &QAction::triggered, this, &ChatBrowser::slotClearView);
}

void ChatBrowser::slotClearView()
{
    settle();
    tracker.forget();
    forgetOwnMessages();
    clear();
}

// Puts a header above the user's next message when headerDue asks for one. The time is stored even
// when no header is written, so the next gap is measured from the latest message and not from the
// latest header; the sender changes only with a written header.
void ChatBrowser::appendSelfHeader(double oleTime)
{
    settle();
    cursor.movePosition(QTextCursor::End);
    const double previous = lastHeaderTime;
    lastHeaderTime = oleTime;
    const std::string own = currentUser ? currentUser->userInfo().uid : std::string();
    if (!headerDue(lastSenderId, previous, own, oleTime))
        return;
    lastSenderId = own;
    const QString name = currentUser ? QString::fromStdString(currentUser->userInfo().displayName) : QString();
    blockFormat.setLeftMargin(0);
    insertHeaderLine(own, name, headerTimeOfDay(oleTime), QColor(0x00, 0x80, 0x40));
}

void ChatBrowser::appendPeerHeader(const std::string& senderId, const std::string& senderName,
                                   const std::string& timeText)
{
    settle();
    const double time = headerTextToOle(timeText);
    cursor.movePosition(QTextCursor::End);
    const double previous = lastHeaderTime;
    lastHeaderTime = time;
    if (!headerDue(lastSenderId, previous, senderId, time))
        return;
    lastSenderId = senderId;
    const std::string shown = headerTimePart(timeText, showDate);
    // The user's own messages can come this way too, and then take the same green as in
    // appendSelfHeader.
    const bool own = currentUser && senderId == currentUser->userInfo().uid;
    blockFormat.setLeftMargin(0);
    insertHeaderLine(senderId, QString::fromStdString(senderName), QString::fromStdString("  " + shown),
                     own ? QColor(0x00, 0x80, 0x40) : QColor(0x00, 0x00, 0xff));
}

void ChatBrowser::appendNotice(const QString& text)
{
    settle();
    // The block format is shared with the messages that follow, so the line height is kept here
    // and restored below, together with the left alignment; otherwise the next message would be
    // laid out like a notice.
    const int lineHeight = int(blockFormat.lineHeight());
    blockFormat.setLineHeight(16, QTextBlockFormat::LineDistanceHeight);
    blockFormat.setAlignment(Qt::AlignHCenter);
    blockFormat.setLeftMargin(0);
    cursor.mergeBlockFormat(blockFormat);
    charFormat.setForeground(Qt::black);
    cursor.insertText(text, charFormat);
    cursor.block().setUserState(1);
    blockFormat.setLineHeight(lineHeight, QTextBlockFormat::LineDistanceHeight);
    blockFormat.setAlignment(Qt::AlignLeft);
    // The next message is then compared with time 0, not with the message before the notice.
    lastHeaderTime = 0;
}

void ChatBrowser::beginHistory()
{
    settle();
    showDate = true;
}

void ChatBrowser::appendHistorySeparator()
{
    settle();
    showDate = false;
    lastHeaderTime = 0;
    blockFormat.setLeftMargin(0);
    // Marked before insertBlock, which moves the cursor into the new block; afterwards the mark
    // would land on the first new message instead.
    cursor.block().setUserState(2);
    cursor.insertBlock(blockFormat);
    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
}

void ChatBrowser::slotBubbleStyle()
{
    copy();
}

// The bar shows only while the pointer is over the view, and then only when the text overflows.
// Its value stays valid while hidden, and paintEvent relies on it.
void ChatBrowser::enterEvent(QEvent* event)
{
    BaseChatBrowser::enterEvent(event);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ChatBrowser::leaveEvent(QEvent* event)
{
    BaseChatBrowser::leaveEvent(event);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

namespace {

// A picture or a file, card or voice box: the dot beside its middle would
// read as a list bullet, so only text bodies get it.
bool startsWithPictureOrObject(const QTextBlock& block)
{
    const QTextBlock::iterator it = block.begin();
    if (it.atEnd())
        return false;
    const QTextCharFormat format = it.fragment().charFormat();
    if (format.objectType() == TxBlockData::objectType)
        return true;
    // Emoticons come from the resources; a sent or received picture is a file.
    return format.isImageFormat() && !format.toImageFormat().name().startsWith(QLatin1Char(':'));
}

}  // namespace

// Draws dots, notice boxes and the separator first, then lets the base class put the text over
// them. Block rectangles come in document coordinates, so the scroll value is subtracted to reach
// the viewport.
void ChatBrowser::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int scroll = verticalScrollBar()->value();
    QFont small;
    small.setPointSize(9);
    // Only the blocks in sight: a long conversation has hundreds of
    // thousands, and the view repaints with every message that arrives. The
    // layout finds the top one without walking the document; one block
    // before it covers a point that falls in the margin between two.
    const int topPosition = layout->hitTest(QPointF(0, scroll), Qt::FuzzyHit);
    QTextBlock block = topPosition >= 0 ? document()->findBlock(topPosition) : document()->begin();
    if (block.previous().isValid())
        block = block.previous();
    for (; block.isValid(); block = block.next()) {
        QRectF r = layout->blockBoundingRect(block).translated(0, -scroll);
        // Blocks run downwards, so the first one below the viewport ends the walk.
        if (r.top() > viewport()->height())
            break;
        if (r.bottom() < 0)
            continue;
        const int state = block.userState();
        if (state == -1 && block.userData() && !startsWithPictureOrObject(block)) {
            // Half the first line's height, not the block's, keeps the dot beside the first line
            // of a wrapped message.
            const QTextLine first = block.layout()->lineCount() > 0 ? block.layout()->lineAt(0) : QTextLine();
            const qreal lineHeight = first.isValid() ? first.height() : r.height();
            painter.drawPixmap(QPointF(r.left() + 7, r.top() + lineHeight / 2), getResPixmap(9));
        } else if (state == 1) {
            QString text;
            auto it = block.begin();
            if (!it.atEnd())
                text = it.fragment().text();
            const int w = QFontMetrics(small).horizontalAdvance(text);
            const int dx = int((r.width() - w) / 2);
            // Fits the box to the centred text with 12 pixels on either side: with a block 400
            // wide and text 100 wide, dx is 150 and the box runs from 138 to 262.
            const QRect box = r.toRect().adjusted(dx - 12, -3, 12 - dx, 3);
            ScaleGrid grid;
            grid.left = grid.top = grid.right = grid.bottom = 10;
            drawNineGrid(&painter, getResPixmap(10), box, grid);
        } else if (state == 2) {
            painter.setFont(small);
            painter.setPen(QColor(0x80, 0x80, 0x80));
            // These words are only painted, never inserted, so selecting and copying the chat
            // leaves them out.
            painter.drawText(r, Qt::AlignHCenter | Qt::AlignVCenter, "以上是历史消息");
            // Leaves 105 pixels for the words, with a line on each side that turns paler outwards.
            // In a block 405 wide starting at 0, x0 is 150: the darker strokes span 116 to 150 and
            // 255 to 289, the paler ones 91 to 116 and 289 to 314.
            const int x0 = int(r.left() + (r.width() - 105) / 2);
            const int y = int(r.top() + r.height() / 2);
            painter.setPen(QColor(0xcb, 0xce, 0xd8));
            painter.drawLine(x0, y, x0 - 34, y);
            painter.drawLine(x0 + 105, y, x0 + 139, y);
            painter.setPen(QColor(0xdc, 0xdf, 0xe9));
            painter.drawLine(x0 - 34, y, x0 - 59, y);
            painter.drawLine(x0 + 139, y, x0 + 164, y);
        }
    }
    // Must end before the base class paints, since Qt allows one active painter on a widget at a
    // time.
    painter.end();
    BaseChatBrowser::paintEvent(event);
}

void ChatBrowser::contextMenuEvent(QContextMenuEvent* event)
{
    menu->exec(event->globalPos());
}
