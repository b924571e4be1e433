/*
 * Runs the friend tree with its three groups: new requests, starred friends and all friends. Each
 * row carries a pointer to a FRIENDITEMSTRUCT whose type is 0 for a group, 1 for a friend and 2
 * for a request; friend records come from OrgDataCache, while group and request records are held
 * in ownRecords. attach() finds the tree and creates the groups, so it has to run before
 * loadRoster() for rows to appear. After that, user actions go through the slots to the engine,
 * and bridge events come in through the msgHandler methods, which change the records and rows and
 * then release the event.
 */
#include "ui/contacts/widgets/RosterTreeUI.h"

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>

#include "chatcore/Jid.h"
#include "engine/CMsgEvents.h"
#include "ui/contacts/logic/ContactsEngine.h"
#include "ui/contacts/logic/ContactsWindows.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/logic/RosterChanges.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/DelFriendConfirmWnd.h"
#include "ui/contacts/widgets/FriendConfirmWnd.h"
#include "ui/contacts/widgets/FriendInfoWidget.h"
#include "ui/contacts/widgets/FriendItemDelegate.h"
#include "ui/contacts/widgets/PersonalInfoWidget.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/Menu.h"

namespace {

// Set by attach() in full mode and cleared by that tree's destructor, so mainTree() does not
// return a destroyed object.
RosterTreeUI* attachedMainTree = nullptr;

// Gives null for a null item and for a row without a record, so callers can pass itemAt() or
// currentItem() straight in.
FRIENDITEMSTRUCT* recordOf(QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).value<FRIENDITEMSTRUCT*>() : nullptr;
}

OrgDataCache* cache()
{
    return Singleton<OrgDataCache>::getInstance(true);
}

bool connected()
{
    return currentUser && currentUser->netState() == 0;
}

}  // namespace

RosterTreeUI::RosterTreeUI(IMEventHandler* bridge) : QObject(nullptr)
{
    registerContactRecords();
    // Queued signals copy their arguments through Qt's type registry, which goes by name.
    // std::string is registered under both spellings so that either one in a signature resolves.
    qRegisterMetaType<SubAskData>("SubAskData");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::string>("string");
    if (!bridge)
        bridge = Singleton<IMEventHandler>::getInstance(true);
    heardBridge.listenTo(bridge);
    // Queued, so the handlers run from this object's event loop and not inside the emitter's call.
    // The event has to outlive the emit, and each handler releases it when done.
    connect(bridge, &IMEventHandler::subscribe, this, &RosterTreeUI::msgHandler_subscribe, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::subscribed, this, &RosterTreeUI::msgHandler_subscribed, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::rosterUpdateAvatar, this, &RosterTreeUI::msgHandler_rosterUpdateAvatar,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::rosterUpdateSignature, this, &RosterTreeUI::msgHandler_rosterUpdateSignature,
            Qt::QueuedConnection);
    buildMenus();
}

RosterTreeUI::~RosterTreeUI()
{
    if (attachedMainTree == this)
        attachedMainTree = nullptr;
    // The menus are created without a parent, so nothing else deletes them.
    delete selfMenu;
    delete friendMenu;
    delete requestMenu;
}

RosterTreeUI* RosterTreeUI::mainTree()
{
    return attachedMainTree;
}

void RosterTreeUI::buildMenus()
{
    // The menus are built once and reused. The actions kept in members are the ones
    // contextMenuFor() adjusts before each showing.
    selfMenu = new Menu(nullptr);
    selfMenu->addAction(tr("个人资料"), this, SLOT(slotSelfProfile()));

    friendMenu = new Menu(nullptr);
    chatAction = friendMenu->addAction(tr("发送消息"), this, SLOT(slotSingleChat()));
    friendMenu->addSeparator();
    friendMenu->addAction(tr("查看资料"), this, SLOT(slotShowProfile()));
    friendMenu->addSeparator();
    starAction = friendMenu->addAction(tr("设置星标"), this, SLOT(slotMarkStar()));
    deleteAction = friendMenu->addAction(tr("删除好友"), this, SLOT(slotDelFriend()));

    requestMenu = new Menu(nullptr);
    agreeAction = requestMenu->addAction(tr("同意加为好友"), this, SLOT(slotAgreeFriend()));
    ignoreAction = requestMenu->addAction(tr("忽略"), this, SLOT(slotIgnoreFriend()));
}

// A null parent or one without a "treeFriend" child leaves the tree and the groups null, and the
// other methods then skip their row work. Without full, the tree can fold its groups but has no
// context menu, no double click and no claim to be the main tree.
void RosterTreeUI::attach(QWidget* parent, bool full)
{
    tree = parent ? parent->findChild<QTreeWidget*>("treeFriend") : nullptr;
    if (!tree)
        return;
    tree->setItemDelegate(new FriendItemDelegate);
    // The view does not own its delegate: the list does.
    tree->itemDelegate()->setParent(tree);
    connect(tree, &QTreeWidget::itemClicked, this, &RosterTreeUI::slotItemClicked);
    // A face drawn before its picture was read is drawn again once it is.
    connect(Singleton<AvatarCache>::getInstance(true), &AvatarCache::avatarLoaded, tree->viewport(),
            QOverload<>::of(&QWidget::update));
    connect(tree, &QTreeWidget::itemPressed, this, &RosterTreeUI::slotItemPressed);
    if (full) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QTreeWidget::itemDoubleClicked, this, &RosterTreeUI::slotItemDoubleClicked);
        connect(tree, &QTreeWidget::customContextMenuRequested, this, &RosterTreeUI::slotContextMenu);
        attachedMainTree = this;
    }
    // Each group is appended to the tree, so the order of these calls is the order on screen.
    // Expanding works only for rows already in a tree, hence after creation; the group of new
    // requests starts folded.
    newGroup = newGroupRow(QStringLiteral("新的好友"));
    starredGroup = newGroupRow(QStringLiteral("星标好友"));
    allGroup = newGroupRow(QStringLiteral("我的好友"));
    starredGroup->setExpanded(true);
    allGroup->setExpanded(true);
}

QTreeWidgetItem* RosterTreeUI::newGroupRow(const QString& title)
{
    auto record = std::make_unique<FRIENDITEMSTRUCT>();
    record->type = 0;
    record->title = title;
    auto* row = new QTreeWidgetItem(tree);
    // The row stores a bare pointer. Moving the unique_ptr into ownRecords leaves the record at
    // the same address, so the pointer stays good for as long as ownRecords keeps it.
    row->setData(0, Qt::UserRole, QVariant::fromValue(record.get()));
    row->setSizeHint(0, QSize(0, 26));
    ownRecords.push_back(std::move(record));
    return row;
}

// The record points at the caller's request and does not copy it, so the request has to be an
// element of asks, not a local. The caller adds the row to the group.
QTreeWidgetItem* RosterTreeUI::requestRow(SubAskData* ask)
{
    auto record = std::make_unique<FRIENDITEMSTRUCT>();
    record->type = 2;
    record->ask = ask;
    auto* row = new QTreeWidgetItem;
    row->setData(0, Qt::UserRole, QVariant::fromValue(record.get()));
    ownRecords.push_back(std::move(record));
    return row;
}

// The row borrows the record. A starred friend has two rows, one in each group, sharing one
// record, so a changed star or signature shows in both.
QTreeWidgetItem* RosterTreeUI::friendRow(FRIENDITEMSTRUCT* record)
{
    auto* row = new QTreeWidgetItem;
    row->setData(0, Qt::UserRole, QVariant::fromValue(record));
    return row;
}

void RosterTreeUI::loadRoster()
{
    std::list<SubAskData> pending;
    contactsEngine()->GetSubAskList(pending);
    for (SubAskData& ask : pending) {
        asks.push_back(ask);
        // Takes the address of the copy in asks, because the pending list is gone when this method
        // returns. For the same reason asks must not move its elements as it grows.
        if (newGroup)
            newGroup->addChild(requestRow(&asks.back()));
    }
    fillFriends();
}

void RosterTreeUI::fillFriends()
{
    // The cache is loaded even when no tree is attached; only the rows are left out.
    cache()->loadFriends();
    if (!tree)
        return;
    for (RosterInfo& roster : cache()->friendList()) {
        auto* row = new QTreeWidgetItem;
        FRIENDITEMSTRUCT* record = cache()->addFriendItem(&roster, row);
        row->setData(0, Qt::UserRole, QVariant::fromValue(record));
        allGroup->addChild(row);
        if (roster.startag == 1)
            starredGroup->addChild(friendRow(record));
    }
}

void RosterTreeUI::refresh()
{
    // The rows are painted on the viewport, so an update of the tree widget itself would not
    // redraw them.
    if (tree)
        tree->viewport()->update();
}

void RosterTreeUI::setStar(const std::string& uid, bool star)
{
    // The cache is keyed by the numeric part of the uid; a uid without a friend record is ignored.
    if (FRIENDITEMSTRUCT* record = cache()->friendItem(static_cast<int>(chatcore::jid::uidNumber(uid))))
        markStar(record, star);
}

void RosterTreeUI::markStar(FRIENDITEMSTRUCT* record, bool star)
{
    if (!record || !record->info)
        return;
    // The flag is changed first, since the engine call and the menu text read it from the record.
    // The engine is told even when there are no groups to update.
    record->info->startag = star ? 1 : 0;
    contactsEngine()->SetFriendStar(record->info->jid, record->info->startag);
    if (!starredGroup)
        return;
    if (star) {
        addStarRow(record);
    } else {
        // Unstarring removes just the row in the starred group; the friend's row in the full list
        // stays.
        for (int i = 0; i < starredGroup->childCount(); ++i) {
            if (recordOf(starredGroup->child(i)) == record) {
                delete starredGroup->takeChild(i);
                break;
            }
        }
    }
}

void RosterTreeUI::addStarRow(FRIENDITEMSTRUCT* record)
{
    int index = 0;
    // Finds the first row with a greater key, so equal keys keep their order of arrival. With keys
    // b, d, d, m a new d goes in at index 3, and a new z, greater than all of them, at index 4,
    // the end.
    for (; index < starredGroup->childCount(); ++index) {
        FRIENDITEMSTRUCT* other = recordOf(starredGroup->child(index));
        if (other && other->info && other->info->zmpyq > record->info->zmpyq)
            break;
    }
    starredGroup->insertChild(index, friendRow(record));
}

// The menu slots act on the current row rather than on a remembered position. A press on a row
// makes it current in Qt's item views, so this is the row the menu was opened on.
FRIENDITEMSTRUCT* RosterTreeUI::currentRecord() const
{
    return tree ? recordOf(tree->currentItem()) : nullptr;
}

// The record must not be null; a missing info or user simply counts as not the own row.
bool RosterTreeUI::isOwnRow(const FRIENDITEMSTRUCT* record) const
{
    return record->type == 1 && record->info && currentUser && record->info->uid == currentUser->userInfo().uid;
}

void RosterTreeUI::removeRequest(const std::string& uid)
{
    int index = 0;
    for (auto it = asks.begin(); it != asks.end(); ++it, ++index) {
        if (it->fromuid != uid)
            continue;
        // Rows and requests run in the same order; the row goes first.
        if (newGroup) {
            for (int i = 0; i < newGroup->childCount(); ++i) {
                if (recordOf(newGroup->child(i))->ask == &*it) {
                    delete newGroup->takeChild(i);
                    break;
                }
            }
        }
        // The record outlives its row in ownRecords, so its pointer is cleared before the request
        // is erased and would leave it dangling.
        for (auto& record : ownRecords) {
            if (record->ask == &*it)
                record->ask = nullptr;
        }
        asks.erase(it);
        // Erasing invalidates the iterator, so the loop ends here, after the first request from
        // this uid.
        return;
    }
}

std::vector<const FRIENDITEMSTRUCT*> RosterTreeUI::friendRows() const
{
    std::vector<const FRIENDITEMSTRUCT*> rows;
    // Without a group the condition fails at once and the result is empty.
    for (int i = 0; allGroup && i < allGroup->childCount(); ++i)
        rows.push_back(recordOf(allGroup->child(i)));
    return rows;
}

void RosterTreeUI::insertFriend(int index, FRIENDITEMSTRUCT* record)
{
    if (!allGroup)
        return;
    QTreeWidgetItem* row = friendRow(record);
    // The record remembers its row in the full list, not the one addStarRow() may add. The info
    // must be set, as it is read below without a test.
    record->item = row;
    allGroup->insertChild(index, row);
    // The star came with the roster: only its row is new.
    if (record->info->startag == 1)
        addStarRow(record);
}

void RosterTreeUI::removeFriend(const FRIENDITEMSTRUCT* record)
{
    for (QTreeWidgetItem* group : {starredGroup, allGroup}) {
        if (!group)
            continue;
        // Runs backwards because taking a child moves the later ones up: after row 2 is removed,
        // the old row 3 becomes row 2, which a forward loop would skip. The record itself is not
        // deleted here.
        for (int i = group->childCount() - 1; i >= 0; --i) {
            if (recordOf(group->child(i)) == record)
                delete group->takeChild(i);
        }
    }
}

void RosterTreeUI::slotItemPressed(QTreeWidgetItem*, int)
{
    // The click signals do not say which button was used, and by the time of a click it is already
    // released. It is noted at the press for the click and double-click slots to test.
    pressed = QApplication::mouseButtons();
}

void RosterTreeUI::slotItemClicked(QTreeWidgetItem* item, int)
{
    if (pressed != Qt::LeftButton)
        return;
    FRIENDITEMSTRUCT* record = recordOf(item);
    if (record && record->type == 0)
        item->setExpanded(!item->isExpanded());
}

void RosterTreeUI::slotItemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (pressed != Qt::LeftButton)
        return;
    FRIENDITEMSTRUCT* record = recordOf(item);
    if (!record)
        return;
    if (record->type == 1 && record->info) {
        if (isOwnRow(record))
            PersonalInfoWidget::openCard();
        else if (ContactsWindows* windows = contactsWindows())
            windows->openSingleChat(record->info->uid, 0);
    } else if (record->type == 2 && record->ask) {
        // The window is a singleton that may already be open. The signals are connected only when
        // it is created here, since a second set of connections would run each slot twice.
        const bool existed = Singleton<FriendConfirmWnd>::getInstance(false) != nullptr;
        FriendConfirmWnd* window = Singleton<FriendConfirmWnd>::getInstance(true);
        if (!existed) {
            connect(this, &RosterTreeUI::newFriendStateChange, window, &FriendConfirmWnd::newFriendStateChange);
            connect(this, &RosterTreeUI::addNewFriend, window, &FriendConfirmWnd::slotAddNewFriend);
            connect(window, &FriendConfirmWnd::acceptCfm, this, &RosterTreeUI::slotAcceptCfm);
            connect(window, &FriendConfirmWnd::rejectCfm, this, &RosterTreeUI::slotRejectCfm);
        }
        window->scrollToRequest(record->ask->fromuid);
        window->showNormal();
        window->raise();
    }
}

// Gives null over empty space and over a group row, which means no menu. Texts and enabled states
// are set on each call, because the menus are shared by all rows and the connection may have
// changed since.
QMenu* RosterTreeUI::contextMenuFor(const QPoint& pos)
{
    if (!tree)
        return nullptr;
    FRIENDITEMSTRUCT* record = recordOf(tree->itemAt(pos));
    if (!record || record->type == 0)
        return nullptr;
    const bool online = connected();
    if (record->type == 2) {
        agreeAction->setEnabled(online);
        ignoreAction->setEnabled(online);
        return requestMenu;
    }
    if (isOwnRow(record))
        return selfMenu;
    chatAction->setEnabled(online);
    starAction->setText(record->info && record->info->startag == 1 ? tr("取消星标") : tr("设置星标"));
    starAction->setEnabled(online);
    deleteAction->setEnabled(online);
    return friendMenu;
}

void RosterTreeUI::slotContextMenu(const QPoint& pos)
{
    if (QMenu* menu = contextMenuFor(pos))
        menu->exec(tree->viewport()->mapToGlobal(pos));
}

void RosterTreeUI::slotSelfProfile()
{
    PersonalInfoWidget::openCard();
}

void RosterTreeUI::slotSingleChat()
{
    FRIENDITEMSTRUCT* record = currentRecord();
    if (record && record->type == 1 && record->info && contactsWindows())
        contactsWindows()->openSingleChat(record->info->uid, 0);
}

void RosterTreeUI::slotShowProfile()
{
    FRIENDITEMSTRUCT* record = currentRecord();
    if (record && record->type == 1 && record->info)
        FriendInfoWidget::open(record->info->uid);
}

void RosterTreeUI::slotMarkStar()
{
    FRIENDITEMSTRUCT* record = currentRecord();
    if (record && record->type == 1 && record->info)
        markStar(record, record->info->startag != 1);
}

void RosterTreeUI::slotDelFriend()
{
    FRIENDITEMSTRUCT* record = currentRecord();
    if (!record || record->type != 1 || !record->info)
        return;
    // Copied before the dialog, which runs an event loop of its own, so the engine call does not
    // depend on the record still being the same afterwards.
    const std::string uid = record->info->uid;
    QTreeWidgetItem* row = tree->currentItem();
    DelFriendConfirmWnd confirm(tree->window());
    confirm.setName(QString::fromStdString(record->info->displayname));
    confirm.setAvatar(uid);
    // A result of 1 means confirmed; anything else leaves the friend and the row alone.
    if (runModal(&confirm) != 1)
        return;
    contactsEngine()->DelFriend(uid);
    if (row->parent() == allGroup)
        delete allGroup->takeChild(allGroup->indexOfChild(row));
}

void RosterTreeUI::slotAgreeFriend()
{
    FRIENDITEMSTRUCT* record = currentRecord();
    if (!record || record->type != 2 || !record->ask)
        return;
    // The request row stays after agreeing; the confirm window is told through the signal, with
    // state 1 for agreed and 0 for ignored.
    contactsEngine()->AgreeFriend(record->ask->fromjid);
    emit newFriendStateChange(record->ask->fromuid, 1);
}

void RosterTreeUI::slotIgnoreFriend()
{
    FRIENDITEMSTRUCT* record = currentRecord();
    if (!record || record->type != 2 || !record->ask)
        return;
    // Request rows are added under newGroup alone, so the current row is looked up there. The uid
    // is kept for the signal, which goes out after the row is gone.
    const std::string uid = record->ask->fromuid;
    contactsEngine()->RejectFriend(record->ask->fromjid);
    QTreeWidgetItem* row = tree->currentItem();
    delete newGroup->takeChild(newGroup->indexOfChild(row));
    emit newFriendStateChange(uid, 0);
}

void RosterTreeUI::slotAcceptCfm(const QString& uid)
{
    contactsEngine()->AgreeFriend(uid.toStdString());
}

// Answers a rejection made in the confirm window, so no state change is sent back to it. The
// engine needs the jid while the window gives a uid, hence the search through the rows.
void RosterTreeUI::slotRejectCfm(const QString& uid)
{
    if (!newGroup)
        return;
    const std::string sender = uid.toStdString();
    for (int i = 0; i < newGroup->childCount(); ++i) {
        FRIENDITEMSTRUCT* record = recordOf(newGroup->child(i));
        if (record && record->ask && record->ask->fromuid == sender) {
            contactsEngine()->RejectFriend(record->ask->fromjid);
            delete newGroup->takeChild(i);
            return;
        }
    }
}

// Works from the requests rather than the rows, so it does its job without a tree as well. The
// engine is told first, because removeRequest() destroys the request the loop refers to, and the
// loop has to end right after it.
void RosterTreeUI::declineRequest(const std::string& uid)
{
    for (const SubAskData& ask : asks) {
        if (ask.fromuid == uid) {
            contactsEngine()->RejectFriend(ask.fromjid);
            removeRequest(uid);
            return;
        }
    }
}

void RosterTreeUI::msgHandler_rosterModify(CMsgBase* event)
{
    // The tree passes itself along so that the change code can update rows as well as the cache.
    // The changes belong to the event, which is why it is released last.
    applyRosterChanges(static_cast<CMsgRosterAddDelModify*>(event)->changes, *cache(), *this);
    event->Release();
}

void RosterTreeUI::msgHandler_subscribe(CMsgBase* event)
{
    auto* request = static_cast<CMsgSubscribe*>(event);
    SubAskData ask;
    ask.fromjid = request->fromjid;
    ask.tojid = request->tojid;
    ask.fromuid = request->fromuid;
    ask.fromname = request->nick;
    ask.fromecho = request->greeting;
    // The row points at the element in asks, while the signal carries the local copy and so does
    // not need the event after its release.
    asks.push_back(ask);
    if (newGroup)
        newGroup->addChild(requestRow(&asks.back()));
    event->Release();
    emit addNewFriend(ask);
}

// The accepting friend's row comes with the roster change that follows.
void RosterTreeUI::msgHandler_subscribed(CMsgBase* event)
{
    event->Release();
}

void RosterTreeUI::msgHandler_rosterUpdateAvatar(CMsgBase* event)
{
    auto* update = static_cast<CMsgRosterUpdateAvatar*>(event);
    // The new picture goes into the cache before the repaint, so the redrawn rows can pick it up.
    Singleton<AvatarCache>::getInstance(true)->setAvatar(static_cast<int>(chatcore::jid::uidNumber(update->uid)),
                                                         update->path);
    refresh();
    event->Release();
}

// A friend's new signature shows in the friend's row at once.
void RosterTreeUI::msgHandler_rosterUpdateSignature(CMsgBase* event)
{
    auto* update = static_cast<CMsgRosterUpdateSignature*>(event);
    FRIENDITEMSTRUCT* record = cache()->friendItem(static_cast<int>(chatcore::jid::uidNumber(update->uid)));
    if (record && record->info) {
        record->info->remark = update->signature;
        refresh();
    }
    // Outside the condition, so the event is released even when no friend matches the uid.
    event->Release();
}
