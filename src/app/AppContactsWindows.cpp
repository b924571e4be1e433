#include "app/AppContactsWindows.h"

#include "app/AppPanelLists.h"
#include "engine/CMsgBase.h"
#include "ui/chat/widgets/BaseChatWnd.h"
#include "ui/chat/widgets/MsgMgrWnd.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/contacts/widgets/SessionListUI.h"
#include "ui/prefs/widgets/ChangeAvatarWnd.h"
#include "ui/shell/logic/Singleton.h"

AppContactsWindows::AppContactsWindows(AppPanelLists* panelLists) : lists(panelLists) {}

void AppContactsWindows::openSingleChat(const std::string& uid, int orgId)
{
    SimpleChatWnd* window = SimpleChatWnd::open(uid, orgId);
    SessionListUI* sessions = lists ? lists->sessionList() : nullptr;
    if (!window || !sessions)
        return;
    QObject::connect(window, &BaseChatWnd::localMessageSent, sessions, &SessionListUI::slotLocalMessageSent,
                     Qt::UniqueConnection);
    // The open window shows what was unread: the list's row is read too.
    sessions->unreadCount(uid, true);
}

// The room window is not part of this program yet.
void AppContactsWindows::openGroupChat(const RoomInfo&) {}

// The room window is not part of this program yet.
void AppContactsWindows::openGroupChat(const std::string&) {}

// The bulletin manager is not part of this program yet.
void AppContactsWindows::openAnnounceMgr(const std::string&) {}

// The bulletin window is not part of this program yet.
void AppContactsWindows::openAnnounce(const std::string&, const std::string&) {}

void AppContactsWindows::openBulletinHistory(const std::string& roomid)
{
    if (!Singleton<MsgMgrWnd>::getInstance(false))
        Singleton<MsgMgrWnd>::getInstance(true)->showPage(0, std::string());
    MsgMgrWnd* manager = Singleton<MsgMgrWnd>::getInstance(true);
    manager->openPage(2, roomid);
    manager->showNormal();
    manager->raise();
}

// The room-name dialog comes with the room windows; until then no name is asked.
bool AppContactsWindows::askRoomSubject(const std::string&, std::string&)
{
    return false;
}

void AppContactsWindows::openAvatarEditor(std::function<void()> changed)
{
    ChangeAvatarWnd* editor = Singleton<ChangeAvatarWnd>::getInstance(true);
    editor->showNormal();
    editor->raise();
    QObject::disconnect(avatarLink);
    if (changed)
        avatarLink = QObject::connect(editor, &ChangeAvatarWnd::avatarChanged, editor, std::move(changed));
}

bool AppContactsWindows::hasChatWnd(const std::string& roomid)
{
    return BaseChatWnd::findChatWnd(roomid) != nullptr;
}

void AppContactsWindows::appendMessage(const std::string& roomid, const MsgInfo& msg)
{
    if (BaseChatWnd* window = BaseChatWnd::findChatWnd(roomid)) {
        MsgInfo shown = msg;
        window->appendMessage(&shown);
    }
}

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

// Room windows are not part of this program yet: no registered window is one.
bool AppContactsWindows::setRoomJID(const std::string&, const std::string&)
{
    return false;
}

// Room windows are not part of this program yet.
void AppContactsWindows::roomRenamed(const std::string&, const std::string&, const std::string&) {}

// Room windows are not part of this program yet.
void AppContactsWindows::memberLeft(const std::string&, const std::string&, const std::string&) {}

// Room windows are not part of this program yet.
void AppContactsWindows::memberEntered(const std::string&, const std::string&, const std::string&) {}
