/*
 * Drives friend requests, acceptances, refusals and removals through Friends in two settings. The
 * fixture tests give it a recording chat client and a directory double and work off its send and
 * receive jobs by hand, so the jobs run on the test's own thread and packets, stored requests and
 * events can be compared right after. The last test lets two accounts talk over a real chat
 * server. There each side is the sink of its own client: it records what the server reports,
 * passes it on to its job queues, and those queues move while the test pumps them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include "ContactsTestSupport.h"
#include "EngineTestSupport.h"
#include "chat/IMLogic.h"
#include "chat/RecordingIMClient.h"
#include "chat/RecordingSink.h"
#include "chatcore/XmppIMClient.h"
#include "engine/Friends.h"
#include "engine/RosterSync.h"
#include "prosody/ProsodyServer.h"
#include "store/CSRstDB.h"
#include "support/ChatToken.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"

using namespace contactstest;

namespace {

// Plain substring search in the XML of the packets the client still holds, that is, those since
// its last Clear. A hit says that the text occurs somewhere in a packet, not in which element, so
// callers pass parts specific enough for their case and clear first when older packets could
// match.
bool sentHas(lumo::testing::RecordingIMClient* client, const std::string& part)
{
    for (const auto& sent : client->SentPackets())
        if (sent.xml.find(part) != std::string::npos)
            return true;
    return false;
}

// Friend jobs against a recording chat client and the directory double.
class FriendsTest : public ::testing::Test {
protected:
    // The steps build on each other: the directory double needs the opened world, and the
    // recording client is taken from the factory after Init, with the null check guarding the
    // tests that use it.
    void SetUp() override
    {
        ASSERT_TRUE(world.opened);
        ASSERT_TRUE(bindDirectory(world, server));
        imLogic.Init(true);
        client = factory.last();
        ASSERT_NE(client, nullptr);
        client->SetJid("1001@lumo.im/pc");
        world.broadcaster.AddEventListener(&asked);
        world.broadcaster.AddEventListener(&accepted);
        world.broadcaster.AddEventListener(&left);
        world.broadcaster.AddEventListener(&changed);
        // Starts without a stored request from the uids whose requests are counted below. A row
        // already there would make the first request look like a repeated one, which raises no
        // event.
        for (const char* uid : {"2002", "2005"})
            rstDB->DeleteSubAsk(uid);
    }
    // The recorders are declared after the world and so are destroyed before it. Taking them out
    // here keeps the broadcaster from holding pointers to dead listeners while the rest of the
    // fixture goes down.
    void TearDown() override
    {
        world.broadcaster.RemoveEventListener(&asked);
        world.broadcaster.RemoveEventListener(&accepted);
        world.broadcaster.RemoveEventListener(&left);
        world.broadcaster.RemoveEventListener(&changed);
    }
    // Works until neither queue has a job. A receive job gets its turn when the send queue is
    // empty, and after each job both are asked again, so an answer queued by a receive job is sent
    // within the same call.
    void runAll()
    {
        while (friends.DealSendJob() || friends.DealRecvJob()) {
        }
    }

    lumo::testing::CmsTestServer server;
    // The world, the chat logic and the poster stand before friends because friends is built from
    // them; members are constructed in declaration order and destroyed in reverse.
    ContactsWorld world;
    lumo::testing::RecordingClientFactory factory;
    lumo::testing::RecordingIMClient* client = nullptr;
    chatcore::IMLogic imLogic;
    Poster poster;
    // Read through the lambda given to friends, which captures the fixture and not the value, so a
    // test can go offline and back between two calls.
    bool offline = false;
    Friends friends{poster,        world.broadcaster, imLogic,     world.account, world.caches,
                    world.details, world.cmsClient,   world.clock, rstDB,         [this] { return offline; }};
    Recorder<CMsgSubscribe> asked;
    Recorder<CMsgSubscribed> accepted;
    Recorder<CMsgUnsubscribed> left;
    Recorder<CMsgRosterAddDelModify> changed;
};

// Five calls, three posts: the two made offline return 1 and leave neither a job nor a post, while
// the three made online return 0 and wake the send thread once each.
TEST_F(FriendsTest, WindowOperationsQueueJobsForTheSendThread)
{
    offline = true;
    EXPECT_EQ(friends.AddFriend("2002", "hi"), 1);
    EXPECT_EQ(friends.DelFriend("2002"), 1);
    EXPECT_FALSE(friends.DealSendJob()) << "offline queues nothing";
    offline = false;

    EXPECT_EQ(friends.AddFriend("2002", "hi"), 0);
    EXPECT_EQ(friends.AddFriend("2003@other.im", "yo"), 0);
    EXPECT_EQ(friends.DelFriend("2004"), 0);
    runAll();
    EXPECT_TRUE(sentHas(client, "2002@lumo.im"));
    EXPECT_TRUE(sentHas(client, "2003@other.im")) << "an address with @ is used as given";
    EXPECT_FALSE(sentHas(client, "2003@other.im@lumo.im"));
    EXPECT_TRUE(sentHas(client, "2004@lumo.im"));
    EXPECT_EQ(poster.posts.size(), 3u);
}

// The store and the event part ways on a repeated request: the event keeps the first greeting,
// "hello", while the single stored row takes the newer name and text, "ann2" and "again".
TEST_F(FriendsTest, ARequestIsStoredOnceAndAcceptingAnswersIt)
{
    friends.OnRecvSubscribe("2002@lumo.im", "1001@lumo.im", "ann", "hello");
    friends.OnRecvSubscribe("2002@lumo.im", "1001@lumo.im", "ann2", "again");
    runAll();
    ASSERT_EQ(asked.count(), 1u) << "a repeated request raises nothing";
    EXPECT_EQ(asked.events[0]->fromuid, "2002");
    EXPECT_EQ(asked.events[0]->greeting, "hello");
    std::list<SubAskData> stored;
    friends.GetSubAskList(stored);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().fromname, "ann2");
    EXPECT_EQ(stored.front().fromecho, "again");
    EXPECT_FALSE(stored.front().fromdate.empty());

    // Drops the earlier packets so that the searches below see what accepting sends.
    client->Clear();
    EXPECT_EQ(friends.AgreeFriend("2002"), 0);
    runAll();
    // The list still holds the request read above, so finding it empty also shows that the call
    // replaces the contents and does not append.
    friends.GetSubAskList(stored);
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(sentHas(client, "subscribed"));
    EXPECT_TRUE(sentHas(client, "13800000000")) << "the request back carries the own mobile";
}

// The three notices act differently. "Subscribed" raises the accepted event; "unsubscribe" removes
// the friend from the cache and raises both the left event and a roster change; "unsubscribed"
// raises no left event and is answered with a packet to the peer.
TEST_F(FriendsTest, NoticesOfTheServer)
{
    world.caches.SetRosterList({rosterItem("2002", "both", "ann"), rosterItem("2003", "both", "bob")});
    friends.OnRecvSubscribed("2002@lumo.im", "1001@lumo.im");
    friends.OnRecvUnsubscribe("2003@lumo.im", "1001@lumo.im");
    friends.OnRecvUnsubscribed("2004@lumo.im", "1001@lumo.im");
    runAll();
    ASSERT_EQ(accepted.count(), 1u);
    EXPECT_EQ(accepted.events[0]->peerJid, "2002@lumo.im");
    ASSERT_EQ(left.count(), 1u);
    EXPECT_EQ(left.events[0]->peerJid, "2003@lumo.im");
    RosterInfo gone;
    EXPECT_FALSE(world.caches.FindRosterItemByJid("2003@lumo.im", gone));
    // The windows list friends by roster changes: the friend leaves them.
    ASSERT_EQ(changed.count(), 1u);
    ASSERT_EQ(changed.events[0]->changes.size(), 1u);
    EXPECT_EQ(changed.events[0]->changes.front().operation, 2);
    EXPECT_EQ(changed.events[0]->changes.front().roster.uid, "2003");
    // The answer to an unsubscribed notice goes to the peer, not to us.
    EXPECT_TRUE(sentHas(client, "2004@lumo.im"));
    EXPECT_FALSE(sentHas(client, "to=\"1001@lumo.im\""));

    friends.OnRecvSubscribe("2005@lumo.im", "1001@lumo.im", "eve", "hi");
    runAll();
    // The answer to 2004's notice is still recorded and could satisfy the search for
    // "unsubscribed" on its own.
    client->Clear();
    EXPECT_EQ(friends.RejectFriend("2005"), 0);
    runAll();
    std::list<SubAskData> stored;
    friends.GetSubAskList(stored);
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(sentHas(client, "unsubscribed"));
}

// Each row gets one check further than the row before. The first has neither mobile nor name and
// still ends with NoMobile, which shows that the mobile is looked at before the name.
TEST_F(FriendsTest, AddingByMobileChecksInOrder)
{
    // The one friend in the cache is uid 1001, so the last row ends as an existing friend when the
    // directory double resolves 13800000000 to that uid.
    world.caches.SetRosterList({rosterItem("1001", "both", "self")});
    std::string error;
    const struct {
        const char* mobile;
        const char* name;
        int result;
        const char* error;
    } rows[] = {
        {"", "", Friends::NoMobile, "手机号为空"},
        {"13800000000", "", Friends::NoName, "姓名为空"},
        {"13911112222", "x", Friends::NotRegistered, "手机号未注册"},
        {"13800000000", "x", Friends::Queued, "已是好友"},
    };
    for (const auto& row : rows) {
        // A text left by the previous row must not pass for this row's.
        error.clear();
        EXPECT_EQ(friends.AddFriendByMobile(row.mobile, row.name, "hi", &error), row.result) << row.mobile;
        EXPECT_EQ(error, row.error) << row.mobile;
    }
    EXPECT_EQ(accepted.count(), 1u) << "an existing friend is told as accepted";
    // The last row returned Queued, yet nothing waits to be sent: an existing friend gets the
    // accepted event in place of a request.
    EXPECT_FALSE(friends.DealSendJob());

    // An answer with result 1 counts as a failed check, not as an unregistered mobile, and again
    // queues nothing.
    server.setRawAnswer("user/check_mobile", "{\"result\" : 1}");
    EXPECT_EQ(friends.AddFriendByMobile("13800000000", "x", "hi", &error), Friends::CheckFailed);
    EXPECT_FALSE(friends.DealSendJob());
    // The refusing answer is still set. Getting Offline and not CheckFailed shows that the
    // connection is considered before the directory's answer.
    offline = true;
    EXPECT_EQ(friends.AddFriendByMobile("13800000000", "x", "hi", &error), Friends::Offline);
}

// The process's stores with another roster store (null: none).
EngineStores withRoster(CSRstDB* rst)
{
    // A copy of the process's set, so putting in another roster store changes what the caller
    // receives and not what the process uses.
    EngineStores stores = EngineStores::Process();
    stores.rst = rst;
    return stores;
}

// Two accounts on a real chat server become friends through the jobs and
// their rosters show it; then one removes the other.
class FriendSide : public lumo::testing::RecordingSink {
public:
    // The reference member binds to the caller's pointer variable, not to the store behind it, so
    // that variable must outlive the side. The sync below is handed a copy of the pointer's value
    // at construction.
    FriendSide(ContactsWorld& world, CSRstDB*& rst, const std::string& uid) : world(world), rst(rst), uid(uid) {}
    using Base = lumo::testing::RecordingSink;
    // The overrides here share one pattern: the base records the call first, so that the test can
    // look it up in Calls(), then the same arguments go to the engine part responsible. The work
    // itself waits for pump().
    void OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text) override
    {
        Base::OnRecvSubscribe(from, to, nick, text);
        friends.OnRecvSubscribe(from, to, nick, text);
    }
    void OnRecvSubscribed(std::string from, std::string to) override
    {
        Base::OnRecvSubscribed(from, to);
        friends.OnRecvSubscribed(from, to);
    }
    void OnRecvUnsubscribe(std::string from, std::string to) override
    {
        Base::OnRecvUnsubscribe(from, to);
        friends.OnRecvUnsubscribe(from, to);
    }
    void OnRecvUnsubscribed(std::string from, std::string to) override
    {
        Base::OnRecvUnsubscribed(from, to);
        friends.OnRecvUnsubscribed(from, to);
    }
    void OnRecvRoster(std::list<RosterInfo> list) override
    {
        Base::OnRecvRoster(list);
        roster.OnRecvRoster(list);
    }
    // The answer to the client comes from the roster sync; what the recording base returns is
    // dropped.
    bool OnRosterPush(RosterInfo item) override
    {
        Base::OnRosterPush(item);
        return roster.OnRosterPush(item);
    }

    // Runs the side's three kinds of work on the calling thread until none is left. A roster
    // comparison comes after the friend jobs, and whatever it queues is picked up in the next
    // round.
    void pump()
    {
        while (friends.DealSendJob() || friends.DealRecvJob() || roster.DealRosterCompare()) {
        }
    }
    // "absent" keeps a peer without a cached item apart from one whose item has an empty
    // subscription.
    std::string subOf(const std::string& jid)
    {
        RosterInfo item;
        return world.caches.FindRosterItemByJid(jid, item) ? item.sub : "absent";
    }

    // The first three members come before friends and roster because the initializers of those two
    // read them.
    ContactsWorld& world;
    CSRstDB*& rst;
    std::string uid;
    chatcore::IMLogic logic;
    Poster poster;
    // The last argument answers "not offline" at all times; connection loss plays no part in this
    // test.
    Friends friends{poster,        world.broadcaster, logic,       world.account, world.caches,
                    world.details, world.cmsClient,   world.clock, rst,           [] { return false; }};
    RosterSync roster{poster,          world.cmsClient, world.account,  world.broadcaster, world.caches,
                      world.downloads, world.avatars,   world.sessions, withRoster(rst)};
};

// Polls until done() holds or `limit` has passed, however long each poll takes.
bool waitWithin(std::chrono::seconds limit, const std::function<bool()>& done)
{
    // A monotonic clock, so a change of the system time neither shortens nor stretches the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asks once more after the deadline, so a condition that came true during the last sleep or a
    // slow poll still counts.
    return done();
}

// How the chat sign-in begun after call `from` of the side ended: "OnRecvRoster"
// when signed in, else the failure the client told (refused credentials, a
// lost connection, its own time limit); empty while it runs.
std::string signInEnd(const FriendSide& side, size_t from)
{
    // The record of calls is not cleared between sign-ins, so `from` marks where the current one
    // begins and the first ending found after it decides. An OnAuthResult counts as an ending when
    // its first number is 0; any other lets the search go on.
    const auto calls = side.Calls();
    for (size_t i = from; i < calls.size(); ++i) {
        const auto& call = calls[i];
        if (call.op == "OnRecvRoster" || call.op == "OnNetError" || call.op == "OnTimeOut" ||
            (call.op == "OnAuthResult" && !call.numbers.empty() && call.numbers[0] == 0))
            return call.op;
    }
    return std::string();
}

using lumo::testing::chatToken;

TEST(FriendsOverChat, RequestAcceptAndDeleteRoundTrip)
{
    // By default, writing to a socket the other end has closed would end the whole test process
    // with this signal; ignored, the write fails with an error.
    std::signal(SIGPIPE, SIG_IGN);
    lumo::testing::ProsodyServer server;
    // The server is given the password the client derives from the token, not the token itself,
    // because that derived form is what the client signs in with.
    for (const char* uid : {"10001", "10002"})
        ASSERT_TRUE(server.addUser(uid, chatcore::XmppIMClient::SaslPassword(chatToken(uid))));
    ASSERT_TRUE(server.start()) << server.lastError();
    chatcore::XmppIMClient::SetDefaultCaFile(server.caFile());
    const std::string domain = server.domain();

    // A named variable and not a plain nullptr, since FriendSide keeps a reference to it.
    CSRstDB* noStore = nullptr;
    ContactsWorld worldA("13800010001");
    ContactsWorld worldB("13800010002");
    // Outlives both sides, whose chat threads may still report while they go.
    Recorder<CMsgSubscribe> askedB;
    worldB.broadcaster.AddEventListener(&askedB);
    for (ContactsWorld* w : {&worldA, &worldB})
        w->account.SetImDomain(domain);
    worldA.account.SetOwnUid(10001);
    worldB.account.SetOwnUid(10002);
    // The roster store is one per process: only B keeps one here.
    FriendSide a(worldA, noStore, "10001");
    FriendSide b(worldB, rstDB, "10002");
    // The sink is set before Connect so that no report of the sign-in is lost: signInEnd depends
    // on finding it among the recorded calls.
    for (FriendSide* side : {&a, &b}) {
        ASSERT_EQ(side->logic.Init(true), 0);
        side->logic.SetSink(side);
        ASSERT_EQ(side->logic.SetAccount(server.jid(side->uid).c_str(), chatToken(side->uid).c_str(), "pc_x"), 0);
        side->logic.Connect(server.host().c_str(), server.port());
    }
    // Steps between two signed-in clients take a few round trips; the limit
    // only ends a test that has already failed.
    auto until = [&](const std::function<bool()>& done) {
        // Both sides are pumped before each look at the condition. The server's reports lead to
        // nothing visible until their jobs have run, so waiting without pumping would just use up
        // the time.
        return waitWithin(std::chrono::seconds(30), [&] {
            a.pump();
            b.pump();
            return done();
        });
    };
    // A sign-in is waited for until it ends, well or not: on a loaded
    // machine under the sanitizers it takes seconds (each one builds
    // libstrophe's TLS context twice, and each build reads the system's
    // whole CA bundle), and the client gives up on its own after 30 s.
    auto signedIn = [&](FriendSide& side, size_t from) {
        std::string end;
        waitWithin(std::chrono::seconds(60), [&] {
            a.pump();
            b.pump();
            end = signInEnd(side, from);
            return !end.empty();
        });
        // An empty text in the message means that neither success nor failure was reported within
        // the limit.
        return ::testing::AssertionResult(end == "OnRecvRoster")
               << side.uid << "'s sign-in ended with \"" << end << "\"";
    };
    const std::string jidA = server.jid("10001");
    const std::string jidB = server.jid("10002");

    auto saw = [](FriendSide& side, const char* op) {
        for (const auto& call : side.Calls())
            if (call.op == op)
                return true;
        return false;
    };
    // The calls of a side in order, without the log lines, for the message of a failed wait.
    auto ops = [](FriendSide& side) {
        std::string all;
        for (const auto& call : side.Calls())
            if (call.op != "Log")
                all += call.op + " ";
        return all;
    };
    ASSERT_TRUE(signedIn(a, 0));
    ASSERT_TRUE(signedIn(b, 0));
    EXPECT_EQ(a.friends.AddFriend("10002", "你好"), 0);
    ASSERT_TRUE(until([&] { return askedB.count() == 1; })) << ops(a) << "|" << ops(b);
    std::list<SubAskData> pending;
    b.friends.GetSubAskList(pending);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().fromuid, "10001");

    EXPECT_EQ(b.friends.AgreeFriend("10001"), 0);
    // B's request back is approved by the server for A, who asked first.
    EXPECT_TRUE(until([&] { return a.subOf(jidB) == "both" && b.subOf(jidA) == "both"; }))
        << a.subOf(jidB) << " / " << b.subOf(jidA);
    EXPECT_FALSE(saw(a, "OnRecvSubscribe")) << "A has nothing to accept";
    b.friends.GetSubAskList(pending);
    EXPECT_TRUE(pending.empty());

    // A's next full roster carries what our servers add to B's item: its
    // remark, picture and sort key reach the cache, the picture is fetched;
    // what the directory holds about B comes with every owner's item of B,
    // under what A's own entry says.
    lumo::testing::TestCa pictureCa("Picture CA");
    lumo::testing::TestHttpServer pictures(pictureCa);
    // The body is the eight signature bytes of a PNG file and one more byte.
    pictures.server().Get("/b.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("\x89PNG\r\n\x1A\n", 8) + "b", "image/png");
    });
    pictures.start();
    // The engine's HTTP client has to accept the picture server's certificate before the next
    // roster makes it fetch from there.
    CSHttpClient::SetCaFile(pictureCa.caFile());
    ASSERT_TRUE(server.setRosterExtras(jidA, jidB, "B &amp; co", pictures.url("/b.png"), "bbb", "b"))
        << server.lastError();
    lumo::testing::ProsodyServer::DirectoryEntry directoryB;
    // The directory's sort key competes with the one in A's own entry and loses: the cached keys
    // are "bbb" and "b". The sex is in the directory entry alone and comes through as "1".
    directoryB.sortKey1 = "directory";
    directoryB.sex = "1";
    ASSERT_TRUE(server.setDirectoryEntry(jidB, directoryB)) << server.lastError();
    // Taken before the logout; counted from 0, the roster of the first sign-in would pass for the
    // end of the second.
    const size_t callsBefore = a.Calls().size();
    a.logic.Logout();
    a.logic.Connect(server.host().c_str(), server.port());
    ASSERT_TRUE(signedIn(a, callsBefore));
    RosterInfo seen;
    // B's item has been in the cache since the request was accepted, so finding it proves nothing.
    // A remark that is no longer empty shows that the new roster has arrived.
    ASSERT_TRUE(until([&] { return worldA.caches.FindRosterItemByJid(jidB, seen) && !seen.remark.empty(); }));
    EXPECT_EQ(seen.remark, "B & co");
    EXPECT_EQ(seen.zmpyq, "bbb");
    EXPECT_EQ(seen.zmpyf, "b");
    EXPECT_EQ(seen.sex, "1");
    EXPECT_EQ(seen.photourl, pictures.url("/b.png"));
    EXPECT_TRUE(fileExists(seen.photourllocalstore)) << seen.photourllocalstore;
    EXPECT_EQ(pictures.requestCount(), 1u);

    EXPECT_EQ(a.friends.DelFriend("10002"), 0);
    // Either outcome counts as removed: an item whose subscription is no longer "both", or no item
    // at all.
    EXPECT_TRUE(until([&] { return b.subOf(jidA) != "both"; })) << b.subOf(jidA);
    worldB.broadcaster.RemoveEventListener(&askedB);
    a.logic.Logout();
    b.logic.Logout();
}

}  // namespace
