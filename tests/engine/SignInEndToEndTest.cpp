#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSLogger.h"
#include "foundation/CSMd5.h"
#include "prosody/ProsodyServer.h"
#include "support/HeldAnswer.h"
#include "EngineTestSupport.h"

// The whole sign-in road on real servers: directory double -> token ->
// LoginIM -> Prosody checks the token -> events.
namespace {

using namespace enginetest;

const char* const kSecret = "shared-test-secret";
const char* const kMobile = "13800000000";

class Events : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        Seen seen{msg->category, msg->kind, 0, false};
        if (auto* login = dynamic_cast<CMsgLogin*>(msg)) {
            seen.flag = login->result;
            seen.code = login->code;
        } else if (auto* result = dynamic_cast<CMsgConnectImResult*>(msg)) {
            seen.code = result->result;
        } else if (auto* error = dynamic_cast<CMsgNetErr*>(msg)) {
            seen.code = error->code;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            all.push_back(seen);
        }
        msg->Release();
    }
    struct Seen {
        int category;
        int kind;
        int code;
        bool flag;
    };
    // How many events of (category, kind) arrived.
    int count(int category, int kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Seen& s : all)
            n += s.category == category && s.kind == kind;
        return n;
    }
    // How many events of (category, kind) carried this code.
    int countCode(int category, int kind, int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Seen& s : all)
            n += s.category == category && s.kind == kind && s.code == code;
        return n;
    }
    Seen lastOf(int category, int kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->category == category && it->kind == kind)
                return *it;
        }
        return {-1, -1, 0, false};
    }

private:
    std::mutex mutex;
    std::vector<Seen> all;
};

// A look of the network watch held inside the network probe until the test
// lets it answer, so a sign-out or sign-in can come while it looks.
class HeldLook {
public:
    explicit HeldLook(CSLMWork& engine)
    {
        engine.SetNetworkProbe([this] {
            held.hold();
            return up.load();
        });
        watch = std::thread([&engine] { engine.OnNetworkTimer(); });
    }
    ~HeldLook()
    {
        if (watch.joinable())
            answer(false);
    }
    bool looks() { return held.waitArrived(); }
    // The look ends with what it saw, and the watch acts on it.
    void answer(bool networkUp)
    {
        up = networkUp;
        held.release();
        watch.join();
    }

private:
    lumo::testing::HeldAnswer held;
    std::atomic<bool> up{false};
    std::thread watch;
};

class SignInEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        if (!streamManagement)
            chat.withoutStreamManagement();
        ASSERT_TRUE(logger->Open("lumo"));
        chat.useTokenAuth(kSecret);
        ASSERT_TRUE(chat.start()) << chat.lastError();
        chatcore::XmppIMClient::SetDefaultCaFile(chat.caFile());

        std::string hash = "secret-1";
        md5HexLowerTriple(hash);
        directory.fixture().accounts[0].passwd = hash;
        directory.setTokenSecret(kSecret);
        Json::Value im(Json::objectValue);
        im["resource_type"] = "com.lumo.resource.im";
        im["protocal"] = "xmpp";
        im["host"] = chat.host();
        im["port"] = chat.port();
        im["expiration"] = 3600;
        directory.fixture().allocations = Json::Value(Json::arrayValue);
        directory.fixture().allocations.append(im);
        CSHttpClient::SetCaFile(directory.caFile());
    }

    void TearDown() override
    {
        for (auto& engine : engines) {
            engine->Logout(LogoutKind::Quit);
            engine->StopThreads();
            engine->TaskPool().Join();
            engine->RemoveEventListener(&events);
        }
        engines.clear();
    }

    // An engine bound to the two servers, as Init leaves it.
    CSLMWork& NewEngine()
    {
        engines.push_back(std::make_unique<CSLMWork>());
        CSLMWork& engine = *engines.back();
        Bind(engine);
        return engine;
    }

    void Bind(CSLMWork& engine)
    {
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(directory.url()));
        engine.Account().SetImDomain(chat.domain());
        ASSERT_EQ(engine.ImLogic().Init(true), 0);
        engine.ImLogic().SetSink(&engine);
        engine.TaskPool().SetOwner(&engine);
        ASSERT_TRUE(engine.TaskPool().Start(2));
        engine.AddEventListener(&events);
    }

    // Directory sign-in, then the chat sign-in the main window starts.
    void SignIn(CSLMWork& engine, const std::string& mobile = kMobile, const std::string& password = "secret-1")
    {
        const int before = events.count(0, CMsgLogin::kKind);
        ASSERT_TRUE(engine.SetPhone(mobile));
        ASSERT_TRUE(engine.AsyncLoginPswd(mobile, password));
        ASSERT_TRUE(waitFor([&] { return events.count(0, CMsgLogin::kKind) > before; }, kCrossesServers));
        ASSERT_TRUE(events.lastOf(0, CMsgLogin::kKind).flag);
        ASSERT_TRUE(engine.BuildFullJid());
        ASSERT_TRUE(engine.LoginIM());
    }

    // Until the chat sign-in has told its result `n` times in all.
    bool Connected(int n)
    {
        return waitFor([&] { return events.count(0, CMsgConnectImResult::kKind) == n; }, kCrossesServers);
    }

    // A sign-in crosses the servers and first waits for the writes of the
    // last sign-out, which may be a case's before this one in the process.
    static constexpr std::chrono::seconds kCrossesServers{30};

    bool streamManagement = true;
    lumo::testing::ProsodyServer chat;
    lumo::testing::CmsTestServer directory;
    Events events;
    std::vector<std::unique_ptr<CSLMWork>> engines;
};

// The same servers, the chat server without stream management.
class SignInWithoutStreamManagement : public SignInEndToEnd {
protected:
    SignInWithoutStreamManagement() { streamManagement = false; }
};

}  // namespace

TEST_F(SignInEndToEnd, DirectoryTokenSignsInToChat)
{
    CSLMWork& engine = NewEngine();
    SignIn(engine);
    ASSERT_TRUE(Connected(1));
    EXPECT_EQ(events.lastOf(0, CMsgConnectImResult::kKind).code, 0);
    EXPECT_TRUE(engine.IsSignedIn());
    EXPECT_TRUE(engine.IsAuthenticated());
    EXPECT_FALSE(engine.IsOffline());
    EXPECT_EQ(events.count(0, CMsgNetErr::kKind), 0);
    std::string fullJid;
    engine.GetFullJid(fullJid);
    EXPECT_EQ(fullJid.rfind("1001@" + chat.domain() + "/pc_", 0), 0u) << fullJid;

    // Neither the password nor the token reaches the log.
    LoginPassport passport;
    engine.GetLoginPassport(passport);
    ASSERT_FALSE(passport.token.empty());
    const std::string log = logText();
    EXPECT_NE(log.find("登录手机号"), std::string::npos) << "the log is written";
    EXPECT_EQ(log.find("secret-1"), std::string::npos);
    EXPECT_EQ(log.find(passport.token), std::string::npos);
}

TEST_F(SignInEndToEnd, ExpiredOrForgedTokenIsRefused)
{
    // A refused sign-in is told as the authentication failure (-6); the
    // connection's end may be told beside it.
    CSLMWork& engine = NewEngine();
    directory.setTokenSecret(kSecret, -60);
    SignIn(engine);
    ASSERT_TRUE(waitFor([&] { return events.countCode(0, CMsgNetErr::kKind, -6) == 1; }));
    EXPECT_FALSE(engine.IsAuthenticated());
    EXPECT_EQ(events.count(0, CMsgConnectImResult::kKind), 0);

    // A token signed with another secret.
    LoginPassport passport;
    engine.GetLoginPassport(passport);
    passport.token = lumo::testing::CmsTestServer::signToken("guessed", 1001, std::time(nullptr) + 600);
    engine.Account().SetLoginPassport(passport);
    ASSERT_TRUE(engine.LoginIM());
    ASSERT_TRUE(waitFor([&] { return events.countCode(0, CMsgNetErr::kKind, -6) == 2; }));
    EXPECT_FALSE(engine.IsSignedIn());
    EXPECT_EQ(events.count(0, CMsgConnectImResult::kKind), 0);
}

TEST_F(SignInEndToEnd, SecondSignInElsewhereIsReportedOnce)
{
    CSLMWork& first = NewEngine();
    SignIn(first);
    ASSERT_TRUE(Connected(1));

    // Another device: its own engine with another resource.
    CSLMWork& second = NewEngine();
    SignIn(second);
    ASSERT_TRUE(waitFor([&] { return events.count(0, CMsgRemoteLogin::kKind) >= 1; }));
    ASSERT_TRUE(Connected(2));
    EXPECT_EQ(events.count(0, CMsgRemoteLogin::kKind), 1);
    EXPECT_FALSE(first.IsSignedIn());
    EXPECT_TRUE(second.IsSignedIn());
}

TEST_F(SignInEndToEnd, PasswordChangedElsewhereClearsTheStoredHashOnce)
{
    CSLMWork& engine = NewEngine();
    SignIn(engine);
    ASSERT_TRUE(Connected(1));
    RegCmsInfo row;
    ASSERT_TRUE(engine.GetRegCmsInfo(kMobile, row));
    ASSERT_FALSE(row.cms_make_pswd.empty());

    std::string fullJid;
    engine.GetFullJid(fullJid);
    ASSERT_TRUE(chat.pushStanza("<message from='" + chat.domain() + "' to='" + fullJid +
                                "'><auth xmlns='urn:lumo:auth' type='password-changed'/></message>"));
    ASSERT_TRUE(waitFor([&] { return events.count(0, CMsgMultiDeviceUpdatePswd::kKind) >= 1; }));
    ASSERT_TRUE(engine.GetRegCmsInfo(kMobile, row));
    EXPECT_TRUE(row.cms_make_pswd.empty());
    EXPECT_TRUE(row.user_pswd.empty());
    EXPECT_EQ(events.count(0, CMsgMultiDeviceUpdatePswd::kKind), 1);
}

TEST_F(SignInEndToEnd, UnreachableChatServerIsReportedAndNothingSignsIn)
{
    Json::Value im = directory.fixture().allocations[0];
    im["port"] = 1;  // nothing listens there
    directory.fixture().allocations[0] = im;
    CSLMWork& engine = NewEngine();
    SignIn(engine);
    ASSERT_TRUE(waitFor([&] { return events.count(0, CMsgNetErr::kKind) >= 1; }));
    EXPECT_LT(events.lastOf(0, CMsgNetErr::kKind).code, 0);
    EXPECT_FALSE(engine.IsSignedIn());
    EXPECT_TRUE(engine.IsOffline());
    EXPECT_EQ(events.count(0, CMsgConnectImResult::kKind), 0);
}

// After a connection is lost, however, a sign-out (as 切换用户 does) and a
// new sign-in of the account give a working connection: the chat sign-in
// is told, and what the server then sends arrives.
TEST_F(SignInEndToEnd, SignInAfterALostConnectionAndASignOutWorks)
{
    struct Case {
        const char* label;
        std::function<void()> lose;
        int code;  // the network error told
    };
    const std::string bareJid = "1001@" + chat.domain();
    const Case cases[] = {
        {"a stanza that is not well-formed",
         [&] { ASSERT_TRUE(chat.pushRaw(bareJid, "<message type='chat'><body>bad</body></messag>")); }, -1},
        {"the server restarted",
         [&] {
             chat.stop();
             ASSERT_TRUE(chat.start()) << chat.lastError();
         },
         -4},
    };
    CSLMWork& engine = NewEngine();
    // The engine's own reconnection stays out of the way of this order.
    engine.Connection().SetReconnectPauses(std::chrono::hours(1), std::chrono::hours(1));
    int connected = 0;
    int notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SignIn(engine);
        ASSERT_TRUE(waitFor([&] { return events.count(0, CMsgConnectImResult::kKind) > connected; }, kCrossesServers));
        ++connected;
        const int lost = events.countCode(0, CMsgNetErr::kKind, c.code);
        ASSERT_NO_FATAL_FAILURE(c.lose());
        ASSERT_TRUE(waitFor([&] { return events.countCode(0, CMsgNetErr::kKind, c.code) > lost; }));
        EXPECT_FALSE(engine.IsSignedIn());

        engine.Logout(LogoutKind::SwitchUser);
        const int errors = events.count(0, CMsgNetErr::kKind);
        SignIn(engine);
        ASSERT_TRUE(waitFor([&] { return events.count(0, CMsgConnectImResult::kKind) > connected; }, kCrossesServers));
        ++connected;
        std::string fullJid;
        engine.GetFullJid(fullJid);
        ASSERT_TRUE(chat.pushStanza("<message from='" + chat.domain() + "' to='" + fullJid +
                                    "'><auth xmlns='urn:lumo:auth' type='password-changed'/></message>"));
        ++notices;
        EXPECT_TRUE(waitFor([&] { return events.count(0, CMsgMultiDeviceUpdatePswd::kKind) >= notices; }));
        EXPECT_EQ(events.count(0, CMsgNetErr::kKind), errors);
        EXPECT_TRUE(engine.IsSignedIn());
        EXPECT_FALSE(engine.IsOffline());
        engine.Logout(LogoutKind::SwitchUser);
    }
}

// The network watch looks at the network, then acts. A look that began
// before a sign-out and a new sign-in must not end the connection that
// sign-in made: the new connection stays, nothing is told lost, and what the
// server sends arrives, through later looks at a working network too.
TEST_F(SignInEndToEnd, ANetworkLookFromBeforeASignOutLeavesTheNextConnection)
{
    const std::string bareJid = "1001@" + chat.domain();
    CSLMWork& engine = NewEngine();
    SignIn(engine);
    ASSERT_TRUE(Connected(1));
    ASSERT_TRUE(chat.pushRaw(bareJid, "<message type='chat'><body>bad</body></messag>"));
    ASSERT_TRUE(waitFor([&] { return events.countCode(0, CMsgNetErr::kKind, -1) == 1; }));

    HeldLook look(engine);
    ASSERT_TRUE(look.looks());
    engine.Logout(LogoutKind::SwitchUser);
    SignIn(engine);
    ASSERT_TRUE(Connected(2));
    const int errors = events.count(0, CMsgNetErr::kKind);
    // What the look saw: the network gone, before the sign-out.
    look.answer(false);
    // Later looks find the network up, as it is.
    engine.SetNetworkProbe([] { return true; });
    for (int tick = 0; tick < 3; ++tick)
        engine.OnNetworkTimer();

    std::string fullJid;
    engine.GetFullJid(fullJid);
    ASSERT_TRUE(chat.pushStanza("<message from='" + chat.domain() + "' to='" + fullJid +
                                "'><auth xmlns='urn:lumo:auth' type='password-changed'/></message>"));
    EXPECT_TRUE(waitFor([&] { return events.count(0, CMsgMultiDeviceUpdatePswd::kKind) == 1; }));
    EXPECT_EQ(events.count(0, CMsgNetErr::kKind), errors);
    EXPECT_EQ(events.count(0, CMsgConnectImResult::kKind), 2);
    EXPECT_TRUE(engine.IsSignedIn());
    EXPECT_FALSE(engine.IsOffline());
}

// A look that found the network back before a sign-out does not connect
// the account that signed out: the next account's sign-in gets a
// connection of its own, and what the server sends that account arrives.
TEST_F(SignInEndToEnd, ANetworkLookFromBeforeASignOutConnectsNoSignedOutAccount)
{
    lumo::testing::CmsTestAccount other;
    other.mobile = "13800000001";
    other.passwd = "secret-2";
    md5HexLowerTriple(other.passwd);
    other.uid = 1002;
    other.realname = "李四";
    other.token = "tok-1002";
    other.expires = 86400;
    directory.fixture().accounts.push_back(other);
    CSLMWork& engine = NewEngine();
    SignIn(engine);
    ASSERT_TRUE(Connected(1));
    // The network goes: the watch closes chat and tells it.
    engine.SetNetworkProbe([] { return false; });
    engine.OnNetworkTimer();
    ASSERT_TRUE(waitFor([&] { return events.countCode(0, CMsgNetErr::kKind, -1) == 1; }));

    {
        HeldLook look(engine);
        ASSERT_TRUE(look.looks());
        engine.Logout(LogoutKind::SwitchUser);
        look.answer(true);
    }
    SignIn(engine, other.mobile, "secret-2");
    ASSERT_TRUE(Connected(2));
    std::string fullJid;
    engine.GetFullJid(fullJid);
    ASSERT_EQ(fullJid.rfind("1002@" + chat.domain() + "/", 0), 0u) << fullJid;
    ASSERT_TRUE(chat.pushStanza("<message from='" + chat.domain() + "' to='" + fullJid +
                                "'><auth xmlns='urn:lumo:auth' type='password-changed'/></message>"));
    EXPECT_TRUE(waitFor([&] { return events.count(0, CMsgMultiDeviceUpdatePswd::kKind) == 1; }));
    EXPECT_EQ(events.count(0, CMsgConnectImResult::kKind), 2);
    EXPECT_EQ(events.count(0, CMsgNetErr::kKind), 1);
}

// A sign-out (as 切换用户 does) after the client closed a stream that was not
// well-formed, on a server without stream management, and a new sign-in: the
// new connection stays, nothing is told lost, and what the server sends
// seconds later arrives. Once with the engine left alone for 20 s, so the new
// sign-in is the first connection after the loss, and once with the engine
// coming back by itself in between, signed out as soon as it is back.
TEST_F(SignInWithoutStreamManagement, SignInLongAfterAMalformedStreamStays)
{
    const std::string bareJid = "1001@" + chat.domain();
    CSLMWork& engine = NewEngine();
    int notices = 0;
    for (bool byItself : {false, true}) {
        SCOPED_TRACE(byItself ? "back by itself in between" : "left alone");
        if (byItself)
            engine.Connection().SetReconnectPauses(std::chrono::seconds(1), std::chrono::seconds(60));
        else
            engine.Connection().SetReconnectPauses(std::chrono::hours(1), std::chrono::hours(1));
        int connected = events.count(0, CMsgConnectImResult::kKind);
        SignIn(engine);
        ASSERT_TRUE(waitFor([&] { return events.count(0, CMsgConnectImResult::kKind) > connected; }, kCrossesServers));
        const int lost = events.countCode(0, CMsgNetErr::kKind, -1);
        const int connectedBeforeLoss = events.count(0, CMsgConnectImResult::kKind);
        ASSERT_TRUE(chat.pushRaw(bareJid, "<message type='chat'><body>bad</body></messag>"));
        ASSERT_TRUE(waitFor([&] { return events.countCode(0, CMsgNetErr::kKind, -1) > lost; }));

        if (byItself) {
            // The sign-out follows the engine's own report that it is back.
            EXPECT_TRUE(waitFor([&] { return events.count(0, CMsgConnectImResult::kKind) > connectedBeforeLoss; },
                                std::chrono::seconds(60)));
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(20));
        }
        EXPECT_EQ(engine.IsSignedIn(), byItself);
        engine.Logout(LogoutKind::SwitchUser);
        const int errors = events.count(0, CMsgNetErr::kKind);
        connected = events.count(0, CMsgConnectImResult::kKind);
        SignIn(engine);
        ASSERT_TRUE(waitFor([&] { return events.count(0, CMsgConnectImResult::kKind) > connected; }, kCrossesServers));
        // Past the moments anything left of the old connection could come due.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::string fullJid;
        engine.GetFullJid(fullJid);
        ASSERT_TRUE(chat.pushStanza("<message from='" + chat.domain() + "' to='" + fullJid +
                                    "'><auth xmlns='urn:lumo:auth' type='password-changed'/></message>"));
        ++notices;
        EXPECT_TRUE(waitFor([&] { return events.count(0, CMsgMultiDeviceUpdatePswd::kKind) >= notices; }));
        EXPECT_EQ(events.count(0, CMsgNetErr::kKind), errors);
        EXPECT_EQ(events.count(0, CMsgConnectImResult::kKind), connected + 1);
        EXPECT_TRUE(engine.IsSignedIn());
        EXPECT_FALSE(engine.IsOffline());
        engine.Logout(LogoutKind::SwitchUser);
    }
}
