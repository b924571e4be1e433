/*
 * Runs the window of one chat room: its member list, title, history and outgoing messages. The
 * `members` list and the rows of listMember run in parallel, row i showing member i, and a row's
 * record points into the list node, so the two must change together. Room events arrive as calls
 * such as memberEntered and removedBy, which update the rows, then the title, then add a notice.
 * Once the user is out of the room, `removed` blocks sending. open() reuses or creates the window
 * and loads history after the constructor has settled membership.
 */
#include "ui/chat/widgets/GroupChatWnd.h"

#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "chat/FtInfo.h"
#include "engine/CMsgEvents.h"
#include "records/MsgType.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/InputContent.h"
#include "ui/chat/logic/RoomRules.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/RoomInviteWindow.h"
#include "ui/chat/widgets/RoomMembItemDelegate.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/chat/widgets/OwnedPainter.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/widgets/AddFriendVerifyWnd.h"
#include "ui/contacts/widgets/FriendInfoWidget.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/PortraitButton.h"

namespace {
const char* const kOffline = "当前网络不可用，请检查你的网络设置!";

std::string ownUid()
{
    return currentUser ? currentUser->userInfo().uid : std::string();
}

bool connected()
{
    return currentUser && currentUser->netState() == 0;
}
}  // namespace

GroupChatWnd* GroupChatWnd::open(const RoomInfo& info)
{
    registerRoomRecords();
    WndRegistry<BaseChatWnd>* r = registry(true);
    // An open window is reused instead of a second one being made; the cast gives null if the id
    // belongs to another kind of window.
    if (QWidget* existing = r->activate(info.roomid))
        return qobject_cast<GroupChatWnd*>(existing);
    auto* wnd = new GroupChatWnd(info);
    // Registered before it shows, so a further open() for this room finds it. loadHistory comes
    // after the constructor because it reads `removed`.
    r->add(info.roomid, wnd);
    wnd->show();
    wnd->loadHistory();
    return wnd;
}

GroupChatWnd* GroupChatWnd::open(const std::string& roomid)
{
    if (WndRegistry<BaseChatWnd>* r = registry(false)) {
        if (QWidget* existing = r->activate(roomid))
            return qobject_cast<GroupChatWnd*>(existing);
    }
    RoomInfo info;
    if (roomid.empty() || !chatEngine()->GetRoomInfo(roomid, info))
        return nullptr;
    return open(info);
}

GroupChatWnd* GroupChatWnd::find(const std::string& roomid)
{
    return qobject_cast<GroupChatWnd*>(findChatWnd(roomid));
}

GroupChatWnd::GroupChatWnd(const RoomInfo& info) : room(info)
{
    registerRoomRecords();
    loadWnd(":/wnd/multichat.xml", false);
    setMinimumSize(600, 500);
    setWindowTitle(QString::fromStdString(room.roomname));

    buildChatArea();
    if (PortraitButton* portrait = addTitlePortrait())
        portrait->setAvatarImage(&Singleton<AvatarCache>::getInstance(true)->groupAvatar(), false);
    listMember = findChild<QListWidget*>("listMember");
    if (listMember) {
        listMember->setItemDelegate(ownedPainter(new RoomMembItemDelegate(), listMember));
        // A face drawn before its picture was read is drawn again once it is.
        connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarLoaded, listMember->viewport(),
                QOverload<>::of(&QWidget::update));
    }
    labelRoomNum = findChild<QLabel*>("labelRoomNum");

    initSendControls();
    if (btnTitle)
        btnTitle->setText(QString::fromStdString(room.roomname));
    loadMembers();
    openConversation(room.roomid);

    // prepareMemberMenu picks these entries by position, and the separator counts: 0 message, 1
    // separator, 2 profile, 3 mention, 4 add friend, 5 remove. A new entry in between shifts those
    // numbers. The menu has no parent, so the destructor deletes it.
    memberMenu = new Menu(nullptr);
    connect(memberMenu->addAction("发送消息"), &QAction::triggered, this, &GroupChatWnd::slotSingleChat);
    memberMenu->addSeparator();
    connect(memberMenu->addAction("查看资料"), &QAction::triggered, this, &GroupChatWnd::slotShowProfile);
    connect(memberMenu->addAction("@ TA"), &QAction::triggered, this, &GroupChatWnd::slotCallTA);
    connect(memberMenu->addAction("加为好友"), &QAction::triggered, this, &GroupChatWnd::slotAddFriend);
    connect(memberMenu->addAction("从本群移除"), &QAction::triggered, this, &GroupChatWnd::slotRemoveMember);
    connectSignals();
    // A room stored as removed opens locked; this also sets `removed` for loadHistory.
    if (room.roomstate == RoomState::Removed)
        offerMembership(false);
    connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarChanged, this,
            &GroupChatWnd::slotAvatarChanged);
}

void GroupChatWnd::slotAvatarChanged(int uid, const QString& file)
{
    if (!listMember)
        return;
    // Members keep their uid as text, so the cache's number is converted once for the comparison.
    // The record then takes the address of the image the cache returns, which must stay alive as
    // long as the row.
    const std::string id = std::to_string(uid);
    for (int i = 0; i < listMember->count(); ++i) {
        auto* record = listMember->item(i)->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>();
        if (!record || !record->member || record->member->uid != id)
            continue;
        // The member's row draws his one cached picture from now on.
        record->picture = &Singleton<AvatarCache>::getInstance(true)->getAvatar(uid, file.toStdString());
        listMember->viewport()->update();
    }
}

GroupChatWnd::~GroupChatWnd()
{
    delete memberMenu;
    delete ownMenu;
    closeConversation(room.roomid);
    if (listMember) {
        // The records are collected first and freed after clear(), so no row is left pointing at a
        // deleted record. QListWidget deletes its items but not what their data points to.
        QList<ROOMMEMBSTRUCT*> records;
        for (int i = 0; i < listMember->count(); ++i)
            records.append(listMember->item(i)->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>());
        listMember->clear();
        qDeleteAll(records);
    }
}

void GroupChatWnd::loadMembers()
{
    if (!engine->GetRoomMembers(room.roomid, members) || !listMember)
        return;
    int index = 0;
    // Rows take the address of the list's own nodes, so the loop variable must stay a reference; a
    // copy would leave the records dangling.
    for (RoomUserInfo& member : members)
        insertRow(index++, &member);
    refreshCount();
}

// `member` must be a node of `members` and `index` its position there, so callers insert into the
// list first. std::list keeps node addresses when others come or go, which keeps record->member
// valid.
void GroupChatWnd::insertRow(int index, RoomUserInfo* member)
{
    if (!listMember)
        return;
    auto* record = new ROOMMEMBSTRUCT;
    record->member = member;
    if (!member->photourllocalstore.empty())
        record->picture = &Singleton<AvatarCache>::getInstance(true)->getAvatar(
            QString::fromStdString(member->uid).toInt(), member->photourllocalstore);
    auto* row = new QListWidgetItem();
    row->setData(Qt::UserRole, QVariant::fromValue(record));
    row->setToolTip(QString::fromStdString(member->name));
    listMember->insertItem(index, row);
}

// Removes a row along with its member and record. takeItem hands the row over, so it is deleted
// here. The member is found by address, not by index, and erasing it invalidates references and
// iterators to it, so callers must finish with them or step past first.
void GroupChatWnd::dropRow(int index)
{
    if (!listMember)
        return;
    QListWidgetItem* row = listMember->takeItem(index);
    if (!row)
        return;
    auto* record = row->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>();
    if (record) {
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (&*it == record->member) {
                members.erase(it);
                break;
            }
        }
    }
    delete record;
    delete row;
}

void GroupChatWnd::refreshCount()
{
    if (labelRoomNum && listMember)
        labelRoomNum->setText(roomMemberCountText(listMember->count()));
}

// Inserts a member where memberInsertIndex places him and leaves the list alone when it gives a
// negative index. `refresh` is false in applyInvitation, which updates the count once at the end.
void GroupChatWnd::addMember(const std::string& uid, bool refresh)
{
    RoomUserInfo added;
    engine->FillContactInfo(uid, added);
    added.uid = uid;
    const int index = memberInsertIndex(members, added);
    if (index < 0)
        return;
    auto at = members.begin();
    std::advance(at, index);
    RoomUserInfo* member = &*members.insert(at, added);
    insertRow(index, member);
    if (refresh)
        refreshCount();
}

void GroupChatWnd::removeMemberByUid(const std::string& uid)
{
    int index = 0;
    for (const RoomUserInfo& member : members) {
        if (member.uid == uid) {
            dropRow(index);
            refreshCount();
            // dropRow has erased the node the loop stands on, so going on would step from a dead
            // iterator.
            return;
        }
        ++index;
    }
}

void GroupChatWnd::setRoomJID(const std::string& jid)
{
    room.roomsrv = jid;
}

void GroupChatWnd::memberEntered(const std::string& uid, const std::string& name)
{
    // Brought back in after a removal: a member again.
    if (removed && uid == ownUid())
        offerMembership(true);
    addMember(uid, true);
    followStoredName();
    if (chatView) {
        chatView->appendNotice(memberEnteredNotice(name));
        chatView->endMessage();
    }
}

void GroupChatWnd::memberLeft(const std::string& uid, const std::string& name)
{
    removeMemberByUid(uid);
    followStoredName();
    if (chatView) {
        chatView->appendNotice(memberLeftNotice(name));
        chatView->endMessage();
    }
}

void GroupChatWnd::showName(const std::string& name)
{
    room.roomname = name;
    setWindowTitle(QString::fromStdString(name));
    // 350 pixels of the width are kept from the name: a window 600 wide leaves it 250, and one
    // below 350 leaves it 0.
    if (btnTitle)
        btnTitle->setText(
            btnTitle->fontMetrics().elidedText(windowTitle(), Qt::ElideRight, std::max(width() - 350, 0)));
}

// A room nobody named is named after its members, so the store names it
// anew when one comes or goes: the title follows.
void GroupChatWnd::followStoredName()
{
    RoomInfo stored;
    // The title stays as it is when the store fails, when updatedroomname is not 0, or when the
    // stored name is empty or already shown.
    if (engine && engine->GetRoomInfo(room.roomid, stored) && stored.updatedroomname == 0 && !stored.roomname.empty() &&
        stored.roomname != room.roomname)
        showName(stored.roomname);
}

void GroupChatWnd::roomRenamed(const std::string& name, const std::string& setter)
{
    showName(name);
    if (chatView) {
        chatView->appendNotice(roomRenamedNotice(setter));
        chatView->endMessage();
    }
}

void GroupChatWnd::loadHistory()
{
    loadHistoryOf(room.roomid);
    // Notices stay out of history pages: the removal, the room's last word
    // to the user, is shown under them.
    if (removed && chatView) {
        // The store's room row has no last word: the conversation list keeps
        // the notice naming the remover.
        auto notice = [](const MsgInfo& msg) { return msg.msgtype == MSG_ROOM_LEAVE_NOTICE && !msg.msgdata.empty(); };
        // Tried in turn: the room's last message, the session list's entry for the room, then a
        // notice with an empty remover.
        MsgInfo last = room.lastmsg;
        std::list<RoomInfo> listed;
        if (!notice(last) && engine && engine->GetSessionList(listed)) {
            for (const RoomInfo& entry : listed) {
                if (entry.roomid == room.roomid)
                    last = entry.lastmsg;
            }
        }
        chatView->appendNotice(notice(last) ? QString::fromStdString(last.msgdata) : removedNotice(std::string()));
        chatView->endMessage();
    }
}

// Brings the shown members in line with the store by dropping and inserting the differences. With
// Ann and Bob shown and the store holding Ann renamed Zoe plus Cy, Ann and Bob go, then Zoe and Cy
// come in. A failed read changes nothing.
void GroupChatWnd::followStoredMembers()
{
    std::list<RoomUserInfo> stored;
    if (!engine || !engine->GetRoomMembers(room.roomid, stored))
        return;
    auto listedIn = [](const std::list<RoomUserInfo>& list, const std::string& uid) -> const RoomUserInfo* {
        for (const RoomUserInfo& member : list) {
            if (member.uid == uid)
                return &member;
        }
        return nullptr;
    };
    // A member named anew goes and comes back in his new name's place.
    std::list<std::string> gone;
    // The uids are copied out first: removing here would invalidate the loop, and a reference to a
    // member's uid would die with its node.
    for (const RoomUserInfo& member : members) {
        const RoomUserInfo* listed = listedIn(stored, member.uid);
        if (!listed || listed->name != member.name)
            gone.push_back(member.uid);
    }
    for (const std::string& uid : gone)
        removeMemberByUid(uid);
    for (const RoomUserInfo& member : stored) {
        // Members still listed are offered too; the negative index is what skips them.
        const int index = memberInsertIndex(members, member);
        if (index < 0)
            continue;
        auto at = members.begin();
        std::advance(at, index);
        insertRow(index, &*members.insert(at, member));
    }
    refreshCount();
    followStoredName();
}

void GroupChatWnd::personNamed(const std::string& uid, const std::string& name)
{
    for (const RoomUserInfo& member : members) {
        if (member.uid == uid && member.name != name) {
            // This may erase the node the loop stands on, and `member` with it, so the loop must
            // end here.
            followStoredMembers();
            return;
        }
    }
}

void GroupChatWnd::removedBy(const std::string& remover)
{
    // A repeated removal event adds no second notice; offerMembership sets `removed` at the end.
    if (removed)
        return;
    removeMemberByUid(ownUid());
    followStoredName();
    if (chatView) {
        chatView->appendNotice(removedNotice(remover));
        chatView->endMessage();
    }
    offerMembership(false);
}

// Switches the window between member and former member; `removed` is the flag other methods test.
// Losing membership hides inviting and leaving, disables sending and throws away the unsent input,
// while the history button is left as it was.
void GroupChatWnd::offerMembership(bool member)
{
    removed = !member;
    if (!member)
        room.roomstate = RoomState::Removed;
    for (const char* name : {"btnInvite", "btnExitGroup"}) {
        if (auto* button = findChild<QPushButton*>(name))
            button->setVisible(member);
    }
    for (const char* name : {"btnSendMsg", "btnSendMsgDropdown", "btnFace", "btnPic", "btnScrnShot", "btnSendFile"}) {
        if (auto* button = findChild<QPushButton*>(name))
            button->setEnabled(member);
    }
    if (inputEdit) {
        if (!member)
            inputEdit->clear();
        inputEdit->setReadOnly(!member);
        inputEdit->setEnabled(member);
    }
}

void GroupChatWnd::appendMessage(MsgInfo* msg)
{
    if (msg && chatView)
        appendStored(*msg);
}

void GroupChatWnd::onFileTransfer(CMsgBase* event)
{
    auto* ft = dynamic_cast<CMsgFtInfo*>(event);
    if (ft && chatView)
        chatView->emitFileTransfer(ft->info);
}

void GroupChatWnd::sendInput()
{
    if (removed)
        return;
    // Not queued (offline): the not-connected tip shows.
    if (sendParts() == Sent::Stopped)
        showSendError();
}

SendAnswer GroupChatWnd::sendPart(const InputPart& part, std::string& msgid, double& oleTime)
{
    // A part of a kind not sent here stops the send, as a refusal would.
    SendAnswer result = kSendOffline;
    switch (part.code) {
    case InputText:
        result = engine->SendRoomText(msgid, oleTime, room.roomid, room.roomsrv, part.content);
        break;
    case InputEmotion:
        result = engine->SendRoomEmotion(msgid, oleTime, room.roomid, room.roomsrv, part.content);
        break;
    case InputPictureFile:
        result = engine->SendRoomPict(msgid, oleTime, room.roomid, room.roomsrv, part.content);
        break;
    case InputPictureData:
        result = engine->SendRoomPictData(msgid, oleTime, room.roomid, room.roomsrv, part.content);
        break;
    }
    if (result == kSendQueued)
        announcePart(room, part, MSG_ROOM_TEXT, MSG_ROOM_PICTURE, msgid, oleTime);
    return result;
}

void GroupChatWnd::sendFile(std::string path)
{
    if (removed)
        return;
    std::string msgid;
    std::string text;
    double oleTime = 0;
    // Nothing is shown or announced unless the file was queued and got a message id.
    if (engine->SendFile(3, room.roomsrv, room.roomid, path, msgid, text, oleTime) != kSendQueued || msgid.empty())
        return;
    // `room` goes out with the announcement, so its last message is set to a sent file first;
    // otherwise it would carry the previous message's type and text.
    room.lastmsg.msgtype = MSG_ROOM_FILE_SENT;
    room.lastmsg.msgdata.clear();
    announceSent(room, msgid, oleTime);
    if (!chatView)
        return;
    chatView->appendSelfHeader(oleTime);
    chatView->appendSendFileTransfer(room.roomid, msgid, path);
    chatView->endMessage();
}

void GroupChatWnd::showOfflineFailure()
{
    messageBox("提示", kOffline, 0);
}

void GroupChatWnd::on_btnInvite_clicked()
{
    // The picker starts from the members now listed; whoever is not chosen in it when accepted is
    // removed from the room by applyInvitation.
    RoomInviteWindow picker(room.roomid, this);
    if (listMember) {
        for (int i = 0; i < listMember->count(); ++i) {
            if (auto* record = listMember->item(i)->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>())
                picker.addPresentMember(record);
        }
    }
    if (picker.execModal() != QDialog::Accepted)
        return;
    if (!applyInvitation(picker))
        showOfflineFailure();
}

// Applies the picker's result: removals first, then invitations. A refused request makes the
// answer false but undoes nothing, so the accepted ones stay applied. Nothing to apply counts as
// success.
bool GroupChatWnd::applyInvitation(RoomInviteWindow& picker)
{
    QList<INVITEDITEMSTRUCT*> invited;
    if (!picker.takeInvitedItems(invited) || !listMember)
        return true;
    bool ok = true;
    // No return may come between this and the matching call below, or the list would stay frozen.
    listMember->setUpdatesEnabled(false);
    int index = 0;
    for (auto it = members.begin(); it != members.end();) {
        if (picker.isChosen(QString::fromStdString(it->uid).toInt())) {
            ++it;
            ++index;
            continue;
        }
        if (engine->RemoveRoomMember(room.roomsrv, it->jid) != kOperationQueued) {
            // Refused (offline): the member stays listed, as in the room.
            ok = false;
            ++it;
            ++index;
            continue;
        }
        // The iterator steps on before dropRow erases its node, and index stays: with rows A, B,
        // C, dropping B at 1 moves C to 1.
        ++it;
        dropRow(index);
    }
    for (INVITEDITEMSTRUCT* entry : invited) {
        if (!entry || !entry->item)
            continue;
        // The type tag tells what entry->item points to, so test and cast must agree. Friends are
        // invited by jid, organisation members by uid as text.
        if (entry->type == INVITEDITEMSTRUCT::Friend) {
            const RosterInfo* info = static_cast<FRIENDITEMSTRUCT*>(entry->item)->info;
            if (!info)
                continue;
            if (engine->InviteRosterToRoom(room.roomsrv, info->jid, std::string()) == kOperationQueued)
                addMember(info->uid, false);
            else
                ok = false;
        } else if (entry->type == INVITEDITEMSTRUCT::OrgMember) {
            const CmsMemberInfoEx* member = static_cast<MEMBNODESTRUCT*>(entry->item)->member;
            if (!member)
                continue;
            const std::string uid = std::to_string(member->uid);
            if (engine->InviteGroupToRoom(room.roomsrv, uid, std::string()) == kOperationQueued)
                addMember(uid, false);
            else
                ok = false;
        }
    }
    listMember->setUpdatesEnabled(true);
    refreshCount();
    return ok;
}

void GroupChatWnd::on_btnExitGroup_clicked()
{
    if (messageBox("提示", "您确定要退出该群吗？", 1) != 1)
        return;
    if (!leaveRoom())
        showOfflineFailure();
}

// Asks the engine to leave and, once the request is queued, tells listeners and closes; a refusal
// keeps the window open.
bool GroupChatWnd::leaveRoom()
{
    const std::string own = currentUser ? currentUser->userInfo().jid : std::string();
    if (engine->ExitRoom(room.roomsrv, own) != kOperationQueued)
        return false;
    emit exitRoom(room.roomid);
    close();
    return true;
}

void GroupChatWnd::on_btnFace_pressed()
{
    showFacePanel();
}

void GroupChatWnd::on_btnMsg_clicked()
{
    showHistory(1, room.roomid);
}

void GroupChatWnd::on_btnFlex_clicked()
{
    toggleSidePanel(findChild<QWidget*>("rightPanel"));
}

// The pointer leads into `members` and dies with the row, so it must not be kept. Null means there
// is no current member.
RoomUserInfo* GroupChatWnd::currentMember() const
{
    if (!listMember || !listMember->currentItem())
        return nullptr;
    auto* record = listMember->currentItem()->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>();
    return record ? record->member : nullptr;
}

void GroupChatWnd::on_listMember_itemDoubleClicked(QListWidgetItem* item)
{
    // slotSingleChat reads the current row, so the clicked one becomes current first.
    if (listMember && item)
        listMember->setCurrentItem(item);
    slotSingleChat();
}

// Chooses the menu for a row and makes that row current, as the menu's slots act on the current
// member. The user's own row gets a menu with just the profile, rebuilt on each call.
Menu* GroupChatWnd::prepareMemberMenu(QListWidgetItem* row)
{
    if (!row || !listMember)
        return nullptr;
    auto* record = row->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>();
    if (!record || !record->member)
        return nullptr;
    listMember->setCurrentItem(row);
    if (record->member->uid == ownUid()) {
        delete ownMenu;
        ownMenu = new Menu(nullptr);
        connect(ownMenu->addAction("查看资料"), &QAction::triggered, this, &GroupChatWnd::slotShowProfile);
        return ownMenu;
    }
    // Positions follow the constructor's order with the separator at 1. Adding a friend is offered
    // when GetFriendState gives 0; offline, the entries other than the profile are greyed; after a
    // removal, mention and remove are hidden.
    const QList<QAction*> actions = memberMenu->actions();
    const bool online = connected();
    actions[4]->setVisible(engine->GetFriendState(record->member->uid) == 0);
    for (int i : {0, 3, 4, 5})
        actions[i]->setEnabled(online);
    for (int i : {3, 5})
        actions[i]->setVisible(!removed);
    actions[2]->setEnabled(true);
    return memberMenu;
}

void GroupChatWnd::on_listMember_customContextMenuRequested(const QPoint& pos)
{
    if (!listMember)
        return;
    if (Menu* menu = prepareMemberMenu(listMember->itemAt(pos)))
        menu->exec(listMember->viewport()->mapToGlobal(pos));
}

void GroupChatWnd::slotSingleChat()
{
    RoomUserInfo* member = currentMember();
    if (!member)
        return;
    // Through the main window's windows, which also put what the user
    // writes there into the session list.
    if (ContactsWindows* windows = contactsWindows())
        windows->openSingleChat(member->uid, 0);
    else
        SimpleChatWnd::open(member->uid, 0);
}

void GroupChatWnd::slotShowProfile()
{
    if (RoomUserInfo* member = currentMember())
        FriendInfoWidget::open(member->uid);
}

void GroupChatWnd::slotAddFriend()
{
    RoomUserInfo* member = currentMember();
    if (!member)
        return;
    if (AddFriendVerifyWnd* wnd = AddFriendVerifyWnd::open(member->uid)) {
        wnd->setAvatar(member->photourllocalstore);
        wnd->setName(member->name);
        wnd->setMobile(member->mobile);
    }
}

void GroupChatWnd::slotCallTA()
{
    RoomUserInfo* member = currentMember();
    // A member named Ann becomes the plain text "@Ann " at the cursor; no uid goes with it.
    if (member && inputEdit)
        inputEdit->textCursor().insertText("@" + QString::fromStdString(member->name) + " ");
}

void GroupChatWnd::slotRemoveMember()
{
    // removeMember answers true when there was nothing to remove, so the offline tip shows just
    // for a refused request.
    if (listMember && !removeMember(listMember->currentItem()))
        showOfflineFailure();
}

bool GroupChatWnd::removeMember(QListWidgetItem* row)
{
    if (!row || !listMember)
        return true;
    auto* record = row->data(Qt::UserRole).value<ROOMMEMBSTRUCT*>();
    if (!record || !record->member)
        return true;
    if (engine->RemoveRoomMember(room.roomsrv, record->member->jid) != kOperationQueued)
        return false;
    // The row goes once the request is queued, without waiting for the room. dropRow deletes `row`
    // and its record, so neither may be used after it.
    dropRow(listMember->row(row));
    refreshCount();
    return true;
}

void GroupChatWnd::closeEvent(QCloseEvent* event)
{
    BaseChatWnd::closeEvent(event);
}
