/*
 * Runs the friend tree, with its groups for new requests, starred friends and all friends, on a
 * real QTreeWidget over a demo engine. The rows carry pointers to records, and the helpers read
 * names and find rows through them. Changes come in three ways: by calling the tree's slots, by
 * handing it a roster event directly, or by emitting a signal on the event bridge and processing
 * events. The tests then compare the rows with the shared friend cache, the request window and the
 * calls kept by the recording fakes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/shell/widgets/PortraitButton.h"

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "engine/CMsgEvents.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/DelFriendConfirmWnd.h"
#include "ui/contacts/widgets/FriendCfmItemWidget.h"
#include "ui/contacts/widgets/FriendConfirmWnd.h"
#include "ui/contacts/widgets/RosterTreeUI.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

// Lists the names in row order, so that a comparison checks sorting as well as content. A record
// of type 1 is a friend and has its name in info; other rows are requests and have it in ask.
std::vector<std::string> names(QTreeWidgetItem* group)
{
    std::vector<std::string> out;
    for (int i = 0; i < group->childCount(); ++i) {
        auto* record = group->child(i)->data(0, Qt::UserRole).value<FRIENDITEMSTRUCT*>();
        out.push_back(record->type == 1 ? record->info->displayname : record->ask->fromname);
    }
    return out;
}

class RosterTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo.opened);
        createCurrentUser();
        currentUser->setNetState(0);
        currentUser->userInfo().uid = "1001";
        auto* layout = new QVBoxLayout(&host);
        tree = new QTreeWidget(&host);
        // attach is given only the host, so the tree must already be its child under this name.
        tree->setObjectName("treeFriend");
        tree->setHeaderHidden(true);
        layout->addWidget(tree);
        host.resize(280, 420);
        roster.attach(&host, true);
        roster.loadRoster();
    }

    void TearDown() override
    {
        // The runner captures locals of the test body that no longer exist, so it is removed
        // first.
        setModalRunner({});
        // Passing false fetches the request window only if one exists. Deleting null does nothing,
        // so tests that never opened it pass through here too.
        delete Singleton<FriendConfirmWnd>::getInstance(false);
        Singleton<OrgDataCache>::destroyInstance();
        destroyCurrentUser();
    }

    // Searches the direct children of one group and returns the first row with that name, or null.
    // A starred friend has a row in two groups, so the group decides which one is meant.
    QTreeWidgetItem* rowOf(QTreeWidgetItem* group, const std::string& name)
    {
        for (int i = 0; i < group->childCount(); ++i) {
            auto* record = group->child(i)->data(0, Qt::UserRole).value<FRIENDITEMSTRUCT*>();
            if ((record->type == 1 ? record->info->displayname : record->ask->fromname) == name)
                return group->child(i);
        }
        return nullptr;
    }

    // The point is in viewport coordinates. Qt gives no valid rectangle for a row inside a
    // collapsed group, so tests expand the request group before they point at its rows.
    QPoint pointOf(QTreeWidgetItem* item) { return tree->visualItemRect(item).center(); }

    // A left press on the row, then the tree's double-click signal.
    void doubleClick(QTreeWidgetItem* item)
    {
        // Settles pending layout first, so that the point matches where the row really is.
        QCoreApplication::processEvents();
        // The press is needed because the tree looks at the last button pressed when the
        // double-click signal comes; the signal alone would not open anything.
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, pointOf(item));
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, pointOf(item));
        emit tree->itemDoubleClicked(item, 0);
    }

    // Hands the tree one roster change without going through the bridge. Operation 1 adds a
    // friend, 2 removes one and 3 changes the data of one. The engine's own roster list is left as
    // it was.
    void rosterChange(int operation, RosterInfo info)
    {
        auto* event = makeEvent<CMsgRosterAddDelModify>();
        RosterChange change;
        change.roster = info;
        change.operation = operation;
        event->changes.push_back(change);
        roster.msgHandler_rosterModify(event);
    }

    // The order of these members matters: contacts and bridge point to the engine in demo, and
    // roster points to bridge. Destruction runs the other way, so the host and its tree go before
    // roster does.
    DemoEngine demo;
    RecordingContacts contacts{&demo.engine};
    FakeContactsWindows windows;
    IMEventHandler bridge{&demo.engine};
    RosterTreeUI roster{&bridge};
    QWidget host;
    QTreeWidget* tree = nullptr;
};

TEST_F(RosterTreeTest, RequestsStarredAndAllFriends)
{
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_FALSE(roster.requestGroup()->isExpanded());
    EXPECT_TRUE(roster.starGroup()->isExpanded() && roster.friendGroup()->isExpanded());
    EXPECT_EQ(names(roster.requestGroup()), (std::vector<std::string>{"刘备", "关羽"}));
    EXPECT_EQ(names(roster.friendGroup()).size(), 5u);
    EXPECT_EQ(names(roster.starGroup()), (std::vector<std::string>{"王芳", "张伟"}));
    auto* star = rowOf(roster.starGroup(), "张伟")->data(0, Qt::UserRole).value<FRIENDITEMSTRUCT*>();
    auto* all = rowOf(roster.friendGroup(), "张伟")->data(0, Qt::UserRole).value<FRIENDITEMSTRUCT*>();
    // Because the record is shared, a change to a friend's data shows in both rows without being
    // copied.
    EXPECT_EQ(star, all) << "both rows carry the one record";
}

TEST_F(RosterTreeTest, StarringInsertsByPinyinAndUnstarringRemovesOnlyTheStarRow)
{
    roster.setStar("2002", true);  // lina sorts before wangfang
    EXPECT_EQ(names(roster.starGroup()), (std::vector<std::string>{"李娜", "王芳", "张伟"}));
    roster.setStar("2005", true);  // yangfan between wangfang and zhangwei
    EXPECT_EQ(names(roster.starGroup()), (std::vector<std::string>{"李娜", "王芳", "杨帆", "张伟"}));
    roster.setStar("3002", true);  // chensiyuan first
    EXPECT_EQ(names(roster.starGroup())[0], "陈思远");
    // Five starred rows less 张伟 leave four; his row under all friends must stay.
    roster.setStar("2001", false);
    EXPECT_EQ(names(roster.starGroup()), (std::vector<std::string>{"陈思远", "李娜", "王芳", "杨帆"}));
    EXPECT_NE(rowOf(roster.friendGroup(), "张伟"), nullptr);
    // The engine reports state 2 for a starred friend.
    EXPECT_EQ(demo.engine.GetFriendState("2002"), 2) << "the star reached the engine";
    roster.setStar("9999", true);
    EXPECT_EQ(names(roster.starGroup()).size(), 4u) << "no record, no change";
}

TEST_F(RosterTreeTest, RosterChangesAddRenameAndRemoveRows)
{
    // The accepted request's sender becomes a friend: the request row goes.
    RosterInfo liu = demoFriend("2101", "刘备", "liubei", "lb");
    // The new friend's uid 2101 is also the sender of a pending request, and that match is what
    // removes the request row.
    rosterChange(1, liu);
    EXPECT_EQ(names(roster.requestGroup()), (std::vector<std::string>{"关羽"}));
    EXPECT_EQ(roster.requests().size(), 1u);
    EXPECT_NE(rowOf(roster.friendGroup(), "刘备"), nullptr);
    // The same addition a second time must not make a second row: five friends and one new one
    // stay six.
    rosterChange(1, liu);
    EXPECT_EQ(names(roster.friendGroup()).size(), 6u) << "already listed";

    RosterInfo renamed = demoFriend("2002", "李娜娜", "linana", "lnn");
    rosterChange(3, renamed);
    EXPECT_NE(rowOf(roster.friendGroup(), "李娜娜"), nullptr);

    // A starred friend removed from the other side: both rows go with the record.
    rosterChange(2, demoFriend("2001", "张伟", "zhangwei", "zw"));
    EXPECT_EQ(rowOf(roster.friendGroup(), "张伟"), nullptr);
    EXPECT_EQ(rowOf(roster.starGroup(), "张伟"), nullptr);
    // The cache must forget the record too, or later lookups would still find someone who has
    // left.
    EXPECT_EQ(Singleton<OrgDataCache>::getInstance(true)->friendItem(2001), nullptr);
    // Nothing is asserted after this. Drawing the tree once more would bring out a row that still
    // used the removed record.
    roster.refresh();
    host.show();
    QCoreApplication::processEvents();
}

// A friend who left is no longer found by the search nor offered in the
// room picker, which lists the cache's friends.
TEST_F(RosterTreeTest, AFriendWhoLeftIsNeitherFoundNorOffered)
{
    OrgDataCache* data = Singleton<OrgDataCache>::getInstance(true);
    ASSERT_GT(data->pinyinIndex().search("zhangwei"), 0);
    ASSERT_TRUE(data->pinyinIndex().friendSection().visible);

    rosterChange(2, demoFriend("2001", "张伟", "zhangwei", "zw"));
    // The section's visibility reflects the latest search, so the search has to be repeated after
    // the friend has left.
    data->pinyinIndex().search("zhangwei");
    EXPECT_FALSE(data->pinyinIndex().friendSection().visible);
    EXPECT_EQ(data->pinyinIndex().friends().size(), 4u);
    // Here roster is one entry of the list and hides the fixture's tree of the same name.
    for (const RosterInfo& roster : data->friendList())
        EXPECT_NE(roster.uid, "2001");
    EXPECT_EQ(data->friendList().size(), 4u);
}

// Someone without friends yet accepts a request: the new friend's row comes
// and the request's row goes, as it does for someone with friends.
TEST_F(RosterTreeTest, TheFirstFriendsAcceptedRequestLeavesNewFriends)
{
    demo.engine.Caches().SetRosterList({});
    // The fixture has already filled the cache with five friends. Dropping it makes the next use
    // build a new one from the emptied roster list.
    Singleton<OrgDataCache>::destroyInstance();
    QWidget alone;
    auto* layout = new QVBoxLayout(&alone);
    auto* lonelyTree = new QTreeWidget(&alone);
    lonelyTree->setObjectName("treeFriend");
    layout->addWidget(lonelyTree);
    // Declared after its host, so it is destroyed before it.
    RosterTreeUI lonely{&bridge};
    lonely.attach(&alone, true);
    lonely.loadRoster();
    ASSERT_EQ(names(lonely.friendGroup()).size(), 0u);
    ASSERT_EQ(names(lonely.requestGroup()), (std::vector<std::string>{"刘备", "关羽"}));

    RosterInfo liu = demoFriend("2101", "刘备", "liubei", "lb");
    // The engine's list already holds the friend when the event arrives. The handler must still
    // remove the request row, and must list him once, not twice.
    demo.engine.Caches().SetRosterList({liu});
    auto* event = makeEvent<CMsgRosterAddDelModify>();
    event->changes.push_back(RosterChange{liu, 1, 0});
    lonely.msgHandler_rosterModify(event);
    EXPECT_EQ(names(lonely.requestGroup()), (std::vector<std::string>{"关羽"}));
    EXPECT_EQ(lonely.requests().size(), 1u);
    EXPECT_EQ(names(lonely.friendGroup()), (std::vector<std::string>{"刘备"}));
}

// A friend's new signature reaches the row that shows it; one of somebody
// who is no friend changes nothing.
TEST_F(RosterTreeTest, ANewSignatureOfAFriendShowsInTheRow)
{
    for (const char* uid : {"2002", "2999"}) {
        auto* update = makeEvent<CMsgRosterUpdateSignature>();
        update->jid = std::string(uid) + "@lumo.im";
        update->uid = uid;
        update->signature = "今天签了大单";
        // Goes through the bridge, so this also covers the connection between its signal and the
        // tree.
        emit bridge.rosterUpdateSignature(EventHold(update));
    }
    QCoreApplication::processEvents();
    FRIENDITEMSTRUCT* record = Singleton<OrgDataCache>::getInstance(true)->friendItem(2002);
    ASSERT_TRUE(record && record->info);
    // The new signature is kept in the record's remark.
    EXPECT_EQ(record->info->remark, "今天签了大单");
    // The update for 2999 must not create a record for a stranger.
    EXPECT_EQ(Singleton<OrgDataCache>::getInstance(true)->friendItem(2999), nullptr);
}

TEST_F(RosterTreeTest, ANewRequestArrivesAsARowAndASignal)
{
    QSignalSpy added(&roster, &RosterTreeUI::addNewFriend);
    auto* request = makeEvent<CMsgSubscribe>();
    request->fromjid = "2103@lumo.im";
    request->fromuid = "2103";
    request->nick = "张飞";
    request->greeting = "你好";
    emit bridge.subscribe(EventHold(request));
    QCoreApplication::processEvents();
    // A new request is added at the end, after the two the tree started with.
    EXPECT_EQ(names(roster.requestGroup()).back(), "张飞");
    ASSERT_EQ(added.count(), 1);
    // The first argument of the only emission is the request; its greeting arrives as fromecho.
    EXPECT_EQ(added.at(0).at(0).value<SubAskData>().fromecho, "你好");
}

TEST_F(RosterTreeTest, MenusFollowTheRowAndTheConnection)
{
    roster.requestGroup()->setExpanded(true);
    // Turns a menu into comparable text: separators are skipped and disabled actions get "(off)"
    // added. The menu must not be null.
    auto texts = [](QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : "(off)"));
        return out;
    };
    EXPECT_EQ(roster.contextMenuFor(pointOf(roster.friendGroup())), nullptr) << "group rows have no menu";
    // 张伟 is starred, so his menu offers to take the star away, while the one for 李娜 below offers
    // to set it.
    EXPECT_EQ(texts(roster.contextMenuFor(pointOf(rowOf(roster.friendGroup(), "张伟")))),
              (std::vector<std::string>{"发送消息", "查看资料", "取消星标", "删除好友"}));
    // Offline, actions that need the server stay in the menu but are disabled; viewing the profile
    // still works.
    currentUser->setNetState(2);
    EXPECT_EQ(texts(roster.contextMenuFor(pointOf(rowOf(roster.friendGroup(), "李娜")))),
              (std::vector<std::string>{"发送消息(off)", "查看资料", "设置星标(off)", "删除好友(off)"}));
    EXPECT_EQ(texts(roster.contextMenuFor(pointOf(rowOf(roster.requestGroup(), "刘备")))),
              (std::vector<std::string>{"同意加为好友(off)", "忽略(off)"}));
    // Making the user the same person as the row 杨帆 leaves a single entry, the own profile, which
    // is enabled even while offline.
    currentUser->userInfo().uid = "2005";
    EXPECT_EQ(texts(roster.contextMenuFor(pointOf(rowOf(roster.friendGroup(), "杨帆")))),
              (std::vector<std::string>{"个人资料"}));
}

TEST_F(RosterTreeTest, OnlyLeftClicksToggleGroupsAndOpenChats)
{
    QTreeWidgetItem* friends = roster.friendGroup();
    host.show();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, pointOf(friends));
    EXPECT_TRUE(friends->isExpanded());
    // The right button is held while the double-click signal is sent, so the last press the tree
    // saw was not a left one.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, pointOf(rowOf(friends, "李娜")));
    emit tree->itemDoubleClicked(rowOf(friends, "李娜"), 0);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, pointOf(rowOf(friends, "李娜")));
    EXPECT_TRUE(windows.calls.empty()) << "a double click counts after a left press only";
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pointOf(friends));
    EXPECT_FALSE(friends->isExpanded());
    // The second left click opens the group again; the row must be visible for the double click
    // that follows.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pointOf(friends));
    doubleClick(rowOf(friends, "李娜"));
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"single 2002 0"}));
}

TEST_F(RosterTreeTest, AnswersInTheTreeShowInTheRequestWindow)
{
    roster.requestGroup()->setExpanded(true);
    host.show();
    // The request group was expanded above, since a row in a collapsed group has no place to
    // click.
    doubleClick(rowOf(roster.requestGroup(), "关羽"));
    FriendConfirmWnd* window = Singleton<FriendConfirmWnd>::getInstance(false);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->requestList()->count(), 2);
    doubleClick(rowOf(roster.requestGroup(), "关羽"));
    EXPECT_EQ(Singleton<FriendConfirmWnd>::getInstance(false), window) << "the same window comes forward";

    // Window rows are reached by index and follow the tree's order: 0 is 刘备 and 1 is 关羽.
    auto rowWidget = [&](int i) {
        return static_cast<FriendCfmItemWidget*>(window->requestList()->itemWidget(window->requestList()->item(i)));
    };
    // The slots take no row and act on the tree's current item, so it has to be set before each
    // call.
    tree->setCurrentItem(rowOf(roster.requestGroup(), "刘备"));
    roster.slotAgreeFriend();
    EXPECT_EQ(rowWidget(0)->resultLabel()->text(), QStringLiteral("已同意"));
    EXPECT_NE(rowOf(roster.requestGroup(), "刘备"), nullptr) << "the row waits for the roster change";
    tree->setCurrentItem(rowOf(roster.requestGroup(), "关羽"));
    roster.slotIgnoreFriend();
    EXPECT_EQ(rowWidget(1)->resultLabel()->text(), QStringLiteral("已忽略"));
    // Ignoring removes the row at once, unlike agreeing, because no roster change will follow it.
    EXPECT_EQ(rowOf(roster.requestGroup(), "关羽"), nullptr);

    // And the other way: an answer in the window reaches the tree (once).
    roster.slotRejectCfm(QStringLiteral("2101"));
    EXPECT_EQ(rowOf(roster.requestGroup(), "刘备"), nullptr);
    // Ignoring in the tree and rejecting by uid both reach the contacts interface as a reject with
    // the full address, once each and in this order.
    EXPECT_EQ(contacts.calls,
              (std::vector<std::string>{"agree 2101@lumo.im", "reject 2102@lumo.im", "reject 2101@lumo.im"}));
}

TEST_F(RosterTreeTest, DeletingAsksFirstAndRemovesTheRowUnderAllFriends)
{
    QTreeWidgetItem* li = rowOf(roster.friendGroup(), "李娜");
    tree->setCurrentItem(li);
    int answer = 0;
    QString shownName;
    // Stands in for the blocking dialog. It reads answer by reference, so one runner plays both
    // parts: 0 cancels, 1 confirms.
    setModalRunner([&](BaseWindow* dialog) {
        auto* confirm = dynamic_cast<DelFriendConfirmWnd*>(dialog);
        // ASSERT macros return without a value and cannot be used in a lambda that returns int,
        // hence an expectation followed by a plain check.
        EXPECT_NE(confirm, nullptr);
        if (confirm) {
            shownName = confirm->findChild<QLabel*>("labelName")->text();
            EXPECT_EQ(confirm->portrait()->size(), QSize(50, 50));
        }
        return answer;
    });
    roster.slotDelFriend();
    EXPECT_NE(rowOf(roster.friendGroup(), "李娜"), nullptr) << "Cancel keeps the friend";
    answer = 1;
    // The cancelled call left the row in place and current, so the slot can run again without
    // selecting it anew.
    roster.slotDelFriend();
    // The row goes right after the confirmation, without waiting for a roster change.
    EXPECT_EQ(rowOf(roster.friendGroup(), "李娜"), nullptr);
    EXPECT_EQ(shownName, QStringLiteral("李娜"));
    // One entry for two calls of the slot: the cancelled one sent nothing.
    EXPECT_EQ(contacts.calls, (std::vector<std::string>{"delfriend 2002"}));
}

TEST_F(RosterTreeTest, Screenshot)
{
    // The group starts collapsed; expanding it brings the request rows into the picture.
    roster.requestGroup()->setExpanded(true);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(&host, "contacts_friend_tree"));
}

}  // namespace
