// The contacts views' room entries through the real engine adapter: three
// accounts, each with its own engine and message store, on a real Prosody
// with the project's room modules. The creator starts a room chat with an
// organisation group from the organisation tree, then renames and leaves it
// from the recent-session list; the other two members see each step.
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "../ContactsTestApp.h"
#include "../ContactsTestWorld.h"
#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "prosody/ProsodyServer.h"
#include "support/EngineFixture.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/widgets/ContactsDialogs.h"
#include "ui/contacts/widgets/OrgTreeUI.h"
#include "ui/contacts/widgets/SessionListUI.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/IMEventHandler.h"

using chatcore::XmppIMClient;
using lumo::testing::CmsTestServer;
using lumo::testing::ProsodyServer;
using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(contactsEnvironment());

using Account = lumo::testing::EngineAccount;

class RoomEntriesOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    RoomEntriesOverProsody() : EngineFixture({/*directory=*/true, /*files=*/false, /*eventLoop=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        const std::pair<const char*, const char*> people[] = {{"10001", "王五"}, {"10002", "张"}, {"10003", "安"}};
        for (const auto& person : people)
            ASSERT_NO_FATAL_FAILURE(addPerson(person.first, person.second));
        ASSERT_NO_FATAL_FAILURE(start());
        Prepare(a, "10001", "王五");
        Prepare(b, "10002", "张");
        Prepare(c, "10003", "安");

        // The creator's contacts: B a friend; the organisation 研发中心 with
        // A at its root and B and C in its group 客户端组.
        a.engine.Caches().SetRosterList({demoFriend("10002", "张", "zhang", "z")});
        a.engine.Caches().SetOrgList({demoOrg(7, 70, "研发中心", "yanfazhongxin")});
        a.engine.Caches().SetGroupList(
            {demoGroup(7, 70, 0, "研发中心", "yanfazhongxin"), demoGroup(7, 71, 70, "客户端组", "kehuduanzu")});
        a.engine.Caches().SetMemberList({demoMember(7, 70, 10001, "王五", "wangwu", "ww"),
                                         demoMember(7, 71, 10002, "张", "zhang", "z"),
                                         demoMember(7, 71, 10003, "安", "an", "a")});

        createCurrentUser();
        currentUser->userInfo().uid = "10001";
        currentUser->userInfo().jid = server.jid("10001");
        currentUser->setPresence(2);
        auto* layout = new QVBoxLayout(&host);
        tree = new QTreeWidget(&host);
        tree->setObjectName("treeOrg");
        tree->setHeaderHidden(true);
        list = new QListWidget(&host);
        list->setObjectName("listSession");
        layout->addWidget(tree);
        layout->addWidget(list);
        host.resize(280, 600);
        setContactsEngine(&contacts);
        orgs.attach(&host, true);
        sessions.attach(&host);
        host.show();
    }

    void TearDown() override
    {
        setQuestionAnswerer({});
        setContactsEngine(nullptr);
        Singleton<OrgDataCache>::destroyInstance();
        destroyCurrentUser();
        server.resume();
        for (Account* account : {&a, &b, &c})
            stop(*account);
        // Events the engines raised last are still queued for the views,
        // which release them.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void Prepare(Account& account, const std::string& uid, const std::string& name)
    {
        prepare(account, uid, name, "entries" + uid);
    }

    void Connect(Account& account) { connect(account); }

    QTreeWidgetItem* groupRow()
    {
        QTreeWidgetItem* org = tree->topLevelItem(0);
        if (!org)
            return nullptr;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(org).center());
        for (int i = 0; i < org->childCount(); ++i) {
            auto* record = org->child(i)->data(0, Qt::UserRole).value<ORGITEMSTRUCT*>();
            if (record->type == 1 && static_cast<GRPNODESTRUCT*>(record)->group->grpid == 71)
                return org->child(i);
        }
        return nullptr;
    }

    static RoomInfo StoredRoom(Account& account, const std::string& roomid) { return account.storedRoom(roomid); }

    static bool HasRoom(Account& account, const std::string& roomid)
    {
        bool exists = false;
        return account.store.RoomExists(roomid, &exists) && exists;
    }

    static int Members(Account& account, const std::string& roomid) { return account.storedMembers(roomid); }

    Account a;
    Account b;
    Account c;
    WorkEngineContacts contacts{&a.engine};
    FakeContactsWindows windows;
    IMEventHandler bridge{&a.engine};
    OrgTreeUI orgs;
    SessionListUI sessions{&bridge};
    QWidget host;
    QTreeWidget* tree = nullptr;
    QListWidget* list = nullptr;
};

}  // namespace

TEST_F(RoomEntriesOverProsody, GroupChatFromTheTreeThenRenameAndLeaveFromTheSessionList)
{
    orgs.loadOrgs();
    QTreeWidgetItem* group = groupRow();
    ASSERT_NE(group, nullptr);

    // Offline: the engine makes no room, so no window opens and nothing is listed.
    tree->setCurrentItem(group);
    orgs.slotGroupChat();
    EXPECT_TRUE(windows.calls.empty());
    std::list<RoomInfo> listed;
    a.engine.GetSessionList(listed);
    EXPECT_TRUE(listed.empty());

    for (Account* account : {&a, &b, &c})
        Connect(*account);
    // The server holds its answer until the list has shown the room under
    // its temporary address.
    server.pause();
    tree->setCurrentItem(group);
    orgs.slotGroupChat();
    a.engine.GetSessionList(listed);
    ASSERT_EQ(listed.size(), 1u);
    const RoomInfo made = listed.front();
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"group " + made.roomid}));
    EXPECT_EQ(made.roomsrv, made.roomid + "@temp");
    EXPECT_EQ(made.roomorg, "7");
    EXPECT_EQ(made.roomgrp, "71");
    sessions.loadSessions();
    ASSERT_NE(sessions.session(made.roomid), nullptr);
    server.resume();

    // The group's members are brought in by the server; the list's row
    // learns the room's real address.
    const std::string roomJid = server.roomJid(made.roomid);
    for (Account* member : {&b, &c})
        ASSERT_TRUE(waitLong([&] { return Members(*member, made.roomid) == 3; })) << member->uid;
    ASSERT_TRUE(waitLong([&] { return sessions.session(made.roomid)->info->roomsrv == roomJid; }));

    // Rename from the list's menu: the members store the new name.
    list->setCurrentItem(sessions.session(made.roomid)->item);
    windows.newSubject = "客户端讨论";
    sessions.slotModifySubject();
    EXPECT_EQ(sessions.session(made.roomid)->info->roomname, "客户端讨论");
    for (Account* member : {&b, &c})
        ASSERT_TRUE(waitLong([&] { return StoredRoom(*member, made.roomid).roomname == "客户端讨论"; })) << member->uid;

    // Leave from the list's menu: gone from the creator's list and store;
    // the others see the creator go.
    setQuestionAnswerer([](const QString&, const QString&) { return 1; });
    windows.open[made.roomid] = true;
    sessions.slotExitRoom();
    EXPECT_EQ(sessions.session(made.roomid), nullptr);
    EXPECT_EQ(windows.calls.back(), "close " + made.roomid);
    ASSERT_TRUE(waitLong([&] { return !HasRoom(a, made.roomid); }));
    for (Account* member : {&b, &c})
        ASSERT_TRUE(waitLong([&] { return Members(*member, made.roomid) == 2; })) << member->uid;
    EXPECT_TRUE(HasRoom(b, made.roomid));
}

TEST_F(RoomEntriesOverProsody, AdapterReportsTheConnectionAndWhetherARoomWasMade)
{
    // Offline: no room; the record stays as the caller filled it.
    RoomInfo room;
    room.roomname = "kept";
    EXPECT_FALSE(contacts.CreateRoom(room, {"10001", "10002"}, {}, {}));
    EXPECT_TRUE(room.roomid.empty());
    EXPECT_EQ(room.roomname, "kept");

    Connect(a);
    Connect(b);
    ASSERT_TRUE(contacts.CreateRoom(room, {"10001", "10002"}, {}, {}));
    EXPECT_EQ(room.roomsrv, room.roomid + "@temp");
    EXPECT_EQ(room.roomname, "张");
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 2; }));
    const std::string roomJid = server.roomJid(room.roomid);
    EXPECT_EQ(contacts.ModifyRoomSubject(roomJid, "周会"), 0);
    ASSERT_TRUE(waitLong([&] { return StoredRoom(b, room.roomid).roomname == "周会"; }));
    EXPECT_EQ(contacts.ExitRoom(roomJid, server.jid("10001")), 0);
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 1; }));
    EXPECT_FALSE(HasRoom(a, room.roomid));
}
