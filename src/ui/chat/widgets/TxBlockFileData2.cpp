/*
 * Follows a file transfer in the chat view. Notices arrive at slotFileTransfer, which filters them
 * by message id and updates percentage and state; the state selects the button texts and commands,
 * and each change asks the view to repaint. Once finished, the object draws as a plain file
 * object.
 */
#include "ui/chat/widgets/TxBlockFileData2.h"

#include <QFileInfo>
#include <QPainter>
#include <QTextEdit>

#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/widgets/FileTransferRecord.h"
#include "ui/shell/widgets/ThemeManager.h"

TxBlockFileData2::TxBlockFileData2(const std::string& msgId, bool isSent, QTextEdit* textView)
    : TxBlockFileData(msgId, isSent), view(textView)
{
    // Calls showState directly because setTransferState ignores an unchanged state: a received
    // file already starts as Other and would get no buttons.
    showState(isSent ? FtNotice::Progress : FtNotice::Other);
}

void TxBlockFileData2::setPath(const std::string& value)
{
    TxBlockFileData::setPath(value);
    if (sent) {
        QFileInfo info(QString::fromStdString(value));
        // Only an outgoing file is on this disk already; a received one keeps the fileSize it was
        // given. A missing file or a folder counts as 0.
        fileSize = info.isFile() ? info.size() : 0;
    }
}

void TxBlockFileData2::setTransferState(FtNotice s)
{
    if (s != state)
        showState(s);
}

void TxBlockFileData2::showState(FtNotice s)
{
    const TransferButtons b = transferButtons(s, sent);
    state = s;
    // When the table reports no change, the buttons keep their earlier texts and ids.
    if (b.changed) {
        buttons[0]->text = b.firstText;
        buttons[0]->id = b.firstId;
        buttons[1]->text = b.secondText;
        buttons[1]->id = b.secondId;
    }
    repaintView();
}

void TxBlockFileData2::setPercent(int value)
{
    percent = value;
    repaintView();
}

void TxBlockFileData2::keepFileNameOnly()
{
    // The result can be empty when the offered name is refused, so callers test path before using
    // it.
    path = offeredFileName(path);
}

void TxBlockFileData2::prefixReceiveFolder(const std::string& folder)
{
    // Expects path to hold a bare name; a second call would add the folder again.
    path = joinReceivePath(folder, path);
}

void TxBlockFileData2::repaintView()
{
    if (view)
        view->viewport()->update();
}

void TxBlockFileData2::draw(QPainter* painter, const QRect& r)
{
    if (state == FtNotice::Finished) {
        TxBlockFileData::draw(painter, r);
        return;
    }
    drawNameAndSize(painter, r);
    QFont small;
    small.setPointSize(9);
    painter->setFont(small);
    painter->setPen(QColor(0x80, 0x80, 0x80));
    if (sent)
        painter->drawText(r.left() + 66, r.top() + 56, "正在发送文件");
    else if (state == FtNotice::Progress)
        painter->drawText(r.left() + 66, r.top() + 56, "正在接收文件");
    // At least one pixel, so the bar keeps a height when the pixmap is empty.
    const int barHeight = std::max(getResPixmap(5).height(), 1);
    drawTransferBar(
        painter, QRect(QPoint(r.left() + 56, r.top() + 37), QPoint(r.right() - 8, r.top() + 37 + barHeight)), percent);
    layoutButtons(r);
    TxBlockData::draw(painter, r);
}

void TxBlockFileData2::slotFileTransfer(const FtInfo& info)
{
    // Notices for other messages reach this slot too; only those with this block's id may change
    // it.
    if (info.msgId != msgId)
        return;
    switch (info.kind) {
    // The block's state is the last notice it had: going, then finished.
    case FtNotice::Progress:
    case FtNotice::Finished:
        setPercent(int(info.percent));
        setTransferState(info.kind);
        break;
    case FtNotice::Failed:
        // A failure empties the bar and goes back to the state before the transfer, with that
        // state's buttons.
        setPercent(0);
        setTransferState(FtNotice::Other);
        break;
    case FtNotice::Closed:
        // Only the engine's entry is removed; the block keeps its last state on screen.
        chatEngine()->RemoveFileTransfer(msgId);
        break;
    case FtNotice::Other:
    case FtNotice::Started:
        break;
    }
}
