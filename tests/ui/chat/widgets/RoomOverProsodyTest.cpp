// A room window over the real engine: two accounts on a real Prosody with
// the project's room modules and the directory double. The creator's window
// learns the room's real address, sends typed text that the other member
// receives, shows what the other member writes, and shows that member
// leaving.
#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

#include "ChatTestApp.h"
#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "prosody/ProsodyServer.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "ui/chat/logic/ChatEngine.h"
#include "ui/chat/logic/RoomRecords.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/ChatTextEdit.h"
#include "ui/chat/widgets/GroupChatWnd.h"
#include "ui/shell/logic/IMEventHandler.h"

using chatcore::XmppIMClient;
using lumo::testing::CmsTestServer;
using lumo::testing::ProsodyServer;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

std::string tokenOf(const std::string& uid)
{
    return "{\n   \"expires\" : 1900000000,\n   \"token\" : \"tk" + uid + "\",\n   \"uid\" : " + uid + "\n}\n";
}

// Rooms need several round trips: a generous limit, with the event loop
// running.
bool waitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The room texts an account's engine reported, by the engine's own listener.
class RoomTexts : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        if (auto* chat = dynamic_cast<CMsgRoomChat*>(msg)) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(chat->msg.msgdata);
        }
        msg->Release();
    }
    bool has(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

private:
    std::mutex mutex;
    std::vector<std::string> texts;
};

struct Account {
    explicit Account(const std::string& id, const std::string& person) : uid(id), name(person), chat(&engine) {}
    std::string uid;
    std::string name;
    CSImDB store;
    CSLMWork engine;
    EngineChat chat;
    RoomTexts texts;
};

class RoomOverProsody : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        currentUser->setNetState(0);
        currentUser->setSendKey(1);
        CSHttpClient::SetCaFile(directory.caFile());
        for (Account* account : {&a, &b}) {
            ASSERT_TRUE(server.addUser(account->uid, XmppIMClient::SaslPassword(tokenOf(account->uid))));
            lumo::testing::CmsTestAccount entry;
            entry.uid = std::stoi(account->uid);
            entry.mobile = "1390000" + account->uid;
            entry.realname = account->name;
            entry.token = "tok-" + account->uid;
            entry.expires = 86400;
            directory.fixture().accounts.push_back(entry);
            Json::Value info(Json::objectValue);
            info["uid"] = entry.uid;
            info["realname"] = account->name;
            directory.fixture().userinfo[entry.uid] = info;
        }
        ASSERT_TRUE(server.start()) << server.lastError();
        XmppIMClient::SetDefaultCaFile(server.caFile());
        Prepare(a);
        Prepare(b);
        // The engine's contact caches read the process's store, which is the
        // signed-in account's: here the creator's.
        processStore = imDB;
        imDB = &a.store;
        // The creator's window hears its engine through the event bridge, as
        // the session list passes the events on.
        events = std::make_unique<IMEventHandler>(&a.engine);
        QObject::connect(events.get(), &IMEventHandler::updateRoomJID, qApp, [](CMsgBase* event) {
            if (auto* jid = dynamic_cast<CMsgUpdateRoomJid*>(event)) {
                if (GroupChatWnd* wnd = GroupChatWnd::find(jid->roomid))
                    wnd->setRoomJID(jid->roomsrv);
            }
            event->Release();
        });
        QObject::connect(events.get(), &IMEventHandler::recvRoomChat, qApp, [](CMsgBase* event) {
            if (auto* chat = dynamic_cast<CMsgRoomChat*>(event)) {
                if (GroupChatWnd* wnd = GroupChatWnd::find(chat->msg.roomid))
                    wnd->appendMessage(&chat->msg);
            }
            event->Release();
        });
        QObject::connect(events.get(), &IMEventHandler::someoneLeaveRoom, qApp, [](CMsgBase* event) {
            if (auto* left = dynamic_cast<CMsgSomeoneLeaveRoom*>(event)) {
                if (GroupChatWnd* wnd = GroupChatWnd::find(left->roomid))
                    wnd->memberLeft(left->memberUid, left->memberName);
            }
            event->Release();
        });
    }

    void TearDown() override
    {
        QList<QPointer<GroupChatWnd>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* room = qobject_cast<GroupChatWnd*>(w))
                windows.append(room);
        }
        for (const QPointer<GroupChatWnd>& w : windows)
            delete w.data();
        setChatEngine(nullptr);
        for (Account* account : {&a, &b}) {
            account->engine.ImLogic().Logout();
            account->engine.StopThreads();
            for (auto thread :
                 {ThreadPoster::SendMsgThread, ThreadPoster::RecvMsgThread, ThreadPoster::RecvPeerReadThread})
                account->engine.Thread(thread).join();
            account->engine.RemoveEventListener(&account->texts);
        }
        events.reset();
        imDB = processStore;
    }

    void Prepare(Account& account)
    {
        ASSERT_TRUE(account.store.Init("roomwnd" + account.uid));
        CSLMWork& engine = account.engine;
        engine.MessagingServices().SetMessageStore(&account.store);
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(directory.url()));
        LoginPassport passport;
        passport.uid = account.uid;
        passport.token = "tok-" + account.uid;
        passport.expires = "86400";
        engine.Account().SetLoginPassport(passport);
        engine.Account().SetImDomain(server.domain());
        engine.Account().SetOwnUid(std::stoi(account.uid));
        UserInfo own;
        own.uid = account.uid;
        own.jid = server.jid(account.uid);
        own.displayName = account.name;
        engine.Account().SetOwnInfo(own);
        engine.SetOffline(true);
        ASSERT_EQ(engine.ImLogic().Init(true), 0);
        engine.ImLogic().SetSink(&engine);
        engine.AddEventListener(&account.texts);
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
        ASSERT_TRUE(waitFor([&] { return !engine.IsOffline(); }));
    }

    int StoredMembers(Account& account, const std::string& roomid)
    {
        std::list<RoomUserInfo> users;
        account.store.SelectRoomUsers(roomid, users);
        return int(users.size());
    }

    CmsTestServer directory;
    ProsodyServer server;
    Account a{"10001", "王五"};
    Account b{"10002", "张三"};
    std::unique_ptr<IMEventHandler> events;
    CSImDB* processStore = nullptr;
};

}  // namespace

TEST_F(RoomOverProsody, TheCreatorsWindowChatsAndSeesTheOtherMemberLeave)
{
    // Offline, the window's engine refuses room operations and makes no room.
    RoomInfo refused;
    EXPECT_FALSE(a.chat.CreateRoom(refused, {a.uid, b.uid}, {}, {}));
    EXPECT_TRUE(refused.roomid.empty());
    EXPECT_EQ(a.chat.InviteRosterToRoom("r@temp", server.jid(b.uid), ""), 1);
    EXPECT_EQ(a.chat.RemoveRoomMember("r@temp", server.jid(b.uid)), 1);
    EXPECT_EQ(a.chat.ExitRoom("r@temp", server.jid(a.uid)), 1);

    Connect(a);
    Connect(b);
    RosterInfo friendB;
    friendB.uid = b.uid;
    friendB.jid = server.jid(b.uid);
    friendB.displayname = b.name;
    friendB.sub = "both";
    a.engine.Caches().SetRosterList({friendB});

    setChatEngine(&a.chat);
    currentUser->userInfo().uid = a.uid;
    currentUser->userInfo().jid = server.jid(a.uid);
    RoomInfo room;
    ASSERT_TRUE(a.chat.CreateRoom(room, {a.uid, b.uid}, {}, {}));
    EXPECT_EQ(room.roomsrv, room.roomid + "@temp");
    GroupChatWnd* wnd = GroupChatWnd::open(room);
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd->memberRows()->count(), 2);

    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitFor([&] { return wnd->roomInfo().roomsrv == roomJid; })) << wnd->roomInfo().roomsrv;
    ASSERT_TRUE(waitFor([&] { return StoredMembers(b, room.roomid) == 2; }));

    wnd->input()->insertPlainText("大家好，这是新群");
    QTest::keyClick(wnd->input(), Qt::Key_Return);
    EXPECT_TRUE(wnd->input()->toPlainText().isEmpty());
    EXPECT_TRUE(wnd->view()->toPlainText().contains("大家好，这是新群")) << "the own echo";
    ASSERT_TRUE(waitFor([&] { return b.texts.has("大家好，这是新群"); }));

    std::string msgid;
    double ole = 0;
    ASSERT_EQ(b.engine.SendRoomText(msgid, ole, room.roomid, roomJid, "收到"), 0);
    ASSERT_TRUE(waitFor([&] { return wnd->view()->toPlainText().contains("收到"); }))
        << wnd->view()->toPlainText().toStdString();

    b.engine.ExitRoom(roomJid, server.jid(b.uid));
    ASSERT_TRUE(waitFor([&] { return wnd->memberRows()->count() == 1; }));
    EXPECT_TRUE(wnd->view()->toPlainText().contains("离开本群")) << wnd->view()->toPlainText().toStdString();
}
