#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat/CIMSendText.h"
#include "chat/SingleChat.h"
#include "chatcore/StanzaGate.h"
#include "chatcore/XmppIMClient.h"
#include "modhub/XMPPNode.h"
#include "prosody/ProsodyServer.h"
#include "support/ChatToken.h"

namespace {

using namespace chatcore;
using lumo::testing::ProsodyServer;
using Clock = std::chrono::steady_clock;

// Generous: a hostile stanza costs libstrophe seconds of CPU under the
// sanitizers, and a loaded machine stretches that several times over. The
// waits end as soon as their condition holds.
constexpr auto kWait = std::chrono::seconds(150);

using lumo::testing::chatToken;

// Counts what a client delivers, so a test can wait for a number of them.
class Counter : public IMEventHandler {
public:
    void OnEvent(IMEvent* event) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (event->category == evt::Presence && event->kind == evt::Roster)
                ++m_rosters;
            if (event->category == evt::Message && event->kind == evt::OrgChanged)
                ++m_orgChanges;
            if (event->category == evt::Message && event->kind == evt::MessageKindOf(evt::OneToOne, evt::Text))
                ++m_texts;
        }
        event->Release();
        m_changed.notify_all();
    }

    bool waitFor(const std::function<bool(int rosters, int orgChanges, int texts)>& done)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_until(hold, Clock::now() + kWait, [&] { return done(m_rosters, m_orgChanges, m_texts); });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_rosters = 0;
    int m_orgChanges = 0;
    int m_texts = 0;
};

struct Account {
    Account(ProsodyServer& server, const std::string& name) : jid(server.jid(name))
    {
        EXPECT_EQ(client.Init(), 0);
        client.SetCaFile(server.caFile());
        client.SetHandler(&events);
        client.SetServer(server.host().c_str(), server.port());
        client.SetAccount(jid.c_str(), chatToken(std::string("tk-") + name, "1").c_str(), "pc_1");
        client.Connect();
    }
    bool signedIn()
    {
        return events.waitFor([](int rosters, int, int) { return rosters > 0; });
    }

    std::string jid;
    Counter events;
    XmppIMClient client;
};

double processCpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec * 1000.0 + use.ru_utime.tv_usec / 1000.0 + use.ru_stime.tv_sec * 1000.0 +
           use.ru_stime.tv_usec / 1000.0;
}

class XmppLoopBounds : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::signal(SIGPIPE, SIG_IGN);
        s_server = new ProsodyServer();
        s_server->withoutStreamManagement();
        for (const char* name : {"alice", "bob"})
            ASSERT_TRUE(s_server->addUser(name, XmppIMClient::SaslPassword(chatToken(std::string("tk-") + name, "1"))));
        ASSERT_TRUE(s_server->start()) << s_server->lastError();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    ProsodyServer& server() { return *s_server; }
    static ProsodyServer* s_server;
};

ProsodyServer* XmppLoopBounds::s_server = nullptr;

std::string message(const std::string& to, const std::string& inner)
{
    return "<message from=\"localhost\" to=\"" + to + "\">" + inner + "</message>";
}

// Hostile stanzas pushed by the server are dropped whole, each at a cost
// linear in its size, and the connection goes on: the ordinary notice after
// each one arrives.
TEST_F(XmppLoopBounds, HostileStanzasAreDroppedAndTheNextNoticeArrives)
{
    Account alice(server(), "alice");
    ASSERT_TRUE(alice.signedIn());
    std::string attributes = "<x xmlns=\"urn:test\"";
    for (int i = 0; i < 30000; ++i)
        attributes += " a" + std::to_string(i) + "=\"v\"";
    attributes += "/>";
    std::string children = "<x xmlns=\"urn:test\">";
    // Past our bound, yet few enough for libstrophe, which appends each child
    // at the end of a list it walks (its cost, not ours, grows with the square).
    for (int i = 0; i < 25000; ++i)
        children += "<a/>";
    children += "</x>";
    std::string deep = "<x xmlns=\"urn:test\">";
    for (int i = 0; i < 1000; ++i)
        deep += "<a>";
    for (int i = 0; i < 1000; ++i)
        deep += "</a>";
    deep += "</x>";
    struct Case {
        const char* label;
        std::string inner;
    } cases[] = {{"30,000 attributes", attributes}, {"25,000 children", children}, {"1,000 deep", deep}};
    int notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const uint64_t dropped = alice.client.Counters().droppedStanzas;
        const double cpu = processCpuMs();
        if (!server().pushStanza(message(alice.jid, c.inner))) {
            std::fprintf(stderr, "%s: refused by the server\n", c.label);
            continue;
        }
        ASSERT_TRUE(server().pushOrgChange(alice.jid, 1, 2, 0, 0)) << server().lastError();
        ++notices;
        ASSERT_TRUE(alice.events.waitFor([&](int, int orgChanges, int) { return orgChanges >= notices; }));
        std::fprintf(stderr, "%s: %.0f ms process CPU, stanza dropped: %s\n", c.label, processCpuMs() - cpu,
                     alice.client.Counters().droppedStanzas > dropped ? "yes" : "no");
        EXPECT_EQ(alice.client.Counters().droppedStanzas, dropped + 1);
    }
}

std::string repeated(const std::string& piece, size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// What a hostile server can write past every limit of its own: the bytes
// reach the client as they are. Each shape is dropped before libstrophe
// builds or prints it (or, the long body, refused by the reader), and the
// notice written after it arrives. What a stanza costs is counted, not
// timed: none of a dropped stanza's bytes reach libstrophe (whose tree of
// 100,000 children took 42 s), the gate's own parser stops at its bounds
// whatever the stanza's size, and it never holds more than one stanza's
// bound of bytes.
TEST_F(XmppLoopBounds, RawHostileStanzasFromTheServerCostLittleAndTheNextNoticeArrives)
{
    Account alice(server(), "alice");
    ASSERT_TRUE(alice.signedIn());
    const std::string head = "<message type=\"chat\" from=\"localhost\" to=\"" + alice.jid + "\">";
    auto nested = [&](size_t levels) {
        return head + "<x xmlns=\"urn:test\">" + repeated("<a>", levels) + repeated("</a>", levels) + "</x></message>";
    };
    auto wide = [&](size_t children) {
        return head + "<x xmlns=\"urn:test\">" + repeated("<a/>", children) + "</x></message>";
    };
    auto body = [&](size_t bytes) { return head + "<body>" + std::string(bytes, 'x') + "</body></message>"; };
    // Sizes just past each bound, and one far past the children's: the counts
    // show whether the cost follows the bound or the stanza.
    struct Case {
        const char* label;
        std::string bytes;
        bool dropped;    // by the gate; otherwise it reaches the reader
        bool delivered;  // a text event comes of it
    } cases[] = {
        {"100,000 levels", nested(100000), true, false},
        {"60,000 children", wide(60000), true, false},
        {"100,000 children", wide(100000), true, false},
        {"20,000 children (the bound)", wide(20000), false, false},
        // Past twice the bound, so that holding what follows the refusal shows.
        {"17 MB body", body(17u * 1000 * 1000), true, false},
        {"100 KB body", body(100 * 1000), false, false},
        {"60 KB body", body(60 * 1000), false, true},
    };
    // The gate's parser events for one dropped stanza: each element up to
    // the bounds opens and closes, and each read of a long text is a piece.
    using modhub::xmpp::StanzaLimits;
    const uint64_t kDroppedEvents =
        2 * (StanzaLimits::kMaxChildren + StanzaLimits::kMaxDepth + 16) + StanzaGate::kMaxStanzaBytes / 1024;
    // The notice and what else the server says meanwhile.
    const uint64_t kBesideBytes = 16 * 1024;
    const size_t kPushPiece = 512 * 1024;
    int notices = 0;
    int texts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const uint64_t dropped = alice.client.Counters().droppedStanzas;
        const StanzaGateWork before = StanzaGateTotals();
        const double cpu = processCpuMs();
        const auto from = Clock::now();
        // In pieces: the test server copies what it has yet to write at each
        // write, so one push of megabytes costs it the square of their size.
        for (size_t at = 0; at < c.bytes.size(); at += kPushPiece)
            ASSERT_TRUE(server().pushRaw(alice.jid, c.bytes.substr(at, kPushPiece))) << server().lastError();
        ASSERT_TRUE(server().pushOrgChange(alice.jid, 1, 2, 0, 0)) << server().lastError();
        ++notices;
        texts += c.delivered ? 1 : 0;
        ASSERT_TRUE(alice.events.waitFor([&](int, int orgChanges, int) { return orgChanges >= notices; }));
        const StanzaGateWork after = StanzaGateTotals();
        const uint64_t passed = after.passed - before.passed;
        const uint64_t events = after.events - before.events;
        std::fprintf(stderr,
                     "%s (%zu bytes): %llu bytes to libstrophe, %llu gate events, %.0f ms process CPU, notice after "
                     "%.2f s, dropped: %s\n",
                     c.label, c.bytes.size(), static_cast<unsigned long long>(passed),
                     static_cast<unsigned long long>(events), processCpuMs() - cpu,
                     std::chrono::duration<double>(Clock::now() - from).count(),
                     alice.client.Counters().droppedStanzas > dropped ? "yes" : "no");
        EXPECT_EQ(alice.client.Counters().droppedStanzas, dropped + (c.dropped ? 1 : 0));
        EXPECT_GE(after.received - before.received, c.bytes.size());
        if (c.dropped) {
            EXPECT_LT(passed, kBesideBytes);
            EXPECT_LT(events, kDroppedEvents);
        } else {
            EXPECT_GE(passed, c.bytes.size());
        }
        EXPECT_LE(after.mostHeld, StanzaGate::kMaxStanzaBytes + kBesideBytes);
        EXPECT_TRUE(alice.events.waitFor([&](int, int, int got) { return got >= texts; }));
    }
    EXPECT_TRUE(alice.events.waitFor([&](int, int, int got) { return got == texts; }));
}

// The liveness questions a client writes (pings, or stream-management
// requests) and the server's answers to them, and its connection events.
class Liveness : public IMEventHandler {
public:
    void OnEvent(IMEvent* event) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (event->category == evt::Traffic) {
                const std::string& text = static_cast<const TrafficPayload*>(event->payload)->text;
                if (event->kind == evt::Sent && text.find("urn:xmpp:ping") != std::string::npos)
                    m_pings.insert(idIn(text));
                else if (event->kind == evt::Sent && text.rfind("<r xmlns=\"urn:xmpp:sm:3\"", 0) == 0)
                    ++m_requests;
            } else if (event->category == evt::Presence && event->kind == evt::Roster) {
                ++m_signIns;
            } else if (event->category == evt::Connection) {
                m_connection.push_back(event->kind);
            } else if (event->category == evt::Message && event->kind == evt::OrgChanged) {
                ++m_notices;
            }
        }
        event->Release();
        m_changed.notify_all();
    }

    static std::string idIn(const std::string& stanza)
    {
        const size_t at = stanza.find(" id=\"");
        return at == std::string::npos ? std::string() : stanza.substr(at + 5, stanza.find('"', at + 5) - at - 5);
    }

    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_until(hold, Clock::now() + kWait, done);
    }
    bool lost() const
    {
        return std::find(m_connection.begin(), m_connection.end(), evt::Disconnected) != m_connection.end();
    }
    size_t asked() const { return m_pings.size() + static_cast<size_t>(m_requests); }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_pings;  // ids of the pings the client wrote
    int m_requests = 0;             // stream-management requests it wrote
    int m_signIns = 0;
    int m_notices = 0;
    std::vector<int> m_connection;
};

// A quiet client asks the server now and then and keeps its connection
// while the server answers (a question goes out only once the last one was
// answered, nothing else being said); once the server stops (paused, its socket still
// open) the unanswered question ends the connection as a loss.
void quietConnectionIsKeptWhileAnsweredAndLostWhenNot(ProsodyServer& server, bool streamManagement)
{
    Liveness events;
    XmppIMClient client;
    ASSERT_EQ(client.Init(), 0);
    client.SetCaFile(server.caFile());
    client.SetHandler(&events);
    client.SetMode(true);
    client.SetLivenessCheck(std::chrono::milliseconds(100), std::chrono::seconds(20));
    client.SetServer(server.host().c_str(), server.port());
    const std::string jid = server.jid("alice");
    client.SetAccount(jid.c_str(), chatToken("tk-alice", "1").c_str(), "pc_1");
    client.Connect();
    ASSERT_TRUE(events.waitFor([&] { return events.asked() >= 6 || events.lost(); }));
    ASSERT_TRUE(server.pushOrgChange(jid, 1, 2, 0, 0)) << server.lastError();
    ASSERT_TRUE(events.waitFor([&] { return events.m_notices >= 1 || events.lost(); }));
    size_t asked;
    {
        std::lock_guard<std::mutex> hold(events.m_lock);
        EXPECT_EQ(events.m_connection, (std::vector<int>{evt::ServerTime, evt::Connected}));
        EXPECT_EQ(events.m_notices, 1);
        EXPECT_EQ(events.m_requests > 0, streamManagement);
        EXPECT_EQ(!events.m_pings.empty(), !streamManagement);
    }

    client.SetLivenessCheck(std::chrono::milliseconds(100), std::chrono::milliseconds(500));
    client.Disconnect();
    client.Connect();
    ASSERT_TRUE(events.waitFor([&] { return events.m_signIns >= 2 || events.lost(); }));
    {
        std::lock_guard<std::mutex> hold(events.m_lock);
        asked = events.asked();
    }
    server.pause();
    const bool lost = events.waitFor([&] { return events.lost(); });
    server.resume();
    ASSERT_TRUE(lost);
    std::lock_guard<std::mutex> hold(events.m_lock);
    EXPECT_GT(events.asked(), asked);
    EXPECT_EQ(events.m_connection,
              (std::vector<int>{evt::ServerTime, evt::Connected, evt::ServerTime, evt::Connected, evt::Disconnected}));
}

TEST_F(XmppLoopBounds, QuietConnectionIsKeptWhileThePingsAreAnsweredAndLostWhenNot)
{
    quietConnectionIsKeptWhileAnsweredAndLostWhenNot(server(), false);
}

TEST(XmppLoopBoundsWithStreamManagement, QuietConnectionIsKeptWhileTheRequestsAreAnsweredAndLostWhenNot)
{
    ProsodyServer server;
    ASSERT_TRUE(server.addUser("alice", XmppIMClient::SaslPassword(chatToken("tk-alice", "1"))));
    ASSERT_TRUE(server.start()) << server.lastError();
    quietConnectionIsKeptWhileAnsweredAndLostWhenNot(server, true);
}

// An idle signed-in client sleeps: its loop wakes at most a few times a
// second (counted by the loop itself over the stretch it idles).
TEST_F(XmppLoopBounds, IdleSignedInClientWakesAtMostAFewTimesASecond)
{
    Account alice(server(), "alice");
    ASSERT_TRUE(alice.signedIn());
    const auto before = alice.client.Counters();
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the idle stretch being measured
    const auto after = alice.client.Counters();
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    const double wakeUps = static_cast<double>(after.wakeUps - before.wakeUps) / seconds;
    std::fprintf(stderr, "idle: %.1f wake-ups/s, %.1f turns/s\n", wakeUps,
                 static_cast<double>(after.turns - before.turns) / seconds);
    EXPECT_LE(wakeUps, 4.0);
}

// A burst of 1 MB over TLS, in messages larger than one read of the loop,
// arrives with no sleep that ended only by its time limit in between.
TEST_F(XmppLoopBounds, MegabyteBurstOverTlsArrivesWithoutStalls)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());
    const int count = 40;
    const std::string body(25 * 1024, 'x');
    const auto before = alice.client.Counters();
    for (int i = 0; i < count; ++i) {
        TextMsgInfo t;
        t.msgId = bob.client.NewPacketId();
        t.toJid = alice.jid;
        t.fromJid = bob.client.GetJid();
        t.body = body;
        ASSERT_EQ(bob.client.Send(new SingleChat<CIMSendText>(&t)), 0);
    }
    ASSERT_TRUE(alice.events.waitFor([&](int, int, int texts) { return texts >= count; }));
    const auto after = alice.client.Counters();
    std::fprintf(stderr, "burst: %llu turns, %llu wake-ups, %llu timed out\n",
                 static_cast<unsigned long long>(after.turns - before.turns),
                 static_cast<unsigned long long>(after.wakeUps - before.wakeUps),
                 static_cast<unsigned long long>(after.timedOutWaits - before.timedOutWaits));
    // Without the extra turns each TLS record left behind waits out a timer:
    // dozens of time-outs for a megabyte. A slow sender may leave a few.
    EXPECT_LE(after.timedOutWaits - before.timedOutWaits, 5u);
}

}  // namespace

namespace {

// Measured by hand (--gtest_also_run_disabled_tests), not in the suite: with
// the default liveness settings, a client left idle for ten minutes on the
// test server, with stream management and without, keeps its connection.
TEST(XmppLoopBoundsMeasure, DISABLED_IdleForTenMinutesWithTheDefaults)
{
    ProsodyServer withRequests;
    ProsodyServer withPings;
    withPings.withoutStreamManagement();
    struct Idle {
        explicit Idle(ProsodyServer& s) : server(s) {}
        ProsodyServer& server;
        Liveness events;
        XmppIMClient client;
    };
    std::vector<std::unique_ptr<Idle>> idle;
    for (ProsodyServer* server : {&withRequests, &withPings}) {
        ASSERT_TRUE(server->addUser("alice", XmppIMClient::SaslPassword(chatToken("tk-alice", "1"))));
        ASSERT_TRUE(server->start()) << server->lastError();
        idle.push_back(std::make_unique<Idle>(*server));
        Idle& one = *idle.back();
        ASSERT_EQ(one.client.Init(), 0);
        one.client.SetCaFile(server->caFile());
        one.client.SetHandler(&one.events);
        one.client.SetMode(true);
        one.client.SetServer(server->host().c_str(), server->port());
        one.client.SetAccount(server->jid("alice").c_str(), chatToken("tk-alice", "1").c_str(), "pc_1");
        one.client.Connect();
        ASSERT_TRUE(one.events.waitFor([&] { return one.events.m_signIns >= 1; }));
    }
    const double cpu = processCpuMs();
    std::this_thread::sleep_for(std::chrono::minutes(10));  // the idle stretch being measured
    for (auto& one : idle) {
        ASSERT_TRUE(one->server.pushOrgChange(one->server.jid("alice"), 1, 2, 0, 0));
        EXPECT_TRUE(one->events.waitFor([&] { return one->events.m_notices >= 1 || one->events.lost(); }));
        std::lock_guard<std::mutex> hold(one->events.m_lock);
        std::fprintf(stderr, "%s: %zu questions in 10 min, connection events %zu, lost %d, notice %d\n",
                     one->events.m_requests ? "stream management" : "pings", one->events.asked(),
                     one->events.m_connection.size(), one->events.lost(), one->events.m_notices);
        EXPECT_FALSE(one->events.lost());
    }
    std::fprintf(stderr, "process CPU over the idle stretch: %.0f ms\n", processCpuMs() - cpu);
}

}  // namespace
