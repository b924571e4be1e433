#pragma once

#include <QList>
#include <QSet>

#include <list>
#include <string>

#include "records/RoomInfo.h"
#include "records/RosterInfo.h"
#include "ui/chat/logic/RoomRecords.h"
#include "ui/shell/widgets/BaseWindow.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
struct FRIENDITEMSTRUCT;
struct MEMBNODESTRUCT;

// Picks people for a room from the organisation tree and the friend list.
// Without a room id it creates a room with them (or, with one other person,
// opens the one-to-one chat); with a room id it only collects the choice,
// which the room window applies.
class RoomInviteWindow : public BaseWindow {
    Q_OBJECT
public:
    RoomInviteWindow();
    RoomInviteWindow(const std::string& roomId, QWidget* parent);
    ~RoomInviteWindow() override;

    // The main panel's one picker, shown in front; it opens over `owner`
    // when it was not showing.
    static RoomInviteWindow* openOver(const QWidget* owner);

    // The picker keeps its own copy: the room window may list its members
    // anew (one left, one was renamed) while the picker is open.
    void addPresentMember(const ROOMMEMBSTRUCT* member);
    void addInvitedFriend(FRIENDITEMSTRUCT* friendItem);
    void addInvitedMember(MEMBNODESTRUCT* member);
    bool isChosen(int uid) const { return chosenIds.contains(uid); }
    // The chosen people after OK; false without a room id.
    bool takeInvitedItems(QList<INVITEDITEMSTRUCT*>& out) const;

    QListWidget* invitedList() const { return listInvited; }
    QListWidget* friendList() const { return listFriend; }
    QTreeWidget* orgTree() const { return treeOrg; }
    // A room made by the last OK in creation mode, for callers that look.
    const RoomInfo& createdRoom() const { return created; }

public slots:
    void on_tabInviteGroups_buttonPressed(int id);
    void on_listFriend_itemDoubleClicked(QListWidgetItem* item);
    void on_treeOrg_itemClicked(QTreeWidgetItem* item, int column);
    void on_treeOrg_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_listInvited_itemDoubleClicked(QListWidgetItem* item);
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void slotRemoveInvited();

private:
    void setUp();
    void addEntry(int type, void* item, int uid);
    void refreshCount();
    bool createRoom();

    QStackedWidget* stackedWidget = nullptr;
    QTreeWidget* treeOrg = nullptr;
    QListWidget* listFriend = nullptr;
    QListWidget* listInvited = nullptr;
    QLabel* labelNum = nullptr;
    QWidget* invitedForm = nullptr;
    QSet<int> chosenIds;
    QList<INVITEDITEMSTRUCT*> invitedItems;
    std::string roomId;
    RosterInfo self;
    FRIENDITEMSTRUCT* selfItem = nullptr;
    // Records this window made: the friend rows' and the entries.
    std::list<FRIENDITEMSTRUCT*> friendRecords;
    std::list<RoomUserInfo> presentMembers;
    std::list<ROOMMEMBSTRUCT> presentRecords;
    QList<INVITEDITEMSTRUCT*> entries;
    RoomInfo created;
};
