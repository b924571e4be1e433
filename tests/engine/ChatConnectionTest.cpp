/*
 * Checks the chat connection: the account lock, signing in and out, the handling of server
 * reports, and reconnecting after a loss. No chat server is involved: a recording client notes
 * what it is told to do, and the tests play the server by calling OnConnectImResult, OnAuthResult
 * and OnNetError themselves. Results show in the client's calls, in the events kept by the
 * listener and in the connection's flags. After a sign-out, reports are ignored until the next
 * LoginIM, so the order of these calls matters. Reconnect attempts come by themselves after a
 * pause, so those tests shorten the pauses and then wait for an attempt or sleep to show there is
 * none.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chat/IMLogic.h"
#include "chat/RecordingIMClient.h"
#include "directory/CSCmsClient.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/ChatConnection.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSServerClock.h"
#include "support/TempDir.h"
#include "EngineTestSupport.h"

namespace {

using lumo::testing::TempDir;

class RecordingPoster : public ThreadPoster {
public:
    // Accepts each message without delivering it, so a test sees what was posted and nothing acts
    // on it.
    bool PostToThread(EngineThread thread, unsigned code) override
    {
        posts.emplace_back(thread, code);
        return true;
    }
    std::vector<std::pair<EngineThread, unsigned>> posts;
};

// Keeps (category, kind, code, text) of each event and releases it.
class EventLog : public CIMEventListener {
public:
    struct Seen {
        int category;
        int kind;
        int code;
        std::string text;
    };
    void OnMsg(CMsgBase* msg) override
    {
        // Events of a type not handled below keep code 0 and an empty text; only their category
        // and kind are meaningful.
        Seen seen{msg->category, msg->kind, 0, ""};
        if (auto* e = dynamic_cast<CMsgNetErr*>(msg)) {
            seen.code = e->code;
            seen.text = e->text;
        } else if (auto* r = dynamic_cast<CMsgRoomErr*>(msg)) {
            seen.code = r->code;
            seen.text = r->text;
        } else if (auto* c = dynamic_cast<CMsgConnectImResult*>(msg)) {
            seen.code = c->result;
            seen.text = c->text;
        }
        events.push_back(seen);
        // The fields have been copied by now, so nothing here depends on the message after its
        // release.
        msg->Release();
    }
    std::vector<Seen> events;
};

class ChatConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Init has the client made through the factory, so factory.last() has something to return
        // only after this call.
        imLogic.Init(true);
        client = factory.last();
        ASSERT_NE(client, nullptr);
        broadcaster.AddEventListener(&events);
        // A temporary folder per test keeps its locks apart from those of other tests and of a
        // program running on the same machine.
        connection.SetLockFolder(locks.path());
    }
    void TearDown() override { broadcaster.RemoveEventListener(&events); }

    // Makes a second connection that shares the logic, the account and the lock folder with the
    // first. The caller owns it.
    ChatConnection* another()
    {
        auto* second = new ChatConnection(imLogic, account, broadcaster, poster, serverClock, cmsClient, nullptr,
                                          EngineStores::Process());
        second->SetLockFolder(locks.path());
        return second;
    }

    lumo::testing::RecordingClientFactory factory;
    lumo::testing::RecordingIMClient* client = nullptr;
    chatcore::IMLogic imLogic;
    AccountData account{EngineStores::Process()};
    EventBroadcaster broadcaster;
    RecordingPoster poster;
    CSServerClock serverClock;
    CSCmsClient cmsClient;
    // Counts how often the connection runs the callback handed to its constructor; the logout test
    // compares it with the number expected for each kind.
    int cleared = 0;
    EventLog events;
    TempDir locks;
    // Comes after everything it is built from, so it is the first member to be destroyed. Its
    // callback captures the fixture and writes to cleared.
    ChatConnection connection{imLogic,     account,   broadcaster,           poster,
                              serverClock, cmsClient, [this] { ++cleared; }, EngineStores::Process()};
};

// Tries the lock from another process and returns what LockAccount gave there. The result travels
// in the exit status, which holds only eight bits; reading it back as a signed char restores small
// negative values, so -1 leaves as 255 and returns as -1. A child that did not exit normally gives
// -100.
int lockInChildProcess(const std::string& folder, const std::string& mobile)
{
    const pid_t child = fork();
    if (child == 0) {
        // The child builds objects of its own instead of using the parent's fixture.
        chatcore::IMLogic logic;
        AccountData account{EngineStores::Process()};
        EventBroadcaster broadcaster;
        RecordingPoster poster;
        CSServerClock clock;
        CSCmsClient cms;
        ChatConnection connection(logic, account, broadcaster, poster, clock, cms, nullptr, EngineStores::Process());
        connection.SetLockFolder(folder);
        // _exit skips destructors and exit handlers and leaves the output buffers copied from the
        // parent unflushed, so the child cannot print or tear down anything of the test's.
        _exit(connection.LockAccount(mobile) & 0xff);
    }
    int status = 0;
    // Returns once the child has ended, so a lock it took is no longer held by a living process
    // when the caller goes on.
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -100;
}

}  // namespace

TEST_F(ChatConnectionTest, KeepAliveCounterRunsToAThousandAndOneThenWraps)
{
    connection.SetSignedIn(true);
    // IsSignedIn is more than a query: each call while signed in raises the counter by one. The
    // loop therefore calls it exactly once per round, and an extra call would shift the numbers.
    for (int i = 1; i <= 1001; ++i) {
        EXPECT_TRUE(connection.IsSignedIn());
        ASSERT_EQ(connection.KeepAliveCounter(), i);
    }
    connection.IsSignedIn();
    // The call after 1001 gives 3, neither 1002 nor 1, and counting goes on from there with 4.
    // Signing out puts the counter back to 0.
    EXPECT_EQ(connection.KeepAliveCounter(), 3);
    connection.IsSignedIn();
    EXPECT_EQ(connection.KeepAliveCounter(), 4);
    connection.SetSignedIn(false);
    EXPECT_EQ(connection.KeepAliveCounter(), 0);
}

TEST_F(ChatConnectionTest, AccountLockHoldsAcrossObjectsAndProcesses)
{
    // LockAccount returns 0 when the number was taken and 1 when somebody already holds it.
    ASSERT_EQ(connection.LockAccount("13800000000"), 0);
    std::unique_ptr<ChatConnection> second(another());
    EXPECT_EQ(second->LockAccount("13800000000"), 1) << "held in this process";
    EXPECT_EQ(lockInChildProcess(locks.path(), "13800000000"), 1) << "held for another process";
    EXPECT_EQ(lockInChildProcess(locks.path(), "13900000000"), 0) << "another number is free";

    connection.UnlockAccount();
    EXPECT_EQ(lockInChildProcess(locks.path(), "13800000000"), 0);
    // Succeeds although a child locked the same number just before, so a lock ends with the
    // process that took it.
    EXPECT_EQ(second->LockAccount("13800000000"), 0);
    second->UnlockAccount();
}

TEST_F(ChatConnectionTest, LogoutKindsDifferInCachesLockAndExitFlag)
{
    // Going offline comes last: this process keeps the number after it.
    const struct {
        // For each kind of logout: how often the clearing callback runs, whether another process
        // can lock the number afterwards, and the exit flag that is left.
        const char* name;
        LogoutKind kind;
        int clears;
        bool lockFree;
        bool exitFlag;
    } cases[] = {
        {"switch user", LogoutKind::SwitchUser, 1, true, true},
        {"quit", LogoutKind::Quit, 1, true, false},
        {"go offline", LogoutKind::GoOffline, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts signed in again with the lock held, the exit flag off and the counts at
        // zero, so what is checked below comes from this row's Logout.
        imLogic.SetAccount("1001@localhost", "{}", "pc_1");
        ASSERT_EQ(connection.LockAccount("13800000001"), 0);
        connection.SetSignedIn(true);
        connection.SetExitFlag(false);
        client->Clear();
        cleared = 0;

        connection.Logout(c.kind);
        // The account's files and lock are let go off the caller's thread.
        account.Session().AwaitFilesFree();
        // Counts the disconnects and asks for at least one, without fixing how many times the
        // connection is closed.
        int logouts = 0;
        for (const std::string& call : client->Calls())
            logouts += call == "Disconnect()";
        EXPECT_GT(logouts, 0) << "the chat connection closes";
        EXPECT_EQ(cleared, c.clears);
        EXPECT_FALSE(connection.IsSignedIn());
        EXPECT_EQ(connection.GetExitFlag(), c.exitFlag);
        EXPECT_EQ(lockInChildProcess(locks.path(), "13800000001"), c.lockFree ? 0 : 1);
        if (c.kind == LogoutKind::GoOffline) {
            // Going offline keeps the lock, so even the same connection gets 1 when it asks for
            // the number again.
            EXPECT_EQ(connection.LockAccount("13800000001"), 1);
            // The sign-in road after a failed lock gives up; the old lock stays.
            connection.UnlockAccount();
            EXPECT_EQ(lockInChildProcess(locks.path(), "13800000001"), 1);
            return;  // this process keeps the number until it ends
        }
        connection.UnlockAccount();
    }
}

TEST_F(ChatConnectionTest, ChatSignInSendsTheTokenDocumentToTheChatServer)
{
    // The passport holds uid and expires as text, while the token document has them as numbers:
    // "86400" becomes 86400, and the token stays a string.
    LoginPassport passport;
    passport.uid = "1001";
    passport.token = "tok-1001";
    passport.expires = "86400";
    account.SetImDomain("localhost");
    account.SetOwnUid(1001);
    account.SetLoginPassport(passport);
    CmsAllocation server;
    server.host = "127.0.0.1";
    server.port = 5299;
    account.SetChatServer(server);

    const std::string document = ChatConnection::MakeTokenDocument(passport);
    EXPECT_EQ(document, "{\n   \"expires\" : 86400,\n   \"token\" : \"tok-1001\",\n   \"uid\" : 1001\n}\n");

    // Has to come before LoginIM, because the resource chosen here is the one that LoginIM passes
    // to the client.
    ASSERT_TRUE(connection.BuildFullJid());
    std::string fullJid;
    account.GetFullJid(fullJid);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What follows pc_ is not fixed and is left out of the comparison.
    EXPECT_EQ(fullJid.rfind("1001@localhost/pc_", 0), 0u) << fullJid;
    EXPECT_EQ(account.GetOwnInfo().jidFull, fullJid);
    EXPECT_EQ("1001@localhost/" + account.GetChatResource(), fullJid);

    client->Clear();
    ASSERT_TRUE(connection.LoginIM());
    const std::vector<std::string> calls = client->Calls();
    ASSERT_GE(calls.size(), 2u);
    // Only the two ends of the sequence are fixed: the account with its document comes first and
    // Connect comes last, while calls in between are free to change.
    EXPECT_EQ(calls[0], "SetAccount(1001@localhost," + document + "," + account.GetChatResource() + ")");
    EXPECT_EQ(calls.back(), "Connect()");
}

TEST_F(ChatConnectionTest, ConnectionCallbacksSetStateAndRaiseEvents)
{
    // Result 0 means connected: the account counts as signed in, and the weather thread is asked
    // to refresh.
    connection.OnConnectImResult(0);
    EXPECT_TRUE(connection.IsSignedIn());
    EXPECT_FALSE(connection.IsOffline());
    ASSERT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(poster.posts[0].first, ThreadPoster::WeatherThread);
    EXPECT_EQ(poster.posts[0].second, static_cast<unsigned>(WM_WEATHER_REFRESH));

    // Any event aside, a failed connection must not ask for another weather refresh, so the number
    // of posts stays at one.
    connection.OnConnectImResult(3);
    EXPECT_TRUE(connection.IsOffline());
    EXPECT_EQ(poster.posts.size(), 1u);

    connection.SetExitFlag(true);
    // An accepted sign-in clears the exit flag and raises no event, which is why five reports
    // leave only four events below.
    connection.OnAuthResult(true);
    EXPECT_TRUE(connection.IsAuthenticated());
    EXPECT_FALSE(connection.GetExitFlag());
    connection.OnAuthResult(false);
    EXPECT_FALSE(connection.IsAuthenticated());

    connection.SetSignedIn(true);
    connection.RemoteLogin();
    EXPECT_FALSE(connection.IsSignedIn());

    // In order: the two connection results 0 and 3, the refused sign-in with code -6, and the
    // remote login.
    ASSERT_EQ(events.events.size(), 4u);
    EXPECT_EQ(events.events[0].category, 0);
    EXPECT_EQ(events.events[0].kind, 0);
    EXPECT_EQ(events.events[0].code, 0);
    EXPECT_EQ(events.events[1].code, 3);
    EXPECT_EQ(events.events[2].kind, 9);
    EXPECT_EQ(events.events[2].code, -6);
    EXPECT_EQ(events.events[2].text, "认证失败!");
    EXPECT_EQ(events.events[3].kind, 8) << "remote login";
}

// The chat thread may still be reading a connection's sign-in when the user
// signs out of it: what that connection reports afterwards is told to
// nobody, the account stays signed out and the network watch stays away.
// The next sign-in's reports count again.
TEST_F(ChatConnectionTest, ReportsOfAConnectionClosedBySignOutAreToldToNobody)
{
    imLogic.SetAccount("1001@localhost", "{}", "pc_1");
    ASSERT_TRUE(connection.LoginIM());
    connection.Logout(LogoutKind::SwitchUser);
    // Logging out may raise events of its own, so later checks compare with this number instead of
    // with zero.
    const size_t before = events.events.size();

    // The late reports even contradict each other, accepted and then refused, and neither may
    // change a flag or raise an event.
    connection.OnConnectImResult(0);
    connection.OnAuthResult(true);
    connection.OnAuthResult(false);
    EXPECT_EQ(events.events.size(), before);
    EXPECT_FALSE(connection.IsSignedIn());
    EXPECT_FALSE(connection.IsAuthenticated());
    EXPECT_TRUE(connection.GetExitFlag());

    // The network goes and comes back: nothing closes or connects.
    client->Clear();
    // One tick without network and one with it. On a live connection this pair would tell of a
    // loss and then connect again.
    for (bool up : {false, true}) {
        connection.SetNetworkProbe([up] { return up; });
        connection.OnNetworkTimer();
    }
    EXPECT_TRUE(client->Calls().empty());
    EXPECT_EQ(events.events.size(), before);

    // The new sign-in makes reports count again. Of the two that follow only the connection result
    // raises an event, so the number grows by one.
    ASSERT_TRUE(connection.LoginIM());
    connection.OnConnectImResult(0);
    connection.OnAuthResult(true);
    EXPECT_TRUE(connection.IsSignedIn());
    EXPECT_TRUE(connection.IsAuthenticated());
    EXPECT_FALSE(connection.GetExitFlag());
    ASSERT_EQ(events.events.size(), before + 1);
    EXPECT_EQ(events.events.back().code, 0);
}

TEST_F(ChatConnectionTest, NetErrorCodesMapToTheirEvents)
{
    // Codes -1 to -5 drop the connection, and -5 does so without an event. Code 1 and the two
    // codes above 1000 raise an event and leave the connection up; 0 and 7 do nothing.
    const struct {
        int code;
        bool dropsConnection;
        int kind;  // -1: no event
        const char* text;
    } cases[] = {
        {0, false, -1, ""},        {1, false, 9, "网络正常"}, {-1, true, 9, "网络异常"},
        {-2, true, 9, "网络异常"}, {-3, true, 9, "网络异常"}, {-4, true, 9, "IM服务器系统关闭"},
        {-5, true, -1, ""},        {2404, false, 9, "given"}, {2406, false, 9, "given"},
        {7, false, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        events.events.clear();
        // Every row starts signed in and online, so a code that should leave the state alone can
        // be told from one that drops it.
        connection.SetSignedIn(true);
        connection.SetOffline(false);
        connection.OnNetError(c.code, "given");
        EXPECT_EQ(connection.IsSignedIn(), !c.dropsConnection);
        EXPECT_EQ(connection.IsOffline(), c.dropsConnection);
        if (c.kind < 0) {
            EXPECT_TRUE(events.events.empty());
            continue;
        }
        ASSERT_EQ(events.events.size(), 1u);
        // The codes above 1000 are room errors: they go out under category 1 and carry the text
        // passed in, while the others replace it with a text of their own.
        EXPECT_EQ(events.events[0].category, c.code > 1000 ? 1 : 0);
        EXPECT_EQ(events.events[0].kind, c.kind);
        EXPECT_EQ(events.events[0].code, c.code);
        EXPECT_EQ(events.events[0].text, c.text);
    }
}

TEST_F(ChatConnectionTest, ReturningNetworkReconnectsToTheAccountsChatServer)
{
    imLogic.SetAccount("1@lumo.im", "{}", "pc");
    CmsAllocation server;
    server.host = "127.0.0.1";
    server.port = 5299;
    account.SetChatServer(server);

    bool up = false;
    // The probe reads up by reference, so the test switches the network on and off just by
    // changing the variable.
    connection.SetNetworkProbe([&] { return up; });
    // Called by hand in place of a timer: each call asks the probe once and acts on a change.
    connection.OnNetworkTimer();
    ASSERT_TRUE(connection.IsNetworkLost());
    ASSERT_EQ(events.events.size(), 1u) << "the loss is told once";
    EXPECT_EQ(events.events[0].code, -1);
    // Drops the calls made while the network went away, so those seen below belong to the return.
    client->Clear();
    up = true;
    connection.OnNetworkTimer();
    EXPECT_FALSE(connection.IsNetworkLost());
    ASSERT_FALSE(client->Calls().empty());
    EXPECT_EQ(client->Calls().back(), "Connect()");
}

namespace {

// Counts the attempts alone, as the client records other calls around each Connect.
int connectCalls(lumo::testing::RecordingIMClient& client)
{
    int n = 0;
    for (const std::string& call : client.Calls())
        n += call == "Connect()";
    return n;
}

}  // namespace

// A loss the server made is connected again by itself, after a pause, until
// a connection comes up: the loss is told once, the failed attempts are not
// told again, and the connection that comes up is told as a sign-in's.
TEST_F(ChatConnectionTest, ALossTheServerMadeIsConnectedAgainUntilBack)
{
    // Short pauses keep several attempts in a row within the time the test is ready to wait.
    connection.SetReconnectPauses(std::chrono::milliseconds(20), std::chrono::milliseconds(80));
    imLogic.SetAccount("1001@localhost", "{}", "pc_1");
    ASSERT_TRUE(connection.LoginIM());
    connection.OnConnectImResult(0);
    for (int code : {-1, -4}) {
        SCOPED_TRACE(code);
        // Both codes start from zero calls and zero events, so the totals of 3 attempts and 2
        // events hold for each of them.
        client->Clear();
        events.events.clear();
        connection.OnNetError(code, "");
        // Each attempt fails, as while the server is still away, and the next follows.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // Asks for the exact number: if an attempt came without a failure before it, the count
            // would run past the expected value and the wait would fail.
            ASSERT_TRUE(enginetest::waitFor([&] { return connectCalls(*client) == attempt; }));
            // The same code as a fresh loss, but reported during the attempts, so it must lead to
            // the next attempt without another event. The third attempt is left to succeed.
            if (attempt < 3)
                connection.OnNetError(-1, "");
        }
        connection.OnAuthResult(true);
        connection.OnConnectImResult(0);
        ASSERT_EQ(events.events.size(), 2u) << "the loss once, then the connection";
        EXPECT_EQ(events.events[0].code, code);
        EXPECT_EQ(events.events[1].kind, 0);
        EXPECT_EQ(events.events[1].code, 0);
        EXPECT_TRUE(connection.IsSignedIn());
        // Longer than either pause set above, so an attempt still pending would have shown itself
        // by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(connectCalls(*client), 3) << "no attempt once back";
    }
}

// A credential that signed in is refused on one attempt after a loss: the
// attempt is made once more without a word, and only a refusal on that one
// too is told and ends the attempts.
TEST_F(ChatConnectionTest, ARefusalAfterALossIsTriedOnceMoreBeforeItStands)
{
    connection.SetReconnectPauses(std::chrono::milliseconds(10), std::chrono::milliseconds(40));
    imLogic.SetAccount("1001@localhost", "{}", "pc_1");
    ASSERT_TRUE(connection.LoginIM());
    connection.OnAuthResult(true);
    connection.OnConnectImResult(0);
    // The order matters: the first round ends connected, which the second round needs as its
    // start. The second round also shows that a success renews the one extra try, since the first
    // round has already used it.
    for (const bool refusedAgain : {false, true}) {
        SCOPED_TRACE(refusedAgain ? "refused twice" : "refused once");
        client->Clear();
        events.events.clear();
        connection.OnNetError(-1, "");
        ASSERT_TRUE(enginetest::waitFor([&] { return connectCalls(*client) == 1; }));
        // This refusal is kept quiet. The event counts below would be one higher if it were told.
        connection.OnAuthResult(false);
        ASSERT_TRUE(enginetest::waitFor([&] { return connectCalls(*client) == 2; })) << "tried once more";
        if (!refusedAgain) {
            connection.OnAuthResult(true);
            connection.OnConnectImResult(0);
            ASSERT_EQ(events.events.size(), 2u) << "the loss, then the connection";
            EXPECT_EQ(events.events[0].code, -1);
            EXPECT_EQ(events.events[1].code, 0);
            continue;
        }
        // The second refusal in a row stands: it is told with code -6, and no third attempt
        // follows.
        connection.OnAuthResult(false);
        ASSERT_EQ(events.events.size(), 2u) << "the loss, then the refusal";
        EXPECT_EQ(events.events[1].code, -6);
        // Five times the longer of the two pauses, enough for a further attempt to appear.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(connectCalls(*client), 2) << "a refusal that stands ends the attempts";
    }
}

// What the user or the server ended is not connected again: a sign-out, a
// sign-in elsewhere, a refused or revoked sign-in, a password changed
// elsewhere; a loss the network watch made waits for the network instead.
TEST_F(ChatConnectionTest, WhatTheUserOrTheServerEndedIsNotConnectedAgain)
{
    // Each row pairs a label with the way the connection ends; the loop then reports a loss that
    // would otherwise start an attempt.
    const struct {
        const char* label;
        std::function<void(ChatConnection&)> end;
    } rows[] = {
        {"signed out", [](ChatConnection& c) { c.Logout(LogoutKind::GoOffline); }},
        {"switched user", [](ChatConnection& c) { c.Logout(LogoutKind::SwitchUser); }},
        {"signed in elsewhere", [](ChatConnection& c) { c.RemoteLogin(); }},
        {"sign-in refused or revoked", [](ChatConnection& c) { c.OnAuthResult(false); }},
        {"password changed elsewhere", [](ChatConnection& c) { c.MultiDeviceUpdatePswd(); }},
        {"the network went",
         [](ChatConnection& c) {
             // Leaves the probe answering that there is no network, so it has to be switched back
             // before the next sign-in.
             c.SetNetworkProbe([] { return false; });
             c.OnNetworkTimer();
         }},
    };
    connection.SetReconnectPauses(std::chrono::milliseconds(10), std::chrono::milliseconds(10));
    imLogic.SetAccount("1001@localhost", "{}", "pc_1");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        connection.SetNetworkProbe([] { return true; });
        connection.OnNetworkTimer();  // a network back from the last row reconnects here
        // Signs in afresh for each row, so that it tests its own ending and not one left over from
        // the row before.
        ASSERT_TRUE(connection.LoginIM());
        connection.OnAuthResult(true);
        connection.OnConnectImResult(0);
        row.end(connection);
        // Cleared after the ending and before the loss, so only a Connect caused by the loss is
        // counted.
        client->Clear();
        connection.OnNetError(-1, "");
        // Twenty times the pause, so the zero below means that no attempt was planned and not that
        // it was still to come.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(connectCalls(*client), 0);
    }
    // A sign-in after them connects again after a loss.
    connection.SetNetworkProbe([] { return true; });
    connection.OnNetworkTimer();
    ASSERT_TRUE(connection.LoginIM());
    connection.OnAuthResult(true);
    connection.OnConnectImResult(0);
    client->Clear();
    // The counterpart to the rows above: the same loss now does lead to an attempt, so their zeros
    // come from the endings and not from reconnecting being off altogether.
    connection.OnNetError(-1, "");
    EXPECT_TRUE(enginetest::waitFor([&] { return connectCalls(*client) == 1; }));
}
