#pragma once

#include <functional>
#include <string>

#include "records/MsgInfo.h"
#include "records/RoomInfo.h"

class CMsgBase;
class QWidget;

// What the contacts views call on windows of the chat family (one-to-one,
// room and bulletin windows, the message manager, the room-name dialog). The
// main window installs the real ones; until then, and in tests, calls reach
// the one set here, and nothing happens without one.
class ContactsWindows {
public:
    virtual ~ContactsWindows() = default;

    virtual void openSingleChat(const std::string& uid, int orgId) = 0;                   // SimpleChatWnd::open
    virtual void openGroupChat(const RoomInfo& room) = 0;                                 // GroupChatWnd::open
    virtual void openGroupChat(const std::string& roomid) = 0;                            // GroupChatWnd::open
    virtual void openAnnounceMgr(const std::string& roomid) = 0;                          // AnnounceMgrWnd::open
    virtual void openAnnounce(const std::string& orgid, const std::string& orgname) = 0;  // AnnounceWnd::open
    // The bulletins tab of the message manager for a bulletin session.
    virtual void openBulletinHistory(const std::string& roomid) = 0;
    // The room-name dialog over the main window; true with the new name
    // when the user confirmed it.
    virtual bool askRoomSubject(const std::string& current, std::string& subject) = 0;

    // The avatar editor (ChangeAvatarWnd), restored and raised, first shown
    // over `owner` (the window that asks for it); `changed` runs each time
    // it saves a new picture.
    virtual void openAvatarEditor(const QWidget* owner, std::function<void()> changed) = 0;

    // The chat window registered under a conversation id (BaseChatWnd::findChatWnd).
    virtual bool hasChatWnd(const std::string& roomid) = 0;
    // The event goes to the window's onFileTransfer; the window releases
    // its own reference.
    virtual void onFileTransfer(const std::string& roomid, CMsgBase* event) = 0;
    virtual void closeChatWnd(const std::string& roomid) = 0;
    // Room windows only; false when the registered window is no room window.
    virtual bool setRoomJID(const std::string& roomid, const std::string& jid) = 0;
    virtual void roomRenamed(const std::string& roomid, const std::string& name, const std::string& by) = 0;
    virtual void memberLeft(const std::string& roomid, const std::string& uid, const std::string& name) = 0;
    virtual void memberEntered(const std::string& roomid, const std::string& uid, const std::string& name) = 0;
    // The room's stored members changed as a whole.
    virtual void roomMembersChanged(const std::string& roomid) = 0;
    // Someone (`remover`, by name) removed the user from the room.
    virtual void removedFromRoom(const std::string& roomid, const std::string& remover) = 0;
};

// Null when none is installed.
ContactsWindows* contactsWindows();
// Not owned.
void setContactsWindows(ContactsWindows* windows);
