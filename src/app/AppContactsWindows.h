#pragma once

#include <QMetaObject>

#include "ui/contacts/logic/ContactsWindows.h"

class AppPanelLists;
class BaseChatWnd;
class GroupChatWnd;

// What the contacts views open in the chat and preference families: the
// one-to-one, room and bulletin windows, the message manager, the room-name
// dialog, the avatar editor, and the chat window registry.
class AppContactsWindows : public ContactsWindows {
public:
    // `lists` gives the session list that sent messages go to; not owned.
    explicit AppContactsWindows(AppPanelLists* lists);

    void openSingleChat(const std::string& uid, int orgId) override;
    void openGroupChat(const RoomInfo& room) override;
    void openGroupChat(const std::string& roomid) override;
    void openAnnounceMgr(const std::string& roomid) override;
    void openAnnounce(const std::string& orgid, const std::string& orgname) override;
    void openBulletinHistory(const std::string& roomid) override;
    bool askRoomSubject(const std::string& current, std::string& subject) override;
    void openAvatarEditor(const QWidget* owner, std::function<void()> changed) override;

    bool hasChatWnd(const std::string& roomid) override;
    void onFileTransfer(const std::string& roomid, CMsgBase* event) override;
    void closeChatWnd(const std::string& roomid) override;
    bool setRoomJID(const std::string& roomid, const std::string& jid) override;
    void roomRenamed(const std::string& roomid, const std::string& name, const std::string& by) override;
    void memberLeft(const std::string& roomid, const std::string& uid, const std::string& name) override;
    void memberEntered(const std::string& roomid, const std::string& uid, const std::string& name) override;
    void roomMembersChanged(const std::string& roomid) override;
    void removedFromRoom(const std::string& roomid, const std::string& remover) override;

private:
    // What an open chat window sends shows in the session list, and the
    // conversation's row counts as read.
    void followSends(BaseChatWnd* window, const std::string& roomid);
    void followRoom(GroupChatWnd* window, const std::string& roomid);

    AppPanelLists* lists;
    // The avatar editor's link to the card that opened it last.
    QMetaObject::Connection avatarLink;
};
