/*
 * Lets the user choose people from two sources, the organisation tree and the friend list, into a
 * third list of chosen entries. Double-clicks in the sources lead to addEntry, which makes the
 * entry, its row and its number in chosenIds; a double-click on a chosen row takes row and number
 * away again. What OK does hangs on roomId: with an id the rows are put aside for
 * takeInvitedItems, without one they become a room or a one-to-one chat. Rows carry plain
 * pointers, so the records behind them must outlive the rows.
 */
#include "ui/chat/widgets/RoomInviteWindow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include "chatcore/Jid.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/RoomRules.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/chat/widgets/RoomInvitedItemDelegate.h"
#include "ui/chat/widgets/SimpleChatWnd.h"
#include "ui/chat/widgets/OwnedPainter.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/widgets/FriendItemDelegate.h"
#include "ui/contacts/widgets/OrgItemDelegate.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"

namespace {
// Gives 0 while there is no current user; the slots compare it with the number of the person
// clicked.
int ownUid()
{
    return currentUser ? static_cast<int>(chatcore::jid::uidNumber(currentUser->userInfo().uid)) : 0;
}

OrgDataCache* cache()
{
    return Singleton<OrgDataCache>::getInstance(true);
}

// Set on a picker row once its groups and members have been added under it.
constexpr int kInviteRowFilled = Qt::UserRole + 1;
}  // namespace

RoomInviteWindow::RoomInviteWindow() : BaseWindow(nullptr)
{
    setUp();
}

// roomId is set before setUp() runs, because setUp() reads it to decide whether the own person is
// put in as the first row.
RoomInviteWindow::RoomInviteWindow(const std::string& id, QWidget* parent) : BaseWindow(parent), roomId(id)
{
    setUp();
    // Left to the dialog's own placement it opened at its window's top,
    // the two title bars one over the other.
    if (parent)
        centreOver(parent);
}

RoomInviteWindow::~RoomInviteWindow()
{
    if (Singleton<RoomInviteWindow>::getInstance(false) == this)
        Singleton<RoomInviteWindow>::releaseInstance();
    // The rows go first: their painters must not meet freed records.
    if (listInvited)
        listInvited->clear();
    if (listFriend)
        listFriend->clear();
    // entries still holds those whose rows were removed by a double-click, so going through it
    // frees each entry once. The items they point at are handled apart: friend records are deleted
    // below, copied members go with their lists, and tree nodes are left alone, being shared with
    // other trees.
    qDeleteAll(entries);
    for (FRIENDITEMSTRUCT* record : friendRecords)
        delete record;
    delete selfItem;
    delete invitedForm;
}

RoomInviteWindow* RoomInviteWindow::openOver(const QWidget* owner)
{
    RoomInviteWindow* picker = Singleton<RoomInviteWindow>::getInstance(true);
    // Without a parent the dialog's own placement knows nothing of the
    // panel that asked for it.
    if (!picker->isVisible())
        picker->centreOver(owner);
    picker->showOver(owner);
    return picker;
}

// The order matters: the form is loaded before findChild looks into it, and the own entry comes
// near the end because it needs listInvited. A widget absent from the form leaves a null pointer,
// and the steps that need it are skipped.
void RoomInviteWindow::setUp()
{
    registerRoomRecords();
    registerContactRecords();
    loadWnd(":/wnd/groupinvite.xml", true);
    setWindowTitle("邀请好友加群");
    stackedWidget = findChild<QStackedWidget*>("stackedWidget");
    treeOrg = findChild<QTreeWidget*>("treeOrg");
    listFriend = findChild<QListWidget*>("listFriend");
    listInvited = findChild<QListWidget*>("listInvited");
    labelNum = findChild<QLabel*>("labelNum");
    if (treeOrg)
        treeOrg->setItemDelegate(ownedPainter(new OrgItemDelegate(), treeOrg));
    if (listFriend) {
        auto* painter = new FriendItemDelegate();
        painter->setShowSignature(false);
        listFriend->setItemDelegate(ownedPainter(painter, listFriend));
    }
    if (listInvited)
        listInvited->setItemDelegate(ownedPainter(new RoomInvitedItemDelegate(), listInvited));
    // A face drawn before its picture was read is drawn again once it is.
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(treeOrg), static_cast<QAbstractItemView*>(listFriend),
          static_cast<QAbstractItemView*>(listInvited)}) {
        // The viewport is the widget the rows are painted on; as the receiver it also ends the
        // connection when it is destroyed.
        if (view)
            connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarLoaded, view->viewport(),
                    QOverload<>::of(&QWidget::update));
    }

    OrgDataCache* data = cache();
    // The picker's tree opens groups of the whole organisation.
    data->finishLoading();
    AvatarCache* avatars = Singleton<AvatarCache>::getInstance(true);
    if (listFriend) {
        for (RosterInfo& roster : data->friendList()) {
            auto* record = new FRIENDITEMSTRUCT;
            record->type = 1;
            // The record points at the roster entry and at the image getAvatar hands back, so both
            // have to stay in place as long as the row uses them.
            record->info = &roster;
            if (!roster.photourllocalstore.empty())
                record->picture = &avatars->getAvatar(static_cast<int>(chatcore::jid::uidNumber(roster.uid)),
                                                      roster.photourllocalstore);
            friendRecords.push_back(record);
            auto* row = new QListWidgetItem(listFriend);
            row->setData(Qt::UserRole, QVariant::fromValue(record));
        }
    }
    if (treeOrg) {
        for (const CmsOrgInfo& org : data->orgList()) {
            ORGNODESTRUCT* node = data->orgNode(org.root_grpid);
            if (!node)
                continue;
            auto* row = new QTreeWidgetItem(treeOrg, 0);
            // QVariant gives a pointer back only for the type it was stored as. The slots ask for
            // ORGITEMSTRUCT*, so the node is cast to that base first; stored as ORGNODESTRUCT* it
            // would come back null.
            row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<ORGITEMSTRUCT*>(node)));
            row->setSizeHint(0, QSize(0, 26));
        }
    }
    // The row form of a chosen person; its remove knob is not shown.
    invitedForm = loadUi(":/ui/item_invited.ui");
    if (invitedForm) {
        if (auto* knob = invitedForm->findChild<QPushButton*>("knobDelInvited"))
            connect(knob, &QPushButton::clicked, this, &RoomInviteWindow::slotRemoveInvited);
    }
    // Creation mode starts with the own person as row 0. on_btnOK_clicked counts on this: two rows
    // then mean the user and one other, who is rows[1].
    if (roomId.empty() && currentUser) {
        const UserInfo& own = currentUser->userInfo();
        self.jid = own.jid;
        self.uid = own.uid;
        self.displayname = own.displayName;
        self.remark = own.signature;
        self.photourl = own.photoUrl;
        self.photourllocalstore = own.photolocal;
        self.sex = own.sex;
        self.mobile = own.phone;
        self.zmpyq = own.pinYinName;
        self.zmpyf = own.simplePYName;
        selfItem = new FRIENDITEMSTRUCT;
        selfItem->type = 1;
        selfItem->info = &self;
        if (!self.photourllocalstore.empty())
            selfItem->picture =
                &avatars->getAvatar(static_cast<int>(chatcore::jid::uidNumber(self.uid)), self.photourllocalstore);
        addInvitedFriend(selfItem);
    }
    refreshCount();
}

// Does not look for duplicates: the double-click slots test chosenIds first, and other callers can
// ask isChosen(). A second entry for the same number would give two rows but a single number in
// the set, which the first removal would take out.
void RoomInviteWindow::addEntry(int type, void* item, int uid)
{
    auto* entry = new INVITEDITEMSTRUCT;
    entry->type = type;
    entry->item = item;
    entries.append(entry);
    if (listInvited) {
        auto* row = new QListWidgetItem(listInvited);
        row->setData(Qt::UserRole, QVariant::fromValue(entry));
    }
    chosenIds.insert(uid);
    refreshCount();
}

void RoomInviteWindow::addPresentMember(const ROOMMEMBSTRUCT* member)
{
    if (!member || !member->member)
        return;
    // std::list keeps its elements' addresses as it grows, so the pointers held by earlier entries
    // stay good; a vector could move them. The copied record still points at the caller's member,
    // so the next line turns it to the window's own copy.
    ROOMMEMBSTRUCT& copy = presentRecords.emplace_back(*member);
    copy.member = &presentMembers.emplace_back(*member->member);
    addEntry(INVITEDITEMSTRUCT::Present, &copy, static_cast<int>(chatcore::jid::uidNumber(copy.member->uid)));
}

void RoomInviteWindow::addInvitedFriend(FRIENDITEMSTRUCT* friendItem)
{
    if (!friendItem || !friendItem->info)
        return;
    addEntry(INVITEDITEMSTRUCT::Friend, friendItem, static_cast<int>(chatcore::jid::uidNumber(friendItem->info->uid)));
}

void RoomInviteWindow::addInvitedMember(MEMBNODESTRUCT* member)
{
    if (!member || !member->member)
        return;
    addEntry(INVITEDITEMSTRUCT::OrgMember, member, int(member->member->uid));
}

// Counts the rows, so the own person is included.
void RoomInviteWindow::refreshCount()
{
    if (labelNum && listInvited)
        labelNum->setText(invitedCountText(listInvited->count()));
}

bool RoomInviteWindow::takeInvitedItems(QList<INVITEDITEMSTRUCT*>& out) const
{
    if (roomId.empty())
        return false;
    // The pointers lead to entries this window owns, so they are good until it is destroyed.
    // Before OK has been pressed the list is empty, and the result is true all the same.
    out = invitedItems;
    return true;
}

void RoomInviteWindow::on_tabInviteGroups_buttonPressed(int id)
{
    auto* group = findChild<QButtonGroup*>("tabInviteGroups");
    if (group) {
        if (QAbstractButton* button = group->button(id))
            button->setChecked(true);
    }
    // QButtonGroup numbers buttons without an explicit id from -2 downwards, so -2 shows page 0
    // and -3 shows page 1.
    if (stackedWidget)
        stackedWidget->setCurrentIndex(std::abs(id + 2));
}

void RoomInviteWindow::on_treeOrg_itemClicked(QTreeWidgetItem* item, int)
{
    if (!item || !treeOrg)
        return;
    auto* record = item->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
    if (!record || record->type == 2)
        return;
    item->setExpanded(!item->isExpanded());
    // The organisation records are shared by every tree (the main panel's and
    // each picker opened in the session): whether this tree has its rows is the row's.
    if (item->data(0, kInviteRowFilled).toBool())
        return;
    // Members (type 2) have returned above. An organisation row (type 0) lists what lies under its
    // root group, a group row what lies under itself; the type decides which static_cast is valid.
    const unsigned grpid = record->type == 0 ? static_cast<ORGNODESTRUCT*>(record)->org->root_grpid
                                             : static_cast<GRPNODESTRUCT*>(record)->group->grpid;
    treeOrg->setUpdatesEnabled(false);
    for (CmsGroupInfo& group : cache()->childGroups(grpid)) {
        auto* row = new QTreeWidgetItem(item, 1);
        GRPNODESTRUCT* node = cache()->newGroupNode(&group, record->level + 1);
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<ORGITEMSTRUCT*>(node)));
        row->setSizeHint(0, QSize(0, 26));
    }
    for (const SharedMemberInfo& member : cache()->groupMembers(grpid)) {
        if (member->invitedtag != 0)
            continue;
        auto* row = new QTreeWidgetItem(item, 2);
        MEMBNODESTRUCT* node = cache()->newMemberNode(member.get(), record->level + 1);
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<ORGITEMSTRUCT*>(node)));
    }
    treeOrg->setUpdatesEnabled(true);
    // Set even when nothing was added, so a group without children is not asked for again on the
    // next click.
    item->setData(0, kInviteRowFilled, true);
}

void RoomInviteWindow::on_treeOrg_itemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    auto* record = item->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
    if (!record || record->type != 2)
        return;
    auto* member = static_cast<MEMBNODESTRUCT*>(record);
    // Friends and tree members share one set of numbers, so a person already picked from the
    // friend list is not added again here.
    if (member->member && !chosenIds.contains(int(member->member->uid)))
        addInvitedMember(member);
}

void RoomInviteWindow::on_listFriend_itemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    auto* record = item->data(Qt::UserRole).value<FRIENDITEMSTRUCT*>();
    if (!record || !record->info)
        return;
    const int uid = static_cast<int>(chatcore::jid::uidNumber(record->info->uid));
    // With a room id setUp() does not put the own person into chosenIds, so the own number is
    // tested separately.
    if (uid == ownUid() || chosenIds.contains(uid))
        return;
    addInvitedFriend(record);
}

void RoomInviteWindow::on_listInvited_itemDoubleClicked(QListWidgetItem* item)
{
    if (!item || !listInvited)
        return;
    auto* entry = item->data(Qt::UserRole).value<INVITEDITEMSTRUCT*>();
    if (!entry)
        return;
    const int uid = invitedUid(*entry);
    // The own row stays when setUp() added it or it is a present member; one picked from the tree
    // can be taken out. This keeps row 0 in place for the two-row case of OK.
    if (uid == ownUid() && entry->type != INVITEDITEMSTRUCT::OrgMember)
        return;
    // With the number gone the person can be picked again. takeItem() hands the row over to the
    // caller, hence the delete; the entry itself waits in entries for the destructor.
    chosenIds.remove(uid);
    delete listInvited->takeItem(listInvited->row(item));
    refreshCount();
}

void RoomInviteWindow::on_btnOK_clicked()
{
    QList<INVITEDITEMSTRUCT*> rows;
    if (listInvited) {
        // Read from the list and not from entries, which also keeps the removed ones.
        for (int i = 0; i < listInvited->count(); ++i)
            rows.append(listInvited->item(i)->data(Qt::UserRole).value<INVITEDITEMSTRUCT*>());
    }
    if (!roomId.empty()) {
        invitedItems = rows;
        accept();
        return;
    }
    // The own row plus one other makes no room. A single row, or three and more, go on to
    // createRoom().
    if (rows.size() == 2) {
        const INVITEDITEMSTRUCT* other = rows[1];
        if (other && other->item) {
            std::string uid;
            if (other->type == INVITEDITEMSTRUCT::Friend)
                uid = static_cast<FRIENDITEMSTRUCT*>(other->item)->info->uid;
            else
                uid = std::to_string(invitedUid(*other));
            if (ContactsWindows* windows = contactsWindows())
                windows->openSingleChat(uid, 0);
            else
                SimpleChatWnd::open(uid, 0);
        }
        close();
        return;
    }
    // On a refusal the window stays open with its rows, so OK can be pressed again.
    if (!createRoom()) {
        messageBox("提示", "当前网络不可用，请检查你的网络设置!", 0);
        return;
    }
    close();
}

bool RoomInviteWindow::createRoom()
{
    QList<INVITEDITEMSTRUCT*> rows;
    for (int i = 0; listInvited && i < listInvited->count(); ++i)
        rows.append(listInvited->item(i)->data(Qt::UserRole).value<INVITEDITEMSTRUCT*>());
    ChatEngine* engine = chatEngine();
    // The plan asks for an organisation's members through this callback, so planRoomCreation is
    // not handed the engine itself.
    const RoomCreationPlan plan = planRoomCreation(rows, [engine](unsigned orgid, std::list<CmsMemberInfoEx>& out) {
        return engine->GetOrgMembers(orgid, out, true);
    });
    RoomInfo room;
    // An orgid of 0 leaves roomorg and roomgrp as they are; otherwise both are written as decimal
    // text, the group being the organisation's root group.
    if (plan.orgid != 0) {
        CmsOrgInfo org;
        engine->GetOrgInfo(plan.orgid, org);
        room.roomorg = std::to_string(plan.orgid);
        room.roomgrp = std::to_string(org.root_grpid);
    }
    // Refused while offline: no room window for a room that was never made.
    if (!engine->CreateRoom(room, plan.friends, plan.members, plan.outside))
        return false;
    // Reached once the engine has accepted the room, so a refused attempt leaves createdRoom()
    // unchanged.
    created = room;
    // Through the main window's windows, which also put what the user
    // writes there into the session list.
    if (ContactsWindows* windows = contactsWindows())
        windows->openGroupChat(room);
    else
        GroupChatWnd::open(room);
    return true;
}

void RoomInviteWindow::on_btnCancel_clicked()
{
    close();
}

void RoomInviteWindow::slotRemoveInvited()
{}
