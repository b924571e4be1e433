/*
 * Fills and drives the organisation tree. Rows carry a pointer to a record from the shared
 * contacts cache, and the record's type (0 organisation, 1 group, 2 member) decides what a click,
 * a double click or a menu does. attach has to come first, as it finds the tree and connects its
 * signals; then a load adds the organisation rows, and openRow adds children on demand. Menu slots
 * take no row argument: they work on the tree's current item and check its type again.
 */
#include "ui/contacts/widgets/OrgTreeUI.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>

#include "chatcore/Jid.h"
#include "engine/CMsgBase.h"
#include "ui/contacts/logic/ContactRules.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/widgets/AddFriendVerifyWnd.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/OrgItemDelegate.h"
#include "ui/contacts/widgets/OrgMemberInfoWidget.h"
#include "ui/contacts/widgets/PersonalInfoWidget.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/Menu.h"

namespace {

// Set on a row once its groups and members have been added under it.
constexpr int kChildrenAdded = Qt::UserRole + 1;

// Accepts null, so callers can pass itemAt or currentItem straight in and test just the result.
ORGITEMSTRUCT* recordOf(QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>() : nullptr;
}

OrgDataCache* cache()
{
    return Singleton<OrgDataCache>::getInstance(true);
}

// A net state of 0 counts as online; without a current user the answer is offline.
bool connected()
{
    return currentUser && currentUser->netState() == 0;
}

int ownUid()
{
    return currentUser ? static_cast<int>(chatcore::jid::uidNumber(currentUser->userInfo().uid)) : 0;
}

}  // namespace

// The menus are built once and used again for each row. An action is kept in a field where
// contextMenuFor changes its text, visibility or enabled state. The slots are given by name as
// text, so a renamed slot is noticed at run time and not by the compiler.
OrgTreeUI::OrgTreeUI() : QObject(nullptr)
{
    registerContactRecords();
    orgMenu = new Menu(nullptr);
    orgChat = orgMenu->addAction(tr("发起群聊"), this, SLOT(slotOrgChat()));
    orgAnnounce = orgMenu->addAction(tr("发布公告"), this, SLOT(slotAnnounce()));
    orgMenu->addSeparator();
    orgMenu->addAction(tr("查看组织资料"), this, SLOT(slotOrgProfile()));
    orgTop = orgMenu->addAction(tr("置顶组织"), this, SLOT(slotTopOrg()));
    orgMenu->addSeparator();
    orgExit = orgMenu->addAction(tr("退出组织"), this, SLOT(slotExitOrg()));

    groupMenu = new Menu(nullptr);
    groupChat = groupMenu->addAction(tr("发起群聊"), this, SLOT(slotGroupChat()));
    groupMenu->addAction(tr("查看分组资料"), this, SLOT(slotGroupProfile()));
    groupTop = groupMenu->addAction(tr("置顶分组"), this, SLOT(slotTopGroup()));

    memberMenu = new Menu(nullptr);
    memberChat = memberMenu->addAction(tr("发送消息"), this, SLOT(slotSingleChat()));
    memberMenu->addSeparator();
    memberMenu->addAction(tr("查看资料"), this, SLOT(slotMemberProfile()));
    memberMenu->addSeparator();
    memberAdd = memberMenu->addAction(tr("加为好友"), this, SLOT(slotactAddFriend()));

    selfMenu = new Menu(nullptr);
    selfMenu->addAction(tr("查看资料"), this, SLOT(slotMemberProfile()));
}

// The menus were made without a parent, so nothing else deletes them.
OrgTreeUI::~OrgTreeUI()
{
    delete orgMenu;
    delete groupMenu;
    delete memberMenu;
    delete selfMenu;
}

// Without a parent or a "treeOrg" child the tree stays null, which the other methods check for.
// Attaching twice to the same tree would connect the click slot twice, and one click would then
// open a row and close it again.
void OrgTreeUI::attach(QWidget* parent, bool full)
{
    tree = parent ? parent->findChild<QTreeWidget*>("treeOrg") : nullptr;
    if (!tree)
        return;
    tree->setItemDelegate(new OrgItemDelegate);
    // The view does not own its delegate: the list does.
    tree->itemDelegate()->setParent(tree);
    // The painter indents and draws the arrows itself.
    tree->setIndentation(0);
    tree->setRootIsDecorated(false);
    // A face drawn before its picture was read is drawn again once it is.
    connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarLoaded, tree->viewport(),
            QOverload<>::of(&QWidget::update));
    connect(tree, &QTreeWidget::itemClicked, this, &OrgTreeUI::slotItemClicked);
    connect(tree, &QTreeWidget::itemPressed, this, &OrgTreeUI::slotItemPressed);
    if (full) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QTreeWidget::itemDoubleClicked, this, &OrgTreeUI::slotItemDoubleClicked);
        connect(tree, &QTreeWidget::customContextMenuRequested, this, &OrgTreeUI::slotContextMenu);
    }
}

void OrgTreeUI::loadOrgs()
{
    cache()->loadOrganisations();
    addOrgRows();
}

void OrgTreeUI::loadOrgsInSlices()
{
    // The organisation rows need only the list, which the load reads first;
    // a row opened before the rest is in finishes the load.
    cache()->loadOrganisationsInSlices(this, [] {});
    addOrgRows();
}

// Appends without clearing: run on a filled tree, it would add the same organisations again. An
// organisation whose root group has no node in the cache gets no row.
void OrgTreeUI::addOrgRows()
{
    if (!tree)
        return;
    for (const CmsOrgInfo& org : cache()->orgList()) {
        ORGNODESTRUCT* node = cache()->orgNode(org.root_grpid);
        if (!node)
            continue;
        auto* row = new QTreeWidgetItem(tree, 0);
        // The variant gives back a pointer just under the exact type it was stored with, so the
        // node is cast to the base record before it goes in. The group and member rows below do
        // the same.
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<ORGITEMSTRUCT*>(node)));
        row->setSizeHint(0, QSize(0, 26));
    }
}

// Repaints only. The delegate reads the records while painting, so changed values show up, but no
// row is added, moved or removed.
void OrgTreeUI::refresh()
{
    if (tree)
        tree->viewport()->update();
}

// Loads only while the cache has no organisations, which keeps existing rows from being added
// twice. The event is released on both paths.
void OrgTreeUI::msgHandler_orgChanged(CMsgBase* event)
{
    if (cache()->noOrganisations())
        loadOrgsInSlices();
    event->Release();
}

// Remembers the button for the click slots: by the time a click is reported the button is already
// up, and the signal does not say which one it was.
void OrgTreeUI::slotItemPressed(QTreeWidgetItem*, int)
{
    pressed = QApplication::mouseButtons();
}

void OrgTreeUI::slotItemClicked(QTreeWidgetItem* item, int)
{
    if (pressed == Qt::LeftButton)
        openRow(item);
}

// Toggles the row on each call but fills it once. Member rows have nothing to open.
void OrgTreeUI::openRow(QTreeWidgetItem* item)
{
    ORGITEMSTRUCT* record = recordOf(item);
    if (!record || record->type == 2)
        return;
    item->setExpanded(!item->isExpanded());
    // The organisation records are shared by every tree (the main panel's and
    // the add-friend window's): whether this tree has its rows is the row's.
    if (item->data(0, kChildrenAdded).toBool())
        return;
    // An organisation's children are those of its root group, so both kinds of row are filled by
    // the same code.
    const unsigned grpid = record->type == 0 ? static_cast<ORGNODESTRUCT*>(record)->org->root_grpid
                                             : static_cast<GRPNODESTRUCT*>(record)->group->grpid;
    // Must come before the children are read: a row filled from a half-loaded cache would still be
    // marked as done below and would not get the rest later.
    cache()->finishLoading();
    tree->setUpdatesEnabled(false);
    // Groups go in before members. slotTopGroup relies on this order to find where the groups end.
    for (CmsGroupInfo& group : cache()->childGroups(grpid)) {
        auto* row = new QTreeWidgetItem(item, 1);
        GRPNODESTRUCT* node = cache()->newGroupNode(&group, record->level + 1);
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<ORGITEMSTRUCT*>(node)));
        row->setSizeHint(0, QSize(0, 26));
    }
    for (const SharedMemberInfo& member : cache()->groupMembers(grpid)) {
        auto* row = new QTreeWidgetItem(item, 2);
        MEMBNODESTRUCT* node = cache()->newMemberNode(member.get(), record->level + 1);
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<ORGITEMSTRUCT*>(node)));
    }
    tree->setUpdatesEnabled(true);
    item->setData(0, kChildrenAdded, true);
}

// Compares the uids as text; without a current user no member counts as the user.
bool OrgTreeUI::isOwnMember(const CmsMemberInfoEx* member) const
{
    return currentUser && std::to_string(member->uid) == currentUser->userInfo().uid;
}

// A left double click on a member opens a chat, or the personal card for the user's own row.
// Members with an invitedtag of 1 are left alone, as are organisations and groups, which the
// single click handles.
void OrgTreeUI::slotItemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (pressed != Qt::LeftButton)
        return;
    ORGITEMSTRUCT* record = recordOf(item);
    if (!record || record->type != 2)
        return;
    const CmsMemberInfoEx* member = static_cast<MEMBNODESTRUCT*>(record)->member;
    if (member->invitedtag == 1)
        return;
    if (isOwnMember(member))
        PersonalInfoWidget::openCard();
    else if (ContactsWindows* windows = contactsWindows())
        windows->openSingleChat(std::to_string(member->uid), static_cast<int>(member->orgid));
}

// The menus are shared between rows, so whatever depends on the row is set anew on each call; an
// entry left out would keep the state of the row before. Entries that need the connection are
// disabled offline, while the profile entries stay usable. The caller must not delete the returned
// menu.
QMenu* OrgTreeUI::contextMenuFor(const QPoint& pos)
{
    if (!tree)
        return nullptr;
    ORGITEMSTRUCT* record = recordOf(tree->itemAt(pos));
    if (!record)
        return nullptr;
    const bool online = connected();
    if (record->type == 0) {
        const CmsOrgInfo* org = static_cast<ORGNODESTRUCT*>(record)->org;
        orgTop->setText(org->ntop == 1 ? tr("取消置顶组织") : tr("置顶组织"));
        orgAnnounce->setVisible(contactsEngine()->IsOrgAdmin(
            static_cast<int>(org->orgid), static_cast<int>(chatcore::jid::uidNumber(contactsEngine()->GetUid()))));
        for (QAction* action : {orgChat, orgAnnounce, orgTop, orgExit})
            action->setEnabled(online);
        return orgMenu;
    }
    if (record->type == 1) {
        const CmsGroupInfo* group = static_cast<GRPNODESTRUCT*>(record)->group;
        groupTop->setText(group->ntop == 1 ? tr("取消置顶分组") : tr("置顶分组"));
        groupChat->setEnabled(online);
        groupTop->setEnabled(online);
        return groupMenu;
    }
    // Past the two tests above the record is taken to be a member; a new record type needs its own
    // branch before this line.
    const CmsMemberInfoEx* member = static_cast<MEMBNODESTRUCT*>(record)->member;
    if (isOwnMember(member))
        return selfMenu;
    // Offered just for a friend state of 0.
    memberAdd->setVisible(contactsEngine()->GetFriendState(std::to_string(member->uid)) == 0);
    memberChat->setEnabled(online);
    memberAdd->setEnabled(online);
    return memberMenu;
}

void OrgTreeUI::slotContextMenu(const QPoint& pos)
{
    // The position is relative to the viewport, as itemAt expects, so it is mapped from there and
    // not from the tree widget.
    if (QMenu* menu = contextMenuFor(pos))
        menu->exec(tree->viewport()->mapToGlobal(pos));
}

ORGITEMSTRUCT* OrgTreeUI::currentRecord() const
{
    return tree ? recordOf(tree->currentItem()) : nullptr;
}

void OrgTreeUI::slotOrgChat()
{
    ORGITEMSTRUCT* record = currentRecord();
    if (record && record->type == 0) {
        const CmsOrgInfo* org = static_cast<ORGNODESTRUCT*>(record)->org;
        startRoomChat(org->orgid, org->root_grpid);
    }
}

void OrgTreeUI::slotGroupChat()
{
    ORGITEMSTRUCT* record = currentRecord();
    if (record && record->type == 1) {
        const CmsGroupInfo* group = static_cast<GRPNODESTRUCT*>(record)->group;
        startRoomChat(group->orgid, group->grpid);
    }
}

// With a group given, the room gets those who are in both lists, in the organisation's order:
// organisation 1, 2, 3 and group 2, 3, 9 give "2" and "3". An empty list on either side ends it
// before a room is made. The user's own uid goes to the engine in a separate list.
void OrgTreeUI::startRoomChat(unsigned orgid, unsigned grpid)
{
    std::list<CmsMemberInfoEx> orgMembers;
    contactsEngine()->GetOrgMembers(static_cast<int>(orgid), orgMembers, true);
    std::list<CmsMemberInfoEx> groupMembers;
    if (grpid != 0) {
        contactsEngine()->GetGroupMembers(static_cast<int>(orgid), static_cast<int>(grpid), groupMembers, true);
        if (groupMembers.empty())
            return;
    }
    if (orgMembers.empty())
        return;
    RoomInfo room;
    room.roomorg = std::to_string(orgid);
    room.roomgrp = std::to_string(grpid);
    std::list<std::string> own{contactsEngine()->GetUid()};
    std::list<std::string> members;
    for (const CmsMemberInfoEx& member : orgMembers) {
        const bool inGroup = std::any_of(groupMembers.begin(), groupMembers.end(),
                                         [&](const CmsMemberInfoEx& m) { return m.uid == member.uid; });
        if (inGroup)
            members.push_back(std::to_string(member.uid));
    }
    // No window for a room the engine did not make (offline).
    if (!contactsEngine()->CreateRoom(room, own, members, {}))
        return;
    if (ContactsWindows* windows = contactsWindows())
        windows->openGroupChat(room);
}

void OrgTreeUI::slotOrgProfile()
{}

void OrgTreeUI::slotGroupProfile()
{}

// Switches the pin in the record and the engine, then moves the row. A newly pinned organisation
// goes to the very top; an unpinned one goes back among the unpinned rows, ordered by pyq_name.
void OrgTreeUI::slotTopOrg()
{
    QTreeWidgetItem* row = tree ? tree->currentItem() : nullptr;
    ORGITEMSTRUCT* record = recordOf(row);
    if (!record || record->type != 0)
        return;
    CmsOrgInfo* org = static_cast<ORGNODESTRUCT*>(record)->org;
    org->ntop = org->ntop == 1 ? 0 : 1;
    contactsEngine()->SetOrgTop(static_cast<int>(org->orgid), org->ntop);
    tree->setUpdatesEnabled(false);
    // Read before the row is taken out, because the view forgets the expanded state of a removed
    // item.
    const bool open = row->isExpanded();
    int target = 0;
    if (org->ntop == 0) {
        target = tree->topLevelItemCount();
        // Looks for the first unpinned row with a greater pyq_name. Unpinning "c" at index 0
        // before "b" and "d" stops at index 2.
        for (int i = 1; i < tree->topLevelItemCount(); ++i) {
            ORGITEMSTRUCT* other = recordOf(tree->topLevelItem(i));
            const CmsOrgInfo* o = other ? static_cast<ORGNODESTRUCT*>(other)->org : nullptr;
            if (o && o->ntop == 0 && o->pyq_name > org->pyq_name) {
                target = i;
                break;
            }
        }
        // Taking the row out moves the later ones up by one, so index 2 becomes 1 and the order is
        // "b", "c", "d". With no greater name the count less one is the end of the list.
        target -= 1;
    }
    tree->takeTopLevelItem(tree->indexOfTopLevelItem(row));
    tree->insertTopLevelItem(std::max(0, target), row);
    row->setExpanded(open);
    tree->setCurrentItem(row);
    tree->setUpdatesEnabled(true);
}

// Works like slotTopOrg, but among the children of one parent, where member rows follow the
// groups.
void OrgTreeUI::slotTopGroup()
{
    QTreeWidgetItem* row = tree ? tree->currentItem() : nullptr;
    ORGITEMSTRUCT* record = recordOf(row);
    if (!record || record->type != 1 || !row->parent())
        return;
    CmsGroupInfo* group = static_cast<GRPNODESTRUCT*>(record)->group;
    group->ntop = group->ntop == 1 ? 0 : 1;
    contactsEngine()->SetGroupTop(static_cast<int>(group->orgid), static_cast<int>(group->grpid), group->ntop);
    QTreeWidgetItem* parent = row->parent();
    const int own = parent->indexOfChild(row);
    int target = 0;
    if (group->ntop == 0) {
        target = parent->childCount();
        // The search starts after the row itself and stops at the first greater unpinned group or
        // the first row that is not a group, so a group is not put among the members. With the row
        // at 0, two smaller groups and a member at 3, target is 3, then 2 after the removal: last
        // of the groups.
        for (int i = own + 1; i < parent->childCount(); ++i) {
            ORGITEMSTRUCT* other = recordOf(parent->child(i));
            if (!other || other->type != 1) {
                target = i;
                break;
            }
            const CmsGroupInfo* g = static_cast<GRPNODESTRUCT*>(other)->group;
            if (g->ntop == 0 && g->pyq_name > group->pyq_name) {
                target = i;
                break;
            }
        }
        target -= 1;
    }
    tree->setUpdatesEnabled(false);
    const bool open = row->isExpanded();
    parent->takeChild(own);
    parent->insertChild(std::max(0, target), row);
    row->setExpanded(open);
    tree->setCurrentItem(row);
    tree->setUpdatesEnabled(true);
}

void OrgTreeUI::slotExitOrg()
{
    QTreeWidgetItem* row = tree ? tree->currentItem() : nullptr;
    ORGITEMSTRUCT* record = recordOf(row);
    if (!record || record->type != 0)
        return;
    // An answer of 2 leaves the organisation as it is.
    if (askQuestion(tree->window(), tr("提示"), tr("您确定要退出该组织吗？"), 0) == 2)
        return;
    const CmsOrgInfo* org = static_cast<ORGNODESTRUCT*>(record)->org;
    contactsEngine()->QuitOrg(static_cast<int>(org->orgid), ownUid());
    // takeTopLevelItem hands the row over to the caller, so it is deleted here, and its child rows
    // go with it.
    delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(row));
}

void OrgTreeUI::slotAnnounce()
{
    ORGITEMSTRUCT* record = currentRecord();
    if (record && record->type == 0 && contactsWindows()) {
        const CmsOrgInfo* org = static_cast<ORGNODESTRUCT*>(record)->org;
        contactsWindows()->openAnnounce(std::to_string(org->orgid), org->name);
    }
}

void OrgTreeUI::slotSingleChat()
{
    ORGITEMSTRUCT* record = currentRecord();
    if (record && record->type == 2 && contactsWindows()) {
        const CmsMemberInfoEx* member = static_cast<MEMBNODESTRUCT*>(record)->member;
        contactsWindows()->openSingleChat(std::to_string(member->uid), static_cast<int>(member->orgid));
    }
}

// Both the member menu and the user's own menu lead here, hence the test for whose row it is.
void OrgTreeUI::slotMemberProfile()
{
    ORGITEMSTRUCT* record = currentRecord();
    if (!record || record->type != 2)
        return;
    const CmsMemberInfoEx* member = static_cast<MEMBNODESTRUCT*>(record)->member;
    if (isOwnMember(member))
        PersonalInfoWidget::openCard();
    else
        OrgMemberInfoWidget::open(static_cast<int>(member->orgid), static_cast<int>(member->uid));
}

// The request window is opened by uid and then filled from the cached member record, with no
// further query to the engine here.
void OrgTreeUI::slotactAddFriend()
{
    ORGITEMSTRUCT* record = currentRecord();
    if (!record || record->type != 2)
        return;
    const CmsMemberInfoEx* member = static_cast<MEMBNODESTRUCT*>(record)->member;
    AddFriendVerifyWnd* window = AddFriendVerifyWnd::open(std::to_string(member->uid));
    window->setName(MemberShownName(*member));
    window->setMobile(member->mobile);
    window->setAvatar(member->photourllocalstore);
}
