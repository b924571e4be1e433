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

std::string tokenOf(const std::string& uid)
{
    return "{\n   \"expires\" : 1900000000,\n   \"token\" : \"tk" + uid + "\",\n   \"uid\" : " + uid + "\n}\n";
}

// Rooms take several round trips between three clients: a generous limit,
// with the event loop running for the views' queued events.
bool waitLong(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

struct Account {
    std::string uid;
    CSImDB store;
    CSLMWork engine;
};

class RoomEntriesOverProsody : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        CSHttpClient::SetCaFile(directory.caFile());
        const std::pair<const char*, const char*> people[] = {{"10001", "王五"}, {"10002", "张"}, {"10003", "安"}};
        for (const auto& person : people) {
            ASSERT_TRUE(server.addUser(person.first, XmppIMClient::SaslPassword(tokenOf(person.first))));
            lumo::testing::CmsTestAccount entry;
            entry.uid = std::stoi(person.first);
            entry.mobile = std::string("1390000") + person.first;
            entry.realname = person.second;
            entry.token = std::string("tok-") + person.first;
            entry.expires = 86400;
            directory.fixture().accounts.push_back(entry);
            Json::Value info(Json::objectValue);
            info["uid"] = entry.uid;
            info["realname"] = person.second;
            directory.fixture().userinfo[entry.uid] = info;
        }
        ASSERT_TRUE(server.start()) << server.lastError();
        XmppIMClient::SetDefaultCaFile(server.caFile());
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
        for (Account* account : {&a, &b, &c}) {
            account->engine.ImLogic().Logout();
            account->engine.StopThreads();
            for (auto thread :
                 {ThreadPoster::SendMsgThread, ThreadPoster::RecvMsgThread, ThreadPoster::RecvPeerReadThread})
                account->engine.Thread(thread).join();
        }
        // Events the engines raised last are still queued for the views,
        // which release them.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        CSHttpClient::SetCaFile("");
    }

    void Prepare(Account& account, const std::string& uid, const std::string& name)
    {
        account.uid = uid;
        ASSERT_TRUE(account.store.Init("entries" + uid));
        CSLMWork& engine = account.engine;
        engine.MessagingServices().SetMessageStore(&account.store);
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(directory.url()));
        LoginPassport passport;
        passport.uid = uid;
        passport.token = "tok-" + uid;
        passport.expires = "86400";
        engine.Account().SetLoginPassport(passport);
        engine.Account().SetImDomain(server.domain());
        engine.Account().SetOwnUid(std::stoi(uid));
        UserInfo own;
        own.uid = uid;
        own.jid = server.jid(uid);
        own.displayName = name;
        engine.Account().SetOwnInfo(own);
        engine.SetOffline(true);
        ASSERT_EQ(engine.ImLogic().Init(true), 0);
        engine.ImLogic().SetSink(&engine);
        ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
        ASSERT_TRUE(engine.CreateRecvPeerReadThread());
    }

    void Connect(Account& account)
    {
        CSLMWork& engine = account.engine;
        ASSERT_EQ(engine.ImLogic().SetAccount(server.jid(account.uid).c_str(), tokenOf(account.uid).c_str(), "pc_t"),
                  0);
        engine.ImLogic().Connect(server.host().c_str(), server.port());
        ASSERT_TRUE(waitLong([&] { return !engine.IsOffline(); }));
    }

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

    static RoomInfo StoredRoom(Account& account, const std::string& roomid)
    {
        RoomInfo room;
        account.store.SelectRoom(roomid, room);
        return room;
    }

    static bool HasRoom(Account& account, const std::string& roomid)
    {
        bool exists = false;
        return account.store.RoomExists(roomid, &exists) && exists;
    }

    static int Members(Account& account, const std::string& roomid)
    {
        std::list<RoomUserInfo> users;
        account.store.SelectRoomUsers(roomid, users);
        return static_cast<int>(users.size());
    }

    CmsTestServer directory;
    ProsodyServer server;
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
        ASSERT_TRUE(waitLong([&] { return StoredRoom(*member, made.roomid).roomname == "客户端讨论"; }))
            << member->uid;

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
