/*
 * Carries out button clicks on embedded objects. The slot chooses by the object's kind, so a plain
 * object such as a voice message does nothing here. File commands open the file or its folder
 * through the desktop, or drive a transfer through the chat engine, updating the block's state and
 * path along the way.
 */
#include "ui/chat/widgets/TxObjectHandler.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QTextEdit>
#include <QUrl>

#include "foundation/ProgramLibraries.h"
#include "ui/chat/filemanager/ShowItems.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/widgets/TxBlockFileData2.h"
#include "ui/shell/widgets/ShellDialogs.h"

void showInFolder(const QString& path)
{
    // Qt D-Bus loads with the file manager's call, the first time a file is
    // shown in its folder.
    static const auto showItems = reinterpret_cast<ShowItemsFunction>(
        resolveProgramLibrary(QStringLiteral("lumo_show_items"), kShowItemsName, "showing a file in its folder"));
    if (showItems && showItems(path))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void TxObjectHandler::slotTxButtonClicked(int cmd, TxBlockData* data)
{
    if (!data)
        return;
    if (data->kind == TxBlockBaseData::KindFile)
        doFileAction(cmd, data);
    else if (data->kind == TxBlockBaseData::KindCard)
        doCardAction(cmd, data);
}

void TxObjectHandler::doFileAction(int cmd, TxBlockData* data)
{
    // KindFile is set by the TxBlockFileData constructor, which makes the static cast valid. The
    // dynamic cast is null for a file without a transfer, and commands 3, 4 and 6 then do nothing.
    auto* file = static_cast<TxBlockFileData*>(data);
    const QString path = QString::fromStdString(file->path);
    auto* transfer = dynamic_cast<TxBlockFileData2*>(data);
    switch (cmd) {
    case 1:
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        break;
    case 2:
        showInFolder(path);
        break;
    case 3:
        if (!transfer)
            break;
        // The name comes from the peer, so it is cut to its base name before the engine gets it;
        // an empty result stops here with the state unchanged.
        transfer->keepFileNameOnly();
        if (transfer->path.empty())
            break;
        // Set before the engine call, so that a notice delivered during the call is not
        // overwritten by it.
        transfer->setTransferState(FtNotice::Progress);
        chatEngine()->RecvFile(3, transfer->conversationId, transfer->msgId, transfer->serverAddress,
                               transfer->transferId, transfer->path);
        if (view)
            view->viewport()->update();
        // Comes after RecvFile, which takes the bare name; from here path is the full one that
        // opening the file needs. With the folder /home/u/in, a.txt becomes /home/u/in/a.txt.
        transfer->prefixReceiveFolder(chatEngine()->DefaultReceiveFolder());
        break;
    case 4: {
        if (!transfer)
            break;
        char buffer[1024] = {0};
        // The buffer goes in holding the suggested name and comes back holding the choice.
        // qstrncpy cuts at 1023 bytes and always ends the string.
        qstrncpy(buffer, file->path.c_str(), sizeof buffer);
        // A cancelled dialog leaves state and path as they were, so the offer stays open.
        if (!saveFileDialog(view ? view->window() : nullptr, buffer, "", "All Files (*.*)"))
            break;
        const QString chosen = QString::fromUtf8(buffer);
        transfer->setTransferState(FtNotice::Progress);
        chatEngine()->RecvFileAs(3, transfer->conversationId, transfer->msgId, transfer->serverAddress,
                                 transfer->transferId, chosen.toStdString());
        if (view)
            view->viewport()->update();
        transfer->path = chosen.toStdString();
        break;
    }
    case 6:
        if (!transfer)
            break;
        if (transfer->sent)
            chatEngine()->CancelSendFile(transfer->msgId);
        else
            chatEngine()->CancelRecvFile(transfer->msgId);
        break;
    default:
        break;
    }
}

void TxObjectHandler::doCardAction(int, TxBlockData*)
{
    // The profile cards are opened by the contacts windows, which this
    // library does not reach.
}
