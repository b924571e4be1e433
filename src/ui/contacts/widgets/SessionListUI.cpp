#include "ui/contacts/widgets/SessionListUI.h"

#include <QListWidget>

#include <cstdlib>

#include "chatcore/Jid.h"
#include "engine/CMsgEvents.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/FriendInfoWidget.h"
#include "ui/contacts/widgets/SessionItemDelegate.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/MsgRemindWnd.h"

namespace {

SESSIONSTRUCT* recordOf(QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).value<SESSIONSTRUCT*>() : nullptr;
}

}  // namespace

SessionListUI::SessionListUI(IMEventHandler* bridge) : QObject(nullptr)
{
    registerContactRecords();
    if (!bridge)
        bridge = Singleton<IMEventHandler>::getInstance(true);
    heardBridge.listenTo(bridge);
    connect(bridge, &IMEventHandler::recvSingleChat, this, &SessionListUI::msgHandler_recvSingleChat,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::recvRoomChat, this, &SessionListUI::msgHandler_recvRoomChat, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::fileTransfering, this, &SessionListUI::msgHandler_fileTransfering,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::updateRoomJID, this, &SessionListUI::msgHandler_updateRoomJID,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::someoneSetRoomName, this, &SessionListUI::msgHandler_someoneSetRoomName,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::someoneLeaveRoom, this, &SessionListUI::msgHandler_someoneLeaveRoom,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::roomMembers, this, &SessionListUI::msgHandler_roomMembers, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::someoneEnterRoom, this, &SessionListUI::msgHandler_someoneEnterRoom,
            Qt::QueuedConnection);
    connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarChanged, this,
            &SessionListUI::slotAvatarChanged);
}

SessionListUI::~SessionListUI()
{
    delete singleMenu;
    delete roomMenu;
    delete bulletinMenu;
    for (auto& row : rows)
        delete row.second;
}

void SessionListUI::attach(QWidget* parent)
{
    list = parent ? parent->findChild<QListWidget*>("listSession") : nullptr;
    if (!list)
        return;
    list->setItemDelegate(new SessionItemDelegate);
    // The view does not own its delegate: the list does.
    list->itemDelegate()->setParent(list);
    // A face drawn before its picture was read is drawn again once it is.
    connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarLoaded, list->viewport(),
            QOverload<>::of(&QWidget::update));
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QListWidget::itemDoubleClicked, this, &SessionListUI::slotItemDoubleClicked);
    connect(list, &QListWidget::customContextMenuRequested, this, &SessionListUI::slotContextMenu);
    buildMenus();
}

void SessionListUI::buildMenus()
{
    singleMenu = new Menu(nullptr);
    singleMenu->addAction(tr("发送消息"), this, SLOT(slotOpenSession()));
    singleMenu->addSeparator();
    singleMenu->addAction(tr("查看资料"), this, SLOT(slotShowProfile()));
    singleMenu->addSeparator();
    singleTop = singleMenu->addAction(tr("置顶会话"), this, SLOT(slotTopSession()));
    singleMenu->addAction(tr("删除会话"), this, SLOT(slotRemoveSession()));

    roomMenu = new Menu(nullptr);
    roomMenu->addAction(tr("发送群消息"), this, SLOT(slotOpenSession()));
    roomMenu->addSeparator();
    roomMenu->addAction(tr("修改会话名称"), this, SLOT(slotModifySubject()));
    roomTop = roomMenu->addAction(tr("置顶会话"), this, SLOT(slotTopSession()));
    roomMenu->addAction(tr("删除会话"), this, SLOT(slotRemoveSession()));
    roomMenu->addSeparator();
    roomMenu->addAction(tr("退出该群"), this, SLOT(slotExitRoom()));

    bulletinMenu = new Menu(nullptr);
    bulletinTop = bulletinMenu->addAction(tr("置顶公告"), this, SLOT(slotTopSession()));
    bulletinMenu->addAction(tr("删除公告"), this, SLOT(slotRemoveSession()));
    bulletinMenu->addAction(tr("打开公告"), this, SLOT(slotOpenAnnounceList()));
}

void SessionListUI::loadSessions()
{
    std::list<RoomInfo> loaded;
    contactsEngine()->GetSessionList(loaded);
    for (RoomInfo& room : loaded) {
        rooms.push_back(room);
        addSession(-1, &rooms.back());
    }
}

SESSIONSTRUCT* SessionListUI::addSession(int position, RoomInfo* room)
{
    auto* item = new QListWidgetItem;
    auto* record = new SESSIONSTRUCT;
    record->info = room;
    record->item = item;
    record->timeText = QString::fromStdString(contactsEngine()->GetDisplayTime(room->roomdate));
    if (room->roomtype == 2 && !room->roomheadappear.empty())
        record->picture = &Singleton<AvatarCache>::getInstance(true)->getAvatar(
            static_cast<int>(chatcore::jid::uidNumber(room->roomid)), room->roomheadappear);
    item->setData(Qt::UserRole, QVariant::fromValue(record));
    // A second conversation under the same id replaces the first's row.
    if (rows.count(room->roomid))
        dropRow(room->roomid);
    rows[room->roomid] = record;
    if (list) {
        if (position == -1)
            list->addItem(item);
        else
            list->insertItem(firstUnpinnedRow(), item);
    }
    if (room->unread > 0) {
        remind(record, false);
        playSound();
    }
    return record;
}

int SessionListUI::firstUnpinnedRow() const
{
    if (!list)
        return 0;
    for (int i = 0; i < list->count(); ++i) {
        SESSIONSTRUCT* record = recordOf(list->item(i));
        if (record && record->info->ntop == 0)
            return i;
    }
    return list->count();
}

void SessionListUI::updateSession(RoomInfo& room, bool sentByMe)
{
    if (list)
        list->setUpdatesEnabled(false);
    // A person's row goes by the name known for him now: the message took
    // its name when it arrived, and a name the directory gave him since may
    // have reached the row before the message did.
    std::string name = room.roomname;
    if (room.roomtype == ROOMTYPE_SINGLE) {
        std::string known = contactsEngine()->ShownName(room.roomid);
        if (!known.empty())
            name = std::move(known);
    }
    SESSIONSTRUCT* record = session(room.roomid);
    if (record) {
        RoomInfo& mine = *record->info;
        mine.roomname = name;
        mine.lastmsg = room.lastmsg;
        // The display time is a function of the date, which a burst of texts
        // shares for a second at a time: worked out again only when it moves.
        const bool dateMoved = mine.roomdate != room.roomdate || record->timeText.isEmpty();
        mine.roomdate = room.roomdate;
        if (dateMoved)
            record->timeText = QString::fromStdString(contactsEngine()->GetDisplayTime(mine.roomdate));
        if (mine.ntop != 1 && list) {
            const int target = firstUnpinnedRow();
            const int own = list->row(record->item);
            if (own > target) {
                list->takeItem(own);
                list->insertItem(target, record->item);
            }
        }
    } else {
        rooms.push_back(room);
        rooms.back().roomname = name;
        record = addSession(0, &rooms.back());
    }
    if (!sentByMe) {
        // An open chat window shows the text itself (it hears the bridge);
        // only a conversation without one gets a badge and a reminder.
        ContactsWindows* windows = contactsWindows();
        if (!windows || !windows->hasChatWnd(room.roomid)) {
            record->info->unread = room.unread;
            remind(record, true);
        }
        playSound();
    }
    if (list) {
        list->setUpdatesEnabled(true);
        list->viewport()->update();
    }
}

void SessionListUI::removeSession(const std::string& roomid)
{
    if (!rows.count(roomid))
        return;
    contactsEngine()->DeleteRoom(roomid);
    dropRow(roomid);
}

void SessionListUI::dropRow(const std::string& roomid)
{
    auto it = rows.find(roomid);
    if (it == rows.end())
        return;
    SESSIONSTRUCT* record = it->second;
    rows.erase(it);
    if (list)
        list->takeItem(list->row(record->item));
    delete record->item;
    // The reminder window keeps its own copy, so the row's data can go.
    for (auto room = rooms.begin(); room != rooms.end(); ++room) {
        if (&*room == record->info) {
            rooms.erase(room);
            break;
        }
    }
    delete record;
}

int SessionListUI::unreadCount(const std::string& roomid, bool markRead)
{
    SESSIONSTRUCT* record = session(roomid);
    if (!record)
        return 0;
    const int count = record->info->unread;
    if (markRead) {
        contactsEngine()->MarkSessionRead(roomid);
        record->info->unread = 0;
        refresh();
    }
    return count;
}

void SessionListUI::clearAllUnread()
{
    for (auto& row : rows) {
        if (row.second->info->unread > 0) {
            contactsEngine()->MarkSessionRead(row.first);
            row.second->info->unread = 0;
        }
    }
}

void SessionListUI::refresh()
{
    if (list)
        list->viewport()->update();
}

SESSIONSTRUCT* SessionListUI::session(const std::string& roomid) const
{
    auto it = rows.find(roomid);
    return it == rows.end() ? nullptr : it->second;
}

SESSIONSTRUCT* SessionListUI::currentSession() const
{
    return list ? recordOf(list->currentItem()) : nullptr;
}

void SessionListUI::remind(SESSIONSTRUCT* record, bool atTop)
{
    Singleton<MsgRemindWnd>::getInstance(true)->addRemind(*record->info, record->picture ? *record->picture : QImage(),
                                                          atTop);
}

void SessionListUI::playSound()
{
    ++sounds;
    playNewMsgSound(0);
}

void SessionListUI::slotLocalMessageSent(RoomInfo& room)
{
    updateSession(room, true);
}

void SessionListUI::slotExitRoom(std::string roomid)
{
    removeSession(roomid);
}

void SessionListUI::slotItemDoubleClicked(QListWidgetItem* item)
{
    SESSIONSTRUCT* record = recordOf(item);
    if (!record)
        return;
    RoomInfo& room = *record->info;
    const std::string roomid = room.roomid;
    ContactsWindows* windows = contactsWindows();
    if (room.roomtype == 2 && windows) {
        windows->openSingleChat(roomid, 0);
    } else if (room.roomtype == 3 && windows) {
        windows->openGroupChat(roomid);
    } else if (room.roomtype == 5) {
        if (windows)
            windows->openAnnounceMgr(roomid);
        if (room.unread > 0) {
            room.unread = 0;
            contactsEngine()->MarkSessionRead(roomid);
        }
    }
    Singleton<MsgRemindWnd>::getInstance(true)->removeRemind(roomid);
}

QMenu* SessionListUI::contextMenuFor(const QPoint& pos)
{
    if (!list)
        return nullptr;
    SESSIONSTRUCT* record = recordOf(list->itemAt(pos));
    if (!record)
        return nullptr;
    const QString pinText = record->info->ntop == 1 ? tr("取消置顶会话") : tr("置顶会话");
    switch (record->info->roomtype) {
    case 2:
        singleTop->setText(pinText);
        return singleMenu;
    case 3:
        roomTop->setText(pinText);
        return roomMenu;
    case 5:
        // The entry keeps its first label until the menu has been opened once.
        if (bulletinMenuShown)
            bulletinTop->setText(pinText);
        bulletinMenuShown = true;
        return bulletinMenu;
    default:
        return nullptr;
    }
}

void SessionListUI::slotContextMenu(const QPoint& pos)
{
    if (QMenu* menu = contextMenuFor(pos))
        menu->exec(list->viewport()->mapToGlobal(pos));
}

void SessionListUI::slotOpenSession()
{
    if (list)
        slotItemDoubleClicked(list->currentItem());
}

void SessionListUI::slotTopSession()
{
    SESSIONSTRUCT* record = currentSession();
    if (!record)
        return;
    RoomInfo& room = *record->info;
    list->takeItem(list->row(record->item));
    const int pinned = room.ntop == 0 ? 1 : 0;
    contactsEngine()->SetSessionTop(room.roomid, pinned);
    room.ntop = pinned;
    if (pinned) {
        list->insertItem(0, record->item);
    } else {
        // Below every pinned row, before the first unpinned row that is not
        // newer than this one.
        int index = 0;
        for (; index < list->count(); ++index) {
            const RoomInfo* other = recordOf(list->item(index))->info;
            if (other->ntop == 0 && other->roomdate <= room.roomdate)
                break;
        }
        list->insertItem(index, record->item);
    }
    list->setCurrentItem(record->item);
}

void SessionListUI::slotModifySubject()
{
    SESSIONSTRUCT* record = currentSession();
    ContactsWindows* windows = contactsWindows();
    if (!record || !windows)
        return;
    std::string subject;
    if (!windows->askRoomSubject(record->info->roomname, subject))
        return;
    record->info->roomname = subject;
    contactsEngine()->ModifyRoomSubject(record->info->roomsrv, subject);
    refresh();
}

void SessionListUI::slotShowProfile()
{
    SESSIONSTRUCT* record = currentSession();
    if (record && record->info->roomtype == 2)
        FriendInfoWidget::open(record->info->roomid);
}

void SessionListUI::slotRemoveSession()
{
    if (SESSIONSTRUCT* record = currentSession())
        removeSession(record->info->roomid);
}

void SessionListUI::slotOpenAnnounceList()
{
    SESSIONSTRUCT* record = currentSession();
    if (record && contactsWindows())
        contactsWindows()->openBulletinHistory(record->info->roomid);
}

void SessionListUI::slotExitRoom()
{
    SESSIONSTRUCT* record = currentSession();
    if (!record)
        return;
    if (askQuestion(list ? list->window() : nullptr, tr("提示"), tr("您确定要退出该群吗？"), 0) != 1)
        return;
    const std::string roomid = record->info->roomid;
    contactsEngine()->ExitRoom(record->info->roomsrv, currentUser ? currentUser->userInfo().jid : std::string());
    removeSession(roomid);
    if (ContactsWindows* windows = contactsWindows()) {
        if (windows->hasChatWnd(roomid))
            windows->closeChatWnd(roomid);
    }
}

void SessionListUI::slotAvatarChanged(int uid, const QString& file)
{
    SESSIONSTRUCT* record = session(std::to_string(uid));
    if (!record || record->info->roomtype != 2)
        return;
    // From now on the row draws his one cached picture, whatever it becomes.
    if (!file.isEmpty())
        record->info->roomheadappear = file.toStdString();
    record->picture = &Singleton<AvatarCache>::getInstance(true)->getAvatar(uid, record->info->roomheadappear);
    if (list)
        list->viewport()->update();
}

void SessionListUI::followPersonNames(const std::map<std::string, std::string>& names)
{
    bool renamed = false;
    for (const auto& [uid, name] : names) {
        SESSIONSTRUCT* record = session(uid);
        if (!record || record->info->roomtype != 2 || name.empty() || record->info->roomname == name)
            continue;
        record->info->roomname = name;
        renamed = true;
    }
    if (renamed)
        refresh();
}

void SessionListUI::msgHandler_recvSingleChat(CMsgBase* event)
{
    updateSession(static_cast<CMsgSingleChat*>(event)->room, false);
    event->Release();
}

void SessionListUI::msgHandler_recvRoomChat(CMsgBase* event)
{
    updateSession(static_cast<CMsgRoomChat*>(event)->room, false);
    event->Release();
}

void SessionListUI::msgHandler_fileTransfering(CMsgBase* event)
{
    const std::string roomid = static_cast<CMsgFtInfo*>(event)->info.roomId;
    ContactsWindows* windows = contactsWindows();
    if (windows && windows->hasChatWnd(roomid)) {
        event->AddRef();
        windows->onFileTransfer(roomid, event);
    }
    event->Release();
}

void SessionListUI::msgHandler_updateRoomJID(CMsgBase* event)
{
    auto* update = static_cast<CMsgUpdateRoomJid*>(event);
    // The row's menu sends rename and leave to this address.
    if (SESSIONSTRUCT* record = session(update->roomid))
        record->info->roomsrv = update->roomsrv;
    if (ContactsWindows* windows = contactsWindows())
        windows->setRoomJID(update->roomid, update->roomsrv);
    event->Release();
}

void SessionListUI::msgHandler_someoneSetRoomName(CMsgBase* event)
{
    auto* rename = static_cast<CMsgSomeoneSetRoomName*>(event);
    if (SESSIONSTRUCT* record = session(rename->roomid)) {
        record->info->roomname = rename->roomname;
        refresh();
    }
    if (ContactsWindows* windows = contactsWindows()) {
        if (windows->hasChatWnd(rename->roomid))
            windows->roomRenamed(rename->roomid, rename->roomname, rename->setterName);
    }
    event->Release();
}

void SessionListUI::followListedName(const std::string& roomid)
{
    // A room nobody named takes a new name from its members as they come
    // and go; the engine's list has it by the time the event arrives.
    SESSIONSTRUCT* record = session(roomid);
    std::list<RoomInfo> listed;
    if (!record || !contactsEngine()->GetSessionList(listed))
        return;
    for (const RoomInfo& room : listed) {
        if (room.roomid == roomid && !room.roomname.empty() && room.roomname != record->info->roomname) {
            record->info->roomname = room.roomname;
            refresh();
        }
    }
}

void SessionListUI::msgHandler_someoneLeaveRoom(CMsgBase* event)
{
    auto* leave = static_cast<CMsgSomeoneLeaveRoom*>(event);
    const bool removed = currentUser && !leave->memberUid.empty() && leave->memberUid == currentUser->userInfo().uid;
    if (removed)
        followListedRoom(leave->roomid);
    else
        followListedName(leave->roomid);
    if (ContactsWindows* windows = contactsWindows()) {
        if (windows->hasChatWnd(leave->roomid) && removed)
            windows->removedFromRoom(leave->roomid, leave->actorName);
        else if (windows->hasChatWnd(leave->roomid))
            windows->memberLeft(leave->roomid, leave->memberUid, leave->memberName);
    }
    event->Release();
}

void SessionListUI::followListedRoom(const std::string& roomid)
{
    // The engine's list shows the user's removal as the room's last text.
    SESSIONSTRUCT* record = session(roomid);
    std::list<RoomInfo> listed;
    if (!record || !contactsEngine()->GetSessionList(listed))
        return;
    for (const RoomInfo& room : listed) {
        if (room.roomid != roomid)
            continue;
        RoomInfo& mine = *record->info;
        mine.lastmsg = room.lastmsg;
        mine.roomstate = room.roomstate;
        if (!room.roomname.empty())
            mine.roomname = room.roomname;
        if (mine.roomdate != room.roomdate) {
            mine.roomdate = room.roomdate;
            record->timeText = QString::fromStdString(contactsEngine()->GetDisplayTime(mine.roomdate));
        }
        refresh();
    }
}

void SessionListUI::showListed(const std::string& roomid)
{
    std::list<RoomInfo> listed;
    if (roomid.empty() || session(roomid) || !contactsEngine()->GetSessionList(listed))
        return;
    for (const RoomInfo& room : listed) {
        if (room.roomid != roomid)
            continue;
        rooms.push_back(room);
        addSession(0, &rooms.back());
        return;
    }
}

void SessionListUI::msgHandler_roomMembers(CMsgBase* event)
{
    auto* members = static_cast<CMsgRoomMembers*>(event);
    // A room the user was brought into is listed before anything is said in it.
    showListed(members->roomid);
    followListedName(members->roomid);
    if (ContactsWindows* windows = contactsWindows()) {
        if (windows->hasChatWnd(members->roomid))
            windows->roomMembersChanged(members->roomid);
    }
    event->Release();
}

void SessionListUI::msgHandler_someoneEnterRoom(CMsgBase* event)
{
    auto* enter = static_cast<CMsgSomeoneEnterRoom*>(event);
    // The user's own entry is his being brought in (or back in, after a
    // removal): the row shows it as the window does, with the room's name now.
    const bool own = currentUser && !enter->jid.empty() && enter->jid == currentUser->userInfo().uid;
    if (own)
        followListedRoom(enter->room);
    else
        followListedName(enter->room);
    if (ContactsWindows* windows = contactsWindows()) {
        if (windows->hasChatWnd(enter->room))
            windows->memberEntered(enter->room, enter->jid, enter->name);
    }
    event->Release();
}
