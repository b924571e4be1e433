#pragma once

#include <list>
#include <string>

#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"
#include "ui/chat/widgets/BaseChatWnd.h"

class Menu;
class QLabel;
class QListWidget;
class QListWidgetItem;
class RoomInviteWindow;
struct ROOMMEMBSTRUCT;

// The conversation of one group room: the chat view and input box, and a
// side panel with the room's picture and its members in full-pinyin order.
// Shows members coming and going and new room names, sends to the room's
// address, invites and removes members, and leaves the room.
class GroupChatWnd : public BaseChatWnd {
    Q_OBJECT
public:
    // The open window of the room brought forward, else a new one, shown
    // with its history loaded.
    static GroupChatWnd* open(const RoomInfo& room);
    // The stored room of the id; null when no such room is stored.
    static GroupChatWnd* open(const std::string& roomid);
    // The open room window of a room id, or null; not brought forward.
    static GroupChatWnd* find(const std::string& roomid);

    explicit GroupChatWnd(const RoomInfo& room);
    ~GroupChatWnd() override;

    void appendMessage(MsgInfo* msg) override;
    void onFileTransfer(CMsgBase* event) override;
    void sendInput() override;
    SendAnswer sendPart(const InputPart& part, std::string& msgid, double& oleTime) override;
    void sendFile(std::string path) override;

    void loadHistory();
    // The room's address, once the server has made the room.
    void setRoomJID(const std::string& jid);
    void memberEntered(const std::string& uid, const std::string& name);
    void memberLeft(const std::string& uid, const std::string& name);
    void roomRenamed(const std::string& name, const std::string& setter);
    // The members and the name the store now has for the room.
    void followStoredMembers();
    // A member listed under another name takes his row again under `name`.
    void personNamed(const std::string& uid, const std::string& name) override;
    // Someone (by name) removed the user: the window tells it once and
    // offers nothing that needs membership.
    void removedBy(const std::string& remover);
    bool isRemoved() const { return removed; }
    // The picker's result: members no longer chosen are removed from the
    // room, the invited ones invited. False when the engine refused (offline).
    bool applyInvitation(RoomInviteWindow& picker);
    // What the member menu's entries act on.
    bool removeMember(QListWidgetItem* row);
    bool leaveRoom();

    const RoomInfo& roomInfo() const { return room; }
    const std::list<RoomUserInfo>& memberList() const { return members; }
    QListWidget* memberRows() const { return listMember; }
    QLabel* memberCount() const { return labelRoomNum; }
    Menu* memberContextMenu() const { return memberMenu; }
    // Fills the member menu for a row as a right-click shows it; null for a
    // row without a record, the one-entry own menu for the user's own row.
    Menu* prepareMemberMenu(QListWidgetItem* row);

signals:
    void addFriend(uint uid, QString name);
    void exitRoom(const std::string& roomid);

public slots:
    void on_btnInvite_clicked();
    void on_btnExitGroup_clicked();
    void on_btnFace_pressed();
    void on_btnMsg_clicked();
    void on_btnFlex_clicked();
    void on_listMember_itemDoubleClicked(QListWidgetItem* item);
    void on_listMember_customContextMenuRequested(const QPoint& pos);
    void slotSingleChat();
    void slotShowProfile();
    void slotAddFriend();
    void slotRemoveMember();
    void slotCallTA();
    // A member's new picture, in his row of the member list.
    void slotAvatarChanged(int uid, const QString& file);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void loadMembers();
    void addMember(const std::string& uid, bool refreshCount);
    void removeMemberByUid(const std::string& uid);
    void insertRow(int index, RoomUserInfo* member);
    void dropRow(int index);
    void refreshCount();
    void showName(const std::string& name);
    void followStoredName();
    RoomUserInfo* currentMember() const;
    void showOfflineFailure();
    // A member's controls, or none of them for a removed user.
    void offerMembership(bool member);

    RoomInfo room;
    std::list<RoomUserInfo> members;
    QListWidget* listMember = nullptr;
    QLabel* labelRoomNum = nullptr;
    Menu* memberMenu = nullptr;
    Menu* ownMenu = nullptr;
    bool removed = false;
};
