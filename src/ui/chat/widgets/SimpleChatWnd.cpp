/*
 * Ties one peer's conversation to the engine: parts and files go out through sendPart and
 * sendFile, while messages, transfer notices and upload failures come in through the other
 * overrides. A file transfer is one FILETRANSFERSTRUCT, owned by the transfers map under its
 * message id and pointed to by its list item. It is created in sendFile or addRecvRow, changed by
 * the save methods and onFileTransfer, and freed in removeRow, closeEvent or the destructor. The
 * side panel widens for the first row and shrinks after the last, so row and record have to go
 * together.
 */
#include "ui/chat/widgets/SimpleChatWnd.h"

#include <QCloseEvent>
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "chat/FtInfo.h"
#include "chatcore/Jid.h"
#include "engine/CMsgEvents.h"
#include "foundation/CSTime.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/logic/InputContent.h"
#include "ui/chat/logic/MessageDisplay.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/FileTransferItemDelegate.h"
#include "ui/chat/widgets/FileTransferRecord.h"
#include "ui/chat/widgets/RoomInviteWindow.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/shell/logic/ShellGeometry.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/PortraitButton.h"
#include "ui/shell/widgets/ShellDialogs.h"

// Windows are registered under the id as passed; if the one found there is of another class,
// qobject_cast makes the result null. A new window is registered and shown before its history is
// loaded.
SimpleChatWnd* SimpleChatWnd::open(const std::string& id, int orgId)
{
    WndRegistry<BaseChatWnd>* r = registry(true);
    if (QWidget* existing = r->activate(id))
        return qobject_cast<SimpleChatWnd*>(existing);
    auto* wnd = new SimpleChatWnd(id, orgId);
    r->add(id, wnd);
    wnd->show();
    wnd->loadHistory();
    return wnd;
}

SimpleChatWnd::SimpleChatWnd(const std::string& id, int org) : orgId(org)
{
    engine->FillContactInfo(id, peer);
    // If the engine leaves the uid empty, the id stands in, because sending, history, avatar and
    // closing the conversation all go by peer.uid.
    if (peer.uid.empty())
        peer.uid = id;
    loadWnd(":/wnd/chat.xml", false);
    setMinimumSize(600, 500);
    setWindowTitle(QString::fromStdString(peer.name));

    buildChatArea();
    AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
    titlePortrait = addTitlePortrait();
    if (titlePortrait) {
        const int uid = static_cast<int>(chatcore::jid::uidNumber(peer.uid));
        avatars->getAvatar(uid, peer.photourllocalstore);
        titlePortrait->setAvatarById(uid, false);
    }
    initSendControls();
    if (btnTitle)
        btnTitle->setText(QString::fromStdString(peer.name));
    if (auto* sign = findChild<QLineEdit*>("textSign")) {
        sign->setText(QString::fromStdString(peer.signature));
        sign->adjustSize();
    }
    rightStacked = findChild<QStackedWidget*>("rightStacked");
    if (rightStacked) {
        rightStacked->setFixedWidth(146);
        if (QWidget* info = findChild<QWidget*>("infoPage"); info && info->layout()) {
            // Created without a parent: adding it to the layout hands it to infoPage, which
            // deletes it.
            attnPortrait = new PortraitButton();
            attnPortrait->setObjectName("attnPortrait");
            attnPortrait->setFixedSize(116, 116);
            attnPortrait->setAvatarFile(peer.photourllocalstore);
            info->layout()->addWidget(attnPortrait);
            info->layout()->setAlignment(attnPortrait, Qt::AlignTop | Qt::AlignHCenter);
        }
    }
    listFileTransfer = findChild<QListWidget*>("listFileTransfer");
    // A view does not own its delegate, so the list is made its parent.
    if (listFileTransfer)
        listFileTransfer->setItemDelegate(new FileTransferItemDelegate(listFileTransfer));
    openConversation(peer.uid);
    connectSignals();
    connect(avatars, &AvatarCache::avatarChanged, this, &SimpleChatWnd::slotAvatarChanged);
}

// A change for another person is dropped by comparing the uid as decimal text: 1207 matches
// "1207". An empty file name keeps the known path, but the pictures are still refreshed.
void SimpleChatWnd::slotAvatarChanged(int uid, const QString& file)
{
    if (QString::number(uid) != QString::fromStdString(peer.uid))
        return;
    if (!file.isEmpty())
        peer.photourllocalstore = file.toStdString();
    if (titlePortrait)
        titlePortrait->setAvatarById(uid, true);
    if (attnPortrait)
        attnPortrait->setAvatarFile(peer.photourllocalstore);
}

void SimpleChatWnd::followPeerName(const std::string& name)
{
    if (name.empty() || name == peer.name)
        return;
    peer.name = name;
    setWindowTitle(QString::fromStdString(name));
    if (btnTitle)
        btnTitle->setText(QString::fromStdString(name));
}

void SimpleChatWnd::personNamed(const std::string& uid, const std::string& name)
{
    if (uid == peer.uid)
        followPeerName(name);
}

// Frees the records left when the window is destroyed without being closed; closeEvent empties the
// map, so nothing is deleted twice.
SimpleChatWnd::~SimpleChatWnd()
{
    closeConversation(peer.uid);
    for (auto& entry : transfers)
        delete entry.second;
}

void SimpleChatWnd::loadHistory()
{
    loadHistoryOf(peer.uid);
}

RoomInfo SimpleChatWnd::conversationRow() const
{
    RoomInfo room;
    room.roomid = peer.uid;
    room.roomtype = ROOMTYPE_SINGLE;  // the row it may create reopens this window
    room.roomname = peer.name;
    room.roomheadappear = peer.photourllocalstore;
    return room;
}

SendAnswer SimpleChatWnd::sendPart(const InputPart& part, std::string& msgid, double& oleTime)
{
    // A part of a kind not sent here stops the send, as a refusal would.
    SendAnswer result = kSendOffline;
    switch (part.code) {
    case InputText:
        result = engine->SendSingleText(msgid, oleTime, peer.uid, part.content);
        break;
    case InputEmotion:
        result = engine->SendSingleEmotion(msgid, oleTime, peer.uid, part.content);
        break;
    case InputPictureFile:
        result = engine->SendSinglePict(msgid, oleTime, peer.uid, part.content);
        break;
    case InputPictureData:
        result = engine->SendSinglePictData(msgid, oleTime, peer.uid, part.content);
        break;
    }
    // Only a queued part is announced, with the msgid and time that the engine call took by
    // reference; other answers just go back to the caller.
    if (result == kSendQueued) {
        RoomInfo room = conversationRow();
        announcePart(room, part, MSG_SINGLE_TEXT, MSG_SINGLE_PICTURE, msgid, oleTime);
    }
    return result;
}

void SimpleChatWnd::appendMessage(MsgInfo* msg)
{
    if (!msg || !chatView)
        return;
    // An offer with filedown 0 becomes a row in the transfer list; its file object joins the
    // conversation from onFileTransfer when the download finishes.
    if (msg->msgtype == MSG_SINGLE_FILE_RECV && msg->filedown == 0) {
        addRecvRow(*msg);
        return;
    }
    appendStored(*msg);
}

// Links the record to its list item and its map entry; the list has to exist. The item's
// constructor already appends it to the list. The item stays even if the form fails to load, which
// is why callers test itemWidget() for null.
QListWidgetItem* SimpleChatWnd::addRow(const QString& form, FILETRANSFERSTRUCT* record)
{
    auto* item = new QListWidgetItem(listFileTransfer);
    item->setSizeHint(QSize(0, 72));
    item->setData(Qt::UserRole, QVariant::fromValue(record));
    record->item = item;
    transfers[record->id] = record;
    if (QWidget* row = loadUi(form)) {
        row->setAttribute(Qt::WA_TranslucentBackground);
        listFileTransfer->setItemWidget(item, row);
    }
    return item;
}

void SimpleChatWnd::sendFile(std::string path)
{
    if (!listFileTransfer)
        return;
    std::string msgid;
    std::string text;
    double oleTime = 0;
    // Without a message id the row could not be matched to later notices, so none is made.
    if (engine->SendFile(2, peer.uid, peer.uid, path, msgid, text, oleTime) != kSendQueued || msgid.empty())
        return;
    RoomInfo room = conversationRow();
    room.lastmsg.msgtype = MSG_SINGLE_FILE_SENT;
    announceSent(room, msgid, oleTime);
    showTransferPanel();
    auto* record = new FILETRANSFERSTRUCT(msgid, path, 1);
    QListWidgetItem* item = addRow(":/ui/sendfileitem.ui", record);
    if (QWidget* row = listFileTransfer->itemWidget(item)) {
        if (auto* stop = row->findChild<QPushButton*>("btnStopTransfer"))
            connect(stop, &QPushButton::clicked, this, &SimpleChatWnd::slotSendFileCancel);
    }
}

void SimpleChatWnd::addRecvRow(const MsgInfo& msg)
{
    // The offered name is the peer's: only its base name is used, and a name
    // that is nothing but separators or dots is refused.
    const std::string name = offeredFileName(msg.filename);
    // Tested before the panel opens, so a refused offer does not widen the window. A message
    // delivered twice keeps its first row; otherwise addRow would overwrite the map entry and lose
    // the old record.
    if (!listFileTransfer || name.empty() || transfers.count(msg.msgid))
        return;
    showTransferPanel();
    auto* record = new FILETRANSFERSTRUCT(msg.msgid, name, 0);
    record->transferId = msg.filetransid;
    record->serverAddress = msg.filehostport;
    record->fromUid = msg.fromuid.empty() ? peer.uid : msg.fromuid;
    record->msgDate = msg.msgdate;
    record->size = std::int64_t(msg.filesizevalue);
    QListWidgetItem* item = addRow(":/ui/item_recvfile.ui", record);
    if (QWidget* row = listFileTransfer->itemWidget(item)) {
        if (auto* stop = row->findChild<QPushButton*>("btnStopTransfer"))
            connect(stop, &QPushButton::clicked, this, &SimpleChatWnd::slotRecvFileCancel);
        if (auto* saveAs = row->findChild<QPushButton*>("btnSaveAs"))
            connect(saveAs, &QPushButton::clicked, this, &SimpleChatWnd::slotSaveFileAs);
        if (auto* save = row->findChild<QPushButton*>("btnSave"))
            connect(save, &QPushButton::clicked, this, &SimpleChatWnd::slotSaveFile);
    }
}

// The clicked signals do not tell the slots which row they came from, so the row is found by the
// mouse. itemAt() expects viewport coordinates, hence the mapping through the viewport rather than
// the list.
FILETRANSFERSTRUCT* SimpleChatWnd::recordUnderMouse() const
{
    if (!listFileTransfer)
        return nullptr;
    const QPoint pos = listFileTransfer->viewport()->mapFromGlobal(QCursor::pos());
    QListWidgetItem* item = listFileTransfer->itemAt(pos);
    return item ? item->data(Qt::UserRole).value<FILETRANSFERSTRUCT*>() : nullptr;
}

namespace {
// Takes away the buttons that would start the same download again; a row whose form failed to load
// has none.
void hideSaveButtons(QListWidget* list, FILETRANSFERSTRUCT* record)
{
    if (QWidget* row = list->itemWidget(record->item)) {
        for (const char* name : {"btnSaveAs", "btnSave"}) {
            if (auto* b = row->findChild<QPushButton*>(name))
                b->hide();
        }
    }
}
}  // namespace

// RecvFile is given the bare offered name; only afterwards does path become the full path in the
// receive folder, which the finished file object shows. Swapping the two lines would pass the full
// path as the name. State Progress makes a later cancel go to the engine.
void SimpleChatWnd::saveFile(FILETRANSFERSTRUCT* record)
{
    record->state = FtNotice::Progress;
    engine->RecvFile(2, peer.uid, record->id, record->serverAddress, record->transferId, record->path);
    record->path = joinReceivePath(engine->DefaultReceiveFolder(), record->path);
    hideSaveButtons(listFileTransfer, record);
}

void SimpleChatWnd::saveFileAs(FILETRANSFERSTRUCT* record, const std::string& chosen)
{
    engine->RecvFileAs(2, peer.uid, record->id, record->serverAddress, record->transferId, chosen);
    record->state = FtNotice::Progress;
    record->path = chosen;
    hideSaveButtons(listFileTransfer, record);
}

// An offer still in state Other is not being downloaded, so only its row goes. Otherwise the
// engine is told to cancel and the row stays until a Closed notice removes it.
void SimpleChatWnd::cancelRecvFile(FILETRANSFERSTRUCT* record)
{
    if (record->state != FtNotice::Other)
        engine->CancelRecvFile(record->id);
    else
        removeRow(record);
}

void SimpleChatWnd::cancelSendFile(FILETRANSFERSTRUCT* record)
{
    engine->CancelSendFile(record->id);
}

void SimpleChatWnd::slotSaveFile()
{
    if (FILETRANSFERSTRUCT* record = recordUnderMouse())
        saveFile(record);
}

void SimpleChatWnd::slotSaveFileAs()
{
    FILETRANSFERSTRUCT* record = recordUnderMouse();
    if (!record)
        return;
    char buffer[1024] = {0};
    // The buffer carries the suggested name in and the chosen path out; at most 1023 bytes of the
    // suggestion fit. A cancelled dialog leaves the record unchanged.
    qstrncpy(buffer, record->path.c_str(), sizeof buffer);
    if (saveFileDialog(this, buffer, "", "All Files (*)"))
        saveFileAs(record, buffer);
}

void SimpleChatWnd::slotSendFileCancel()
{
    if (FILETRANSFERSTRUCT* record = recordUnderMouse())
        cancelSendFile(record);
}

void SimpleChatWnd::slotRecvFileCancel()
{
    if (FILETRANSFERSTRUCT* record = recordUnderMouse())
        cancelRecvFile(record);
}

// The order matters: the item is reached through the record and the map key is read from it, and
// only then is it deleted. The panel check comes last because it counts the remaining rows. The
// caller's record pointer is dead afterwards.
void SimpleChatWnd::removeRow(FILETRANSFERSTRUCT* record)
{
    delete listFileTransfer->takeItem(listFileTransfer->row(record->item));
    transfers.erase(record->id);
    delete record;
    hideTransferPanel();
}

void SimpleChatWnd::onFileTransfer(CMsgBase* event)
{
    auto* ft = dynamic_cast<CMsgFtInfo*>(event);
    if (!ft)
        return;
    const FtInfo& info = ft->info;
    // Notices for transfers with no record here, such as one already removed by ownMessageFailed,
    // are ignored.
    auto it = transfers.find(info.msgId);
    if (it == transfers.end())
        return;
    FILETRANSFERSTRUCT* record = it->second;
    switch (info.kind) {
    case FtNotice::Progress:
        record->progress = int(info.percent);
        // The progress changes only in the record, unnoticed by the list's model, so the repaint
        // is asked for by hand.
        listFileTransfer->viewport()->update();
        break;
    // Adds the file to the conversation but keeps the row; Closed removes it.
    case FtNotice::Finished:
        if (chatView) {
            appendTransferHeader(*record, info);
            chatView->appendFileObject(record->id, record->path, record->size, record->sent);
            chatView->endMessage();
        }
        break;
    case FtNotice::Closed:
        engine->RemoveFileTransfer(info.msgId);
        removeRow(record);
        break;
    case FtNotice::Other:
    case FtNotice::Started:
    case FtNotice::Failed:
        break;
    }
}

namespace {
double oleNow()
{
    std::string text;
    double ole = 0;
    CSTime::NowIso(text, ole);
    return ole;
}
}  // namespace

// Acts only on an upload that still has a row. Its header takes the message's own time when that
// is above 0, else the present time. The record is removed last, and a Closed notice arriving
// later finds none.
void SimpleChatWnd::ownMessageFailed(const MsgInfo& msg)
{
    auto it = transfers.find(msg.msgid);
    if (it == transfers.end() || !it->second->sent || !chatView)
        return;
    FILETRANSFERSTRUCT* record = it->second;
    chatView->appendSelfHeader(msg.msgtime > 0 ? msg.msgtime : oleNow());
    chatView->appendFile(msg, true);
    chatView->noteOwnMessage(msg.msgid);
    chatView->endMessage();
    // The transfer is over: the engine lets it go at its closing notice.
    engine->RemoveFileTransfer(msg.msgid);
    removeRow(record);
}

void SimpleChatWnd::appendTransferHeader(const FILETRANSFERSTRUCT& record, const FtInfo& info)
{
    if (record.sent) {
        // The first time above 0 is taken: with sentTime 0 and msgTime 45000.5 it is 45000.5, with
        // both 0 the present time.
        double when = info.sentTime > 0 ? info.sentTime : info.msgTime;
        if (when <= 0)
            when = oleNow();
        chatView->appendSelfHeader(when);
        return;
    }
    // A finished download carries no time of its own: the file is the
    // peer's, offered at the time of its message.
    std::string when = record.msgDate;
    if (when.empty())
        when = info.msgTime > 0 ? engine->FormatOleTime(info.msgTime) : engine->FormatOleTime(oleNow());
    // Under the name the sender is shown under now, like his lines.
    MsgInfo offer;
    offer.fromuid = record.fromUid;
    chatView->appendPeerHeader(record.fromUid, senderNameOf(*engine, offer), when);
}

// Does nothing when the panel is already open, so a second transfer does not widen the window
// again. The panel grows from 146 to 290 and the window by the same 144, so the chat area keeps
// its width: a window 600 wide becomes 744.
void SimpleChatWnd::showTransferPanel()
{
    if (!rightStacked || rightStacked->currentIndex() != 0)
        return;
    rightStacked->setCurrentIndex(1);
    rightStacked->setFixedWidth(290);
    resize(width() + 144, height());
    // Widened to the right: a window near the screen's right edge moves left
    // just far enough for the panel to stay on the screen.
    if (QScreen* shown = screen())
        move(placeOver(frameGeometry(), frameGeometry().size(), shown->availableGeometry()));
}

// Undoes the widening once the list is empty: 744 becomes 600 again. A move made to keep the panel
// on the screen is not undone.
void SimpleChatWnd::hideTransferPanel()
{
    if (!rightStacked || !listFileTransfer || listFileTransfer->count() > 0 || rightStacked->currentIndex() == 0)
        return;
    rightStacked->setCurrentIndex(0);
    rightStacked->setFixedWidth(146);
    resize(width() - 144, height());
}

void SimpleChatWnd::on_btnFace_pressed()
{
    showFacePanel();
}

void SimpleChatWnd::on_btnMsg_clicked()
{
    showHistory(0, peer.uid);
}

void SimpleChatWnd::on_btnTitle_clicked()
{
    // The profile cards belong to the contacts windows, not reached here.
}

void SimpleChatWnd::on_btnNewGroup_clicked()
{
    RoomUserInfo fresh;
    engine->FillContactInfo(peer.uid, fresh);
    if (fresh.uid.empty())
        fresh.uid = peer.uid;
    RoomInviteWindow picker(std::string(), this);
    // The peer's records live as long as the picker.
    CmsMemberInfoEx member;
    MEMBNODESTRUCT memberNode;
    RosterInfo roster;
    FRIENDITEMSTRUCT friendNode;
    // A nonzero orgId puts the peer in as a member record carrying that id, 0 as a roster friend.
    if (orgId != 0) {
        member.orgid = unsigned(orgId);
        member.uid = chatcore::jid::uidNumber(fresh.uid);
        member.sex = QString::fromStdString(fresh.sex).toInt();
        member.mobile = fresh.mobile;
        member.name = fresh.name;
        member.photourl = fresh.photourl;
        member.photourllocalstore = fresh.photourllocalstore;
        member.photostatus = fresh.photostatus;
        member.signature = fresh.signature;
        member.pyq_name = fresh.pyqname;
        member.pyf_name = fresh.pyfname;
        memberNode.type = 2;
        memberNode.member = &member;
        picker.addInvitedMember(&memberNode);
    } else {
        roster.jid = fresh.jid;
        roster.uid = fresh.uid;
        roster.displayname = fresh.name;
        roster.remark = fresh.signature;
        roster.photourl = fresh.photourl;
        roster.photourllocalstore = fresh.photourllocalstore;
        roster.sex = fresh.sex;
        roster.mobile = fresh.mobile;
        roster.zmpyq = fresh.pyqname;
        roster.zmpyf = fresh.pyfname;
        friendNode.type = 1;
        friendNode.info = &roster;
        picker.addInvitedFriend(&friendNode);
    }
    picker.execModal();
}

void SimpleChatWnd::on_btnFlex_clicked()
{
    toggleSidePanel(rightStacked);
}

// With transfers in the list the user may be asked first, and answer 2 keeps the window open with
// everything untouched. Otherwise uploads and downloads are cancelled, each kind by its own engine
// call, while the record still holds the id; the base class handles the close last.
void SimpleChatWnd::closeEvent(QCloseEvent* event)
{
    if (!transfers.empty()) {
        if (asksOnClose() && messageBox("提示", "如果关闭窗口，将会终止文件传输。是否关闭窗口？", 1) == 2) {
            event->ignore();
            return;
        }
        for (auto& entry : transfers) {
            if (entry.second->sent == 1)
                engine->CancelSendFile(entry.second->id);
            else
                engine->CancelRecvFile(entry.second->id);
            delete entry.second;
        }
        // Clearing the map keeps the destructor from deleting the records again, and clearing the
        // list drops the items that still point to them.
        transfers.clear();
        listFileTransfer->clear();
    }
    BaseChatWnd::closeEvent(event);
}
