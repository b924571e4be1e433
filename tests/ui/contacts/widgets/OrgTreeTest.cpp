/*
 * Tests the organisation tree against a demo engine: filling rows on demand, pinning, leaving,
 * group chats, context menus and loading in slices. SetUp creates the current user, attaches
 * OrgTreeUI to a host widget holding the tree, and loads the top rows; deeper rows appear only
 * once their parent is opened. Each row carries a pointer to a record owned elsewhere, and the
 * helpers turn these into names so that orders can be compared as plain strings. Effects outside
 * the tree are read from the calls recorded by the contacts and window doubles, and from the
 * engine itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "engine/CMsgEvents.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/shell/logic/CurrentUser.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

// Reads the record pointer kept in column 0 and casts it by its type: 0 is an organisation, 1 a
// group, and the rest are taken as members. The row must carry a live record, as the pointer is
// not checked.
std::string nameOf(QTreeWidgetItem* item)
{
    auto* record = item->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
    switch (record->type) {
    case 0:
        return static_cast<ORGNODESTRUCT*>(record)->org->name;
    case 1:
        return static_cast<GRPNODESTRUCT*>(record)->group->name;
    default:
        return static_cast<MEMBNODESTRUCT*>(record)->member->name;
    }
}

// Lists only the direct children present now. A row that was not opened yet gives an empty list
// even if the engine has members for it.
std::vector<std::string> children(QTreeWidgetItem* item)
{
    std::vector<std::string> out;
    for (int i = 0; i < item->childCount(); ++i)
        out.push_back(nameOf(item->child(i)));
    return out;
}

class OrgTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo.opened);
        createCurrentUser();
        currentUser->setNetState(0);
        // The signed-in user's own id. It comes back in the recorded "quit 2 1001" and "own 1001"
        // calls, and it makes 林晓 the user's own row.
        currentUser->userInfo().uid = "1001";
        auto* layout = new QVBoxLayout(&host);
        tree = new QTreeWidget(&host);
        // attach() is given only the host, so the tree is found by this name, which must be set
        // before attaching.
        tree->setObjectName("treeOrg");
        tree->setHeaderHidden(true);
        layout->addWidget(tree);
        host.resize(280, 460);
        orgs.attach(&host, true);
        orgs.loadOrgs();
        host.show();
    }

    void TearDown() override
    {
        // The answerer is set through a free function and would outlive the test, so it is cleared
        // here.
        setQuestionAnswerer({});
        Singleton<OrgDataCache>::destroyInstance();
        destroyCurrentUser();
    }

    // Gives the first top row with this name, or null. Tests also use the null to show that a row
    // is gone.
    QTreeWidgetItem* top(const std::string& name)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (nameOf(tree->topLevelItem(i)) == name)
                return tree->topLevelItem(i);
        return nullptr;
    }

    QTreeWidgetItem* child(QTreeWidgetItem* parent, const std::string& name)
    {
        for (int i = 0; i < parent->childCount(); ++i)
            if (nameOf(parent->child(i)) == name)
                return parent->child(i);
        return nullptr;
    }

    std::vector<std::string> topOrder()
    {
        std::vector<std::string> out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out.push_back(nameOf(tree->topLevelItem(i)));
        return out;
    }

    // Item views take mouse events on their viewport, and visualItemRect() is in viewport
    // coordinates. The row must be on view with its parents expanded, or there is no rectangle to
    // aim at.
    void click(QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(tree->viewport(), button, {}, tree->visualItemRect(item).center());
    }

    DemoEngine demo;
    RecordingContacts contacts{&demo.engine};
    FakeContactsWindows windows;
    // Members are destroyed in reverse order: host with its tree first, then orgs, then the
    // doubles and the engine.
    OrgTreeUI orgs;
    QWidget host;
    QTreeWidget* tree = nullptr;
};

TEST_F(OrgTreeTest, ChildrenAreFilledOnceWhenARowFirstOpens)
{
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    QTreeWidgetItem* demoOrg = top("示例科技");
    ASSERT_NE(demoOrg, nullptr);
    EXPECT_EQ(demoOrg->childCount(), 0);
    click(demoOrg, Qt::RightButton);
    click(demoOrg, Qt::MiddleButton);
    EXPECT_EQ(demoOrg->childCount(), 0) << "only the left button opens";
    click(demoOrg);
    EXPECT_TRUE(demoOrg->isExpanded());
    const std::vector<std::string> first = children(demoOrg);
    EXPECT_EQ(first.size(), 4u) << "two groups, then two members";
    // Levels count from the top rows, so a direct child of an organisation has level 1.
    EXPECT_EQ(demoOrg->child(0)->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>()->level, 1);
    click(demoOrg);
    EXPECT_FALSE(demoOrg->isExpanded());
    // The third left click opens the row again. Children filled a second time would make eight
    // rows instead of the same four.
    click(demoOrg);
    EXPECT_EQ(children(demoOrg), first) << "no duplicates";
    QTreeWidgetItem* research = child(demoOrg, "研发部");
    click(research);
    // A subgroup comes before the members here too, as it does under the organisation.
    EXPECT_EQ(children(research), (std::vector<std::string>{"客户端组", "陈思远", "赵敏"}));
}

TEST_F(OrgTreeTest, UnpinningPutsTheOrganisationBackByPinyin)
{
    // B pinned on top of A and C: unpinning B gives A, B, C.
    QTreeWidgetItem* b = top("北辰物流");
    tree->setCurrentItem(b);
    orgs.slotTopOrg();
    ASSERT_EQ(topOrder()[0], "北辰物流");
    QTreeWidgetItem* a = top("安达科技");
    // Moves 安达科技 to index 1 by hand, so the order is B, A, C whatever the pinning left behind.
    // Unpinning B then has to carry it down past A but not past C. The taken item belongs to the
    // caller until it is inserted again.
    tree->takeTopLevelItem(tree->indexOfTopLevelItem(a));
    tree->insertTopLevelItem(1, a);
    ASSERT_EQ(topOrder(), (std::vector<std::string>{"北辰物流", "安达科技", "示例科技"}));
    tree->setCurrentItem(b);
    orgs.slotTopOrg();
    EXPECT_EQ(topOrder(), (std::vector<std::string>{"安达科技", "北辰物流", "示例科技"}));
    std::list<CmsOrgInfo> engineOrgs;
    demo.engine.GetOrgList(engineOrgs);
    for (const CmsOrgInfo& org : engineOrgs)
        EXPECT_EQ(org.ntop, 0) << org.name << ": the pin went to the engine and back";
}

TEST_F(OrgTreeTest, APinnedGroupStaysAboveTheMembers)
{
    QTreeWidgetItem* demoOrg = top("示例科技");
    click(demoOrg);
    const std::vector<std::string> members{"林晓", "王建国"};
    // Toggles the pin of one group and returns the two group rows. On the way it checks that the
    // rows from index 2 on are still the two members in their old order.
    auto pin = [&](const std::string& name) {
        tree->setCurrentItem(child(demoOrg, name));
        orgs.slotTopGroup();
        std::vector<std::string> rest = children(demoOrg);
        EXPECT_EQ(std::vector<std::string>(rest.begin() + 2, rest.end()), members) << name;
        return std::vector<std::string>(rest.begin(), rest.begin() + 2);
    };
    EXPECT_EQ(pin("市场部"), (std::vector<std::string>{"市场部", "研发部"}));
    EXPECT_EQ(pin("市场部"), (std::vector<std::string>{"市场部", "研发部"})) << "shichangbu < yanfabu";
    // 研发部 rises from second to first when pinned. The next call unpins it: it drops below 市场部 to
    // index 1 and must not slip in among the members at 2 and 3.
    EXPECT_EQ(pin("研发部"), (std::vector<std::string>{"研发部", "市场部"}));
    EXPECT_EQ(pin("研发部"), (std::vector<std::string>{"市场部", "研发部"})) << "unpinned, stops before the members";
}

TEST_F(OrgTreeTest, LeavingAnOrganisationAsksFirst)
{
    QTreeWidgetItem* b = top("北辰物流");
    tree->setCurrentItem(b);
    setQuestionAnswerer([](const QString& title, const QString& text) {
        EXPECT_EQ(title, QStringLiteral("提示"));
        EXPECT_EQ(text, QStringLiteral("您确定要退出该组织吗？"));
        // Answer 2 keeps the organisation and answer 1, set below, leaves it.
        return 2;
    });
    orgs.slotExitOrg();
    EXPECT_NE(top("北辰物流"), nullptr);
    setQuestionAnswerer([](const QString&, const QString&) { return 1; });
    orgs.slotExitOrg();
    EXPECT_EQ(top("北辰物流"), nullptr);
    // One call for two attempts: the declined one sent nothing. After this, b must not be used, as
    // its row has left the tree.
    EXPECT_EQ(contacts.calls, (std::vector<std::string>{"quit 2 1001"}));

    // The state is changed before the menu is asked for. In state 2 leaving and group chat are
    // greyed out, while viewing the details still works.
    currentUser->setNetState(2);
    QMenu* menu = orgs.contextMenuFor(tree->visualItemRect(top("示例科技")).center());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("退出组织") || action->text() == QStringLiteral("发起群聊")) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
        if (action->text() == QStringLiteral("查看组织资料")) {
            EXPECT_TRUE(action->isEnabled());
        }
        if (action->text() == QStringLiteral("发布公告")) {
            EXPECT_FALSE(action->isVisible()) << "not an administrator";
        }
    }
}

TEST_F(OrgTreeTest, ARoomChatWithAGroupNamesItsMembers)
{
    QTreeWidgetItem* demoOrg = top("示例科技");
    click(demoOrg);
    tree->setCurrentItem(child(demoOrg, "研发部"));
    orgs.slotGroupChat();
    ASSERT_EQ(contacts.calls.size(), 1u);
    // rfind with position 0 tests for a prefix: the call must start with organisation 1, group 11
    // and the user's own id.
    EXPECT_EQ(contacts.calls[0].rfind("room 1/11 own 1001 members", 0), 0u) << contacts.calls[0];
    // The leading space keeps an id from matching the tail of a longer number, such as 3002 inside
    // 13002. Three ids are expected although the group has two member rows of its own.
    for (const char* uid : {" 3002", " 3003", " 3004"})
        EXPECT_NE(contacts.calls[0].find(uid), std::string::npos) << uid;
    EXPECT_EQ(contacts.calls[0].find(" 3001"), std::string::npos) << "not in the group";
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"group r1"}));
}

TEST_F(OrgTreeTest, MemberRowsOpenChatsCardsAndFriendRequests)
{
    QTreeWidgetItem* demoOrg = top("示例科技");
    click(demoOrg);
    click(child(demoOrg, "研发部"));
    QTreeWidgetItem* chen = child(child(demoOrg, "研发部"), "陈思远");
    QTreeWidgetItem* zhao = child(child(demoOrg, "研发部"), "赵敏");
    QTreeWidgetItem* own = child(demoOrg, "林晓");
    // Collects the texts a user would see, in menu order, leaving out separators and hidden
    // actions. Greyed-out actions are still included.
    auto visibleTexts = [](QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                out.push_back(a->text().toStdString());
        return out;
    };
    EXPECT_EQ(visibleTexts(orgs.contextMenuFor(tree->visualItemRect(own).center())),
              (std::vector<std::string>{"查看资料"}));
    EXPECT_EQ(visibleTexts(orgs.contextMenuFor(tree->visualItemRect(chen).center())),
              (std::vector<std::string>{"发送消息", "查看资料"}))
        << "already a friend";
    EXPECT_EQ(visibleTexts(orgs.contextMenuFor(tree->visualItemRect(zhao).center())),
              (std::vector<std::string>{"发送消息", "查看资料", "加为好友"}));
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(zhao).center());
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(zhao).center());
    // The signal is emitted by hand, after a real press and release have made the row current.
    emit tree->itemDoubleClicked(zhao, 0);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"single 3003 1"}));
}

TEST_F(OrgTreeTest, TheChangeNoticeLoadsOnlyAnEmptyTree)
{
    auto* change = makeEvent<CMsgOrgChange>();
    orgs.msgHandler_orgChanged(change);
    // SetUp has filled the tree, so loading again on the notice would show up as more than three
    // rows.
    EXPECT_EQ(tree->topLevelItemCount(), 3) << "filled already";
}

TEST_F(OrgTreeTest, Screenshot)
{
    QTreeWidgetItem* demoOrg = top("示例科技");
    click(demoOrg);
    click(child(demoOrg, "研发部"));
    click(child(demoOrg, "市场部"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveGrab(&host, "contacts_org_tree"));
}

}  // namespace

namespace {

// Runs the event loop until the condition holds or 30 seconds have passed. The condition is asked
// once more at the end, so a change made by the last round of events still counts.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The rows under every row, opened one by one, from the top.
std::vector<std::string> openedRows(OrgTreeUI& orgs, QTreeWidget* tree)
{
    std::vector<std::string> out;
    std::vector<QTreeWidgetItem*> pending;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        pending.push_back(tree->topLevelItem(i));
    // Walks depth first with a stack. Rows are pushed from last to first, so the topmost is popped
    // next and the names come out in display order: A, all rows below A, then B. openRow() must
    // run before the children are counted, because it fills them.
    while (!pending.empty()) {
        QTreeWidgetItem* item = pending.back();
        pending.pop_back();
        out.push_back(nameOf(item));
        orgs.openRow(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.push_back(item->child(i));
    }
    return out;
}

TEST_F(OrgTreeTest, LoadedInSlicesTheTreeShowsTheSameRows)
{
    // Names are copied as strings, so they remain valid after the cache they came from is
    // destroyed.
    const std::vector<std::string> whole = openedRows(orgs, tree);
    ASSERT_GT(whole.size(), 10u);
    std::vector<std::string> tops;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tops.push_back(nameOf(tree->topLevelItem(i)));

    // A new sign-in's cache and tree, loaded in slices: opened at once (a row
    // opened before the load is through finishes it), and opened once the
    // slices are through.
    // Its rows point into the cache that goes.
    tree->clear();
    for (bool waitForSlices : {false, true}) {
        SCOPED_TRACE(waitForSlices);
        // The first round drops the fixture's cache and the second the one left by the first. By
        // then the earlier host and its tree are already gone.
        Singleton<OrgDataCache>::destroyInstance();
        QWidget otherHost;
        auto* layout = new QVBoxLayout(&otherHost);
        auto* other = new QTreeWidget(&otherHost);
        other->setObjectName("treeOrg");
        layout->addWidget(other);
        OrgTreeUI sliced;
        sliced.attach(&otherHost, true);
        sliced.loadOrgsInSlices();
        std::vector<std::string> otherTops;
        for (int i = 0; i < other->topLevelItemCount(); ++i)
            otherTops.push_back(nameOf(other->topLevelItem(i)));
        // No events have been processed since the load began, so these rows must exist when
        // loadOrgsInSlices() returns.
        EXPECT_EQ(otherTops, tops) << "the organisation rows at once";
        if (waitForSlices) {
            // Shows that the load really is unfinished, as otherwise the wait below would prove
            // nothing.
            EXPECT_TRUE(Singleton<OrgDataCache>::getInstance(true)->loading());
            ASSERT_TRUE(waitFor([&] { return !Singleton<OrgDataCache>::getInstance(true)->loading(); }));
        }
        // In the first round this starts without waiting, so opening the rows has to complete the
        // load itself.
        EXPECT_EQ(openedRows(sliced, other), whole);
        EXPECT_FALSE(Singleton<OrgDataCache>::getInstance(true)->loading());
    }
}

}  // namespace
