/*
 * Opens the chat, announcement, history, subject and avatar windows, and passes room events on to
 * chat windows that are already open. The chat and announcement openers tie the window's signals
 * to the session list, so that sending updates the list. The event methods look a window up by
 * room id and create none, so an event for a room without a window changes nothing on screen here.
 */
#include "app/AppContactsWindows.h"

#include "app/AppPanelLists.h"
#include "app/LumoApp.h"
#include "app/MainWidget.h"
#include "engine/CMsgBase.h"
#include "records/RoomInfo.h"
#include "ui/chat/widgets/AnnounceMgrWnd.h"
#include "ui/chat/widgets/AnnounceWnd.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/chat/widgets/ModifySubjectWnd.h"
#include "ui/chat/widgets/MsgMgrWnd.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/contacts/widgets/SessionListUI.h"
#include "ui/prefs/widgets/ChangeAvatarWnd.h"
#include "ui/shell/logic/Singleton.h"

// A null panelLists is allowed: windows still open, but no session row follows them. The session
// list is asked for again on each use, so it may appear after construction.
AppContactsWindows::AppContactsWindows(AppPanelLists* panelLists) : lists(panelLists)
{}

void AppContactsWindows::openSingleChat(const std::string& uid, int orgId)
{
    followSends(SimpleChatWnd::open(uid, orgId), uid);
}

// Both pointers may be null, and then nothing is linked or marked read. The unique connection
// matters because the same window can come back from a second open; without it, one sent message
// would reach the slot twice.
void AppContactsWindows::followSends(BaseChatWnd* window, const std::string& roomid)
{
    SessionListUI* sessions = lists ? lists->sessionList() : nullptr;
    if (!window || !sessions)
        return;
    QObject::connect(window, &BaseChatWnd::localMessageSent, sessions, &SessionListUI::slotLocalMessageSent,
                     Qt::UniqueConnection);
    // The open window shows what was unread: the list's row is read too.
    sessions->unreadCount(roomid, true);
}

void AppContactsWindows::openGroupChat(const RoomInfo& room)
{
    // A room just made is listed at once: once its window is closed, its row
    // is where the user finds it again.
    SessionListUI* sessions = lists ? lists->sessionList() : nullptr;
    // The row must exist before followRoom, which resets the unread count by room id. A room
    // already listed keeps its row untouched, and one without an id gets none.
    if (sessions && !room.roomid.empty() && !sessions->session(room.roomid)) {
        RoomInfo listed = room;
        sessions->updateSession(listed, true);
    }
    followRoom(GroupChatWnd::open(room), room.roomid);
}

// With only an id there is no RoomInfo to build a row from, so unlike the other overload this one
// adds nothing to the session list.
void AppContactsWindows::openGroupChat(const std::string& roomid)
{
    followRoom(GroupChatWnd::open(roomid), roomid);
}

void AppContactsWindows::followRoom(GroupChatWnd* window, const std::string& roomid)
{
    // This runs ahead of the null checks below because followSends makes its own.
    followSends(window, roomid);
    SessionListUI* sessions = lists ? lists->sessionList() : nullptr;
    // A room the user leaves leaves the session list.
    if (window && sessions)
        QObject::connect(window, &GroupChatWnd::exitRoom, sessions,
                         QOverload<std::string>::of(&SessionListUI::slotExitRoom), Qt::UniqueConnection);
}

void AppContactsWindows::openAnnounceMgr(const std::string& roomid)
{
    AnnounceMgrWnd::open(roomid);
}

void AppContactsWindows::openAnnounce(const std::string& orgid, const std::string& orgname)
{
    // What the user publishes shows in the organisation's bulletin row.
    followSends(AnnounceWnd::open(orgid, orgname), BulletinRoomId(orgid));
}

void AppContactsWindows::openBulletinHistory(const std::string& roomid)
{
    // Only a manager that does not exist yet goes through page 0 first; one already there moves
    // straight to page 2 for the room.
    if (!Singleton<MsgMgrWnd>::getInstance(false))
        Singleton<MsgMgrWnd>::getInstance(true)->showPage(0, std::string());
    MsgMgrWnd* manager = Singleton<MsgMgrWnd>::getInstance(true);
    manager->openPage(2, roomid);
    // Raising alone would leave a minimised window minimised.
    manager->showNormal();
    manager->raise();
}

// Blocks until the dialog closes. On cancel, subject keeps its old value; accepting unchanged text
// still returns true, as nothing is compared with current.
bool AppContactsWindows::askRoomSubject(const std::string& current, std::string& subject)
{
    ModifySubjectWnd dialog(LumoApp::mainWidget());
    dialog.setSubject(QString::fromStdString(current));
    // Its description turns off the dialog's own placement.
    dialog.centreOver(LumoApp::mainWidget());
    if (dialog.execModal() != QDialog::Accepted)
        return false;
    subject = dialog.subject().toStdString();
    return true;
}

void AppContactsWindows::openAvatarEditor(const QWidget* owner, std::function<void()> changed)
{
    ChangeAvatarWnd* editor = Singleton<ChangeAvatarWnd>::getInstance(true);
    // It opens over the window that asked for it (its file dialog then over
    // it), else over the main window.
    editor->showOver(owner ? owner : LumoApp::mainWidget());
    // The editor is shared, so the previous caller's callback is dropped first: if A and then B
    // open it, only B hears of a change, and an empty callback leaves no listener. What changed
    // captures must stay valid until the next call here or the editor's destruction, since closing
    // owner does not cut the link.
    QObject::disconnect(avatarLink);
    if (changed)
        avatarLink = QObject::connect(editor, &ChangeAvatarWnd::avatarChanged, editor, std::move(changed));
}

bool AppContactsWindows::hasChatWnd(const std::string& roomid)
{
    return BaseChatWnd::findChatWnd(roomid) != nullptr;
}

// The caller gives up the event either way: an open window receives it, otherwise it is released
// here. It must not be used after this call.
void AppContactsWindows::onFileTransfer(const std::string& roomid, CMsgBase* event)
{
    if (BaseChatWnd* window = BaseChatWnd::findChatWnd(roomid))
        window->onFileTransfer(event);
    else
        event->Release();
}

void AppContactsWindows::closeChatWnd(const std::string& roomid)
{
    if (BaseChatWnd* window = BaseChatWnd::findChatWnd(roomid))
        window->close();
}

// False means no group window is open for the room, so the jid was not kept anywhere by this call.
bool AppContactsWindows::setRoomJID(const std::string& roomid, const std::string& jid)
{
    GroupChatWnd* window = GroupChatWnd::find(roomid);
    if (!window)
        return false;
    window->setRoomJID(jid);
    return true;
}

void AppContactsWindows::roomRenamed(const std::string& roomid, const std::string& name, const std::string& by)
{
    if (GroupChatWnd* window = GroupChatWnd::find(roomid))
        window->roomRenamed(name, by);
}

void AppContactsWindows::memberLeft(const std::string& roomid, const std::string& uid, const std::string& name)
{
    if (GroupChatWnd* window = GroupChatWnd::find(roomid))
        window->memberLeft(uid, name);
}

// No member data is passed along, so the change has to be stored before this call for the window
// to pick it up.
void AppContactsWindows::roomMembersChanged(const std::string& roomid)
{
    if (GroupChatWnd* window = GroupChatWnd::find(roomid))
        window->followStoredMembers();
}

// The session row is not touched here; the link that can remove it is the exitRoom connection made
// in followRoom.
void AppContactsWindows::removedFromRoom(const std::string& roomid, const std::string& remover)
{
    if (GroupChatWnd* window = GroupChatWnd::find(roomid))
        window->removedBy(remover);
}

void AppContactsWindows::memberEntered(const std::string& roomid, const std::string& uid, const std::string& name)
{
    if (GroupChatWnd* window = GroupChatWnd::find(roomid))
        window->memberEntered(uid, name);
}
