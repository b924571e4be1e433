#pragma once

#include <QObject>
#include <QPoint>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/RosterChanges.h"
#include "ui/shell/logic/IMEventHandler.h"

class CMsgBase;
class Menu;
class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

Q_DECLARE_METATYPE(SubAskData)

// The friend tree of the main panel ("treeFriend"): pending requests
// ("新的好友"), starred friends ("星标好友") and all friends ("我的好友").
// Friend records belong to the contacts data cache; a starred friend's two
// rows carry the same record, and a removed friend's rows go before it.
class RosterTreeUI : public QObject, public FriendRows {
    Q_OBJECT
public:
    // `bridge` null: the process's event bridge.
    explicit RosterTreeUI(IMEventHandler* bridge = nullptr);
    ~RosterTreeUI() override;

    // The main panel's tree (attached in full), or null.
    static RosterTreeUI* mainTree();

    void attach(QWidget* parent, bool full);
    void loadRoster();
    void fillFriends() override;
    void refresh() override;
    // The star command of the friend card; nothing for a uid without record.
    void setStar(const std::string& uid, bool star);
    void markStar(FRIENDITEMSTRUCT* record, bool star);

    QTreeWidget* treeWidget() const { return tree; }
    QTreeWidgetItem* requestGroup() const { return newGroup; }
    QTreeWidgetItem* starGroup() const { return starredGroup; }
    QTreeWidgetItem* friendGroup() const { return allGroup; }
    const std::list<SubAskData>& requests() const { return asks; }
    // The menu for the row at `pos` with its entries set, or null.
    QMenu* contextMenuFor(const QPoint& pos);
    // Declines a request by its sender's uid and removes its row.
    void declineRequest(const std::string& uid);

signals:
    void newFriendStateChange(std::string uid, int state);
    void addNewFriend(SubAskData request);

public slots:
    void slotItemPressed(QTreeWidgetItem* item, int column);
    void slotItemClicked(QTreeWidgetItem* item, int column);
    void slotItemDoubleClicked(QTreeWidgetItem* item, int column);
    void slotContextMenu(const QPoint& pos);
    void slotSelfProfile();
    void slotSingleChat();
    void slotShowProfile();
    void slotMarkStar();
    void slotDelFriend();
    void slotAgreeFriend();
    void slotIgnoreFriend();
    void slotAcceptCfm(const QString& uid);
    void slotRejectCfm(const QString& uid);

    void msgHandler_rosterModify(CMsgBase* event);
    void msgHandler_subscribe(CMsgBase* event);
    void msgHandler_subscribed(CMsgBase* event);
    void msgHandler_rosterUpdateAvatar(CMsgBase* event);
    void msgHandler_rosterUpdateSignature(CMsgBase* event);

private:
    QTreeWidgetItem* newGroupRow(const QString& title);
    QTreeWidgetItem* requestRow(SubAskData* ask);
    QTreeWidgetItem* friendRow(FRIENDITEMSTRUCT* record);
    FRIENDITEMSTRUCT* currentRecord() const;
    bool isOwnRow(const FRIENDITEMSTRUCT* record) const;
    void removeRequest(const std::string& uid) override;
    std::vector<const FRIENDITEMSTRUCT*> friendRows() const override;
    void insertFriend(int index, FRIENDITEMSTRUCT* record) override;
    void removeFriend(const FRIENDITEMSTRUCT* record) override;
    void addStarRow(FRIENDITEMSTRUCT* record);
    void buildMenus();

    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* newGroup = nullptr;
    QTreeWidgetItem* starredGroup = nullptr;
    QTreeWidgetItem* allGroup = nullptr;
    std::list<SubAskData> asks;
    std::list<std::unique_ptr<FRIENDITEMSTRUCT>> ownRecords;  // groups and requests
    Menu* selfMenu = nullptr;
    Menu* friendMenu = nullptr;
    Menu* requestMenu = nullptr;
    QAction* chatAction = nullptr;
    QAction* starAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* agreeAction = nullptr;
    QAction* ignoreAction = nullptr;
    Qt::MouseButtons pressed = Qt::NoButton;
    BridgeReceiver heardBridge{this};
};
