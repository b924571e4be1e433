#pragma once

#include <QObject>
#include <QString>
#include <QPoint>

#include <list>
#include <map>
#include <string>

#include "ui/contacts/logic/ContactRecords.h"
#include "ui/shell/logic/IMEventHandler.h"

class CMsgBase;
class Menu;
class QAction;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QWidget;

// The recent-session list of the main panel ("listSession"): pinned rows
// first, then the latest activity first. Every incoming message passes here:
// it updates its row and goes to the open chat window, or counts as unread
// with a reminder and the new-message sound. Rows point into the
// controller's own copies of the conversations, which it frees with the rows.
class SessionListUI : public QObject {
    Q_OBJECT
public:
    // `bridge` null: the process's event bridge.
    explicit SessionListUI(IMEventHandler* bridge = nullptr);
    ~SessionListUI() override;

    void attach(QWidget* parent);
    void loadSessions();
    // -1 appends; any other position goes before the first unpinned row.
    SESSIONSTRUCT* addSession(int position, RoomInfo* room);
    void updateSession(RoomInfo& room, bool sentByMe);
    void removeSession(const std::string& roomid);
    int unreadCount(const std::string& roomid, bool markRead);
    void clearAllUnread();
    void refresh();

    QListWidget* listWidget() const { return list; }
    SESSIONSTRUCT* session(const std::string& roomid) const;
    // The menu for the row at `pos` with its entries set, or null.
    QMenu* contextMenuFor(const QPoint& pos);
    // New-message sounds asked for so far (each also played).
    int soundCount() const { return sounds; }

public slots:
    void slotLocalMessageSent(RoomInfo& room);
    void slotExitRoom(std::string roomid);
    void slotItemDoubleClicked(QListWidgetItem* item);
    void slotContextMenu(const QPoint& pos);
    void slotOpenSession();
    void slotTopSession();
    void slotModifySubject();
    void slotShowProfile();
    void slotRemoveSession();
    void slotOpenAnnounceList();
    void slotExitRoom();

    void msgHandler_recvSingleChat(CMsgBase* event);
    void msgHandler_recvRoomChat(CMsgBase* event);
    void msgHandler_fileTransfering(CMsgBase* event);
    void msgHandler_updateRoomJID(CMsgBase* event);
    void msgHandler_someoneSetRoomName(CMsgBase* event);
    void msgHandler_someoneLeaveRoom(CMsgBase* event);
    void msgHandler_someoneEnterRoom(CMsgBase* event);
    void msgHandler_roomMembers(CMsgBase* event);
    // A person's new picture: his one-to-one row draws it.
    void slotAvatarChanged(int uid, const QString& file);
    // Friends' new names (uid, name): their one-to-one rows take them.
    void followPersonNames(const std::map<std::string, std::string>& names);

private:
    void followListedName(const std::string& roomid);
    void followListedRoom(const std::string& roomid);
    // A conversation the engine lists and the list does not show yet gets
    // its row.
    void showListed(const std::string& roomid);
    SESSIONSTRUCT* currentSession() const;
    int firstUnpinnedRow() const;
    // Takes the row out and frees it with its conversation copy.
    void dropRow(const std::string& roomid);
    void remind(SESSIONSTRUCT* record, bool atTop);
    void playSound();
    void buildMenus();

    QListWidget* list = nullptr;
    std::list<RoomInfo> rooms;
    std::map<std::string, SESSIONSTRUCT*> rows;
    Menu* singleMenu = nullptr;
    Menu* roomMenu = nullptr;
    Menu* bulletinMenu = nullptr;
    QAction* singleTop = nullptr;
    QAction* roomTop = nullptr;
    QAction* bulletinTop = nullptr;
    bool bulletinMenuShown = false;
    int sounds = 0;
    BridgeReceiver heardBridge{this};
};
