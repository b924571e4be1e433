#pragma once

#include <QObject>
#include <QPoint>

#include "ui/contacts/logic/ContactRecords.h"

class CMsgBase;
class Menu;
class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The organisation tree ("treeOrg"): one top-level row per organisation,
// each group's children filled the first time it is opened, from the
// contacts data cache. The main panel's tree has menus; the add-friend
// window's tree is a member picker without them.
class OrgTreeUI : public QObject {
    Q_OBJECT
public:
    OrgTreeUI();
    ~OrgTreeUI() override;

    void attach(QWidget* parent, bool full);
    void loadOrgs();
    // The same in slices, the window thread answering input meanwhile: the
    // organisation rows come at once, their content as a row opens.
    void loadOrgsInSlices();
    void refresh();

    QTreeWidget* treeWidget() const { return tree; }
    // The menu for the row at `pos` with its entries set, or null.
    QMenu* contextMenuFor(const QPoint& pos);
    // Opens a row as a left click does (children filled once).
    void openRow(QTreeWidgetItem* item);
    // Starts a room with the organisation's members, or one group's.
    void startRoomChat(unsigned orgid, unsigned grpid);

public slots:
    void msgHandler_orgChanged(CMsgBase* event);
    void slotItemPressed(QTreeWidgetItem* item, int column);
    void slotItemClicked(QTreeWidgetItem* item, int column);
    void slotItemDoubleClicked(QTreeWidgetItem* item, int column);
    void slotContextMenu(const QPoint& pos);
    void slotOrgChat();
    void slotOrgProfile();
    void slotTopOrg();
    void slotExitOrg();
    void slotGroupChat();
    void slotGroupProfile();
    void slotTopGroup();
    void slotAnnounce();
    void slotSingleChat();
    void slotMemberProfile();
    void slotactAddFriend();

private:
    void addOrgRows();

    ORGITEMSTRUCT* currentRecord() const;
    bool isOwnMember(const CmsMemberInfoEx* member) const;

    QTreeWidget* tree = nullptr;
    Menu* orgMenu = nullptr;
    Menu* groupMenu = nullptr;
    Menu* memberMenu = nullptr;
    Menu* selfMenu = nullptr;
    QAction* orgChat = nullptr;
    QAction* orgAnnounce = nullptr;
    QAction* orgTop = nullptr;
    QAction* orgExit = nullptr;
    QAction* groupChat = nullptr;
    QAction* groupTop = nullptr;
    QAction* memberChat = nullptr;
    QAction* memberAdd = nullptr;
    Qt::MouseButtons pressed = Qt::NoButton;
};
