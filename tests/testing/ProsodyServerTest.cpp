/*
 * Runs ProsodyServer instances and checks what XMPP clients see of them: starting and stopping,
 * sign-in, receipts, offline storage, pushed notices, bulletins, friendships and rooms. A test
 * sends raw XML through a Client, whose handler keeps a clone of each incoming stanza, and the
 * waiting methods then search that list with a Match. Stanzas arrive only while the shared Strophe
 * loop is pumped, which the Client's waits do for all connections of the test together. A Client
 * refers to its Strophe and its server, so both must outlive it, and stanza pointers it hands out
 * live as long as it does.
 */
#include "prosody/ProsodyServer.h"
#include "support/TestCa.h"

#include <gtest/gtest.h>
#include <strophe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using lumo::testing::ProsodyServer;
using lumo::testing::TestCa;

namespace {

using Clock = std::chrono::steady_clock;
using Match = std::function<bool(xmpp_stanza_t*)>;

// One libstrophe context for all clients of a test; waiting pumps every
// connection, so a server push to one client never waits on another.
class Strophe {
public:
    // The two null arguments choose libstrophe's default allocator and no log output.
    Strophe() : m_ctx(xmpp_ctx_new(nullptr, nullptr))
    {
        // TLS writes an alert to a socket the server has dropped; that must
        // not end the test process.
        ::signal(SIGPIPE, SIG_IGN);
    }
    // The connections belong to this context, so the clients must be gone by now. Tests get that
    // by declaring the Strophe before its clients, or by holding it in the fixture.
    ~Strophe() { xmpp_ctx_free(m_ctx); }
    // The object owns the context, and a copy would free it a second time.
    Strophe(const Strophe&) = delete;
    Strophe& operator=(const Strophe&) = delete;

    xmpp_ctx_t* ctx() const { return m_ctx; }
    // Runs the loop until `done` or `atMost` passes; the last value of done.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds atMost = std::chrono::seconds(10))
    {
        // The condition is tested before the clock, so one that already holds returns true without
        // running the loop, and a wait of zero still tests it at least once.
        const auto deadline = Clock::now() + atMost;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            // Waits up to 10 ms for network events, then lets the loop above look at the condition
            // and the deadline again. The handlers of all clients run inside this call, on the
            // calling thread.
            xmpp_run_once(m_ctx, 10);
        }
        return true;
    }

private:
    xmpp_ctx_t* m_ctx;
};

// A bare libstrophe client that keeps every stanza it receives.
class Client {
public:
    // Prepares the connection without opening it; connect() does that. An empty caFile stands for
    // the server's own CA, so a test passes a path only to see another CA refused. The server is
    // kept by reference and asked for host and port at connect time, which lets a client follow
    // whatever port the server has then.
    Client(Strophe& strophe, const ProsodyServer& server, const std::string& user, const std::string& password,
           const std::string& caFile = "", const std::string& resource = "test")
        : m_strophe(strophe), m_server(server), m_conn(xmpp_conn_new(strophe.ctx()))
    {
        // No stream management: a resumable session would outlive the
        // server's shutdown notice that these tests look for.
        xmpp_conn_set_flags(m_conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
        xmpp_conn_set_cafile(m_conn, (caFile.empty() ? server.caFile() : caFile).c_str());
        m_jid = server.jid(user) + "/" + resource;
        xmpp_conn_set_jid(m_conn, m_jid.c_str());
        xmpp_conn_set_pass(m_conn, password.c_str());
        // Null for namespace, name and type lets the handler see all stanzas. It is registered
        // with this object's address, so the client must stay where it was built; hence no
        // copying, and signIn returns a unique_ptr.
        xmpp_handler_add(m_conn, &Client::onStanza, nullptr, nullptr, nullptr, this);
    }
    // Closing is a conversation with the server: xmpp_disconnect starts it, and the loop has to
    // run for the stream to end. The wait is cut at two seconds so that a server that no longer
    // answers cannot hold up the test.
    ~Client()
    {
        if (m_state == State::Connected) {
            xmpp_disconnect(m_conn);
            m_strophe.pumpUntil([this] { return m_state != State::Connected; }, std::chrono::seconds(2));
        }
        // Each kept stanza holds a reference taken in onStanza, given back here. Pointers returned
        // by waitFor become invalid at this point.
        for (xmpp_stanza_t* s : m_received)
            xmpp_stanza_release(s);
        xmpp_conn_release(m_conn);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects and signs in; with `presence`, sends the initial presence
    // (which also releases stored offline messages).
    bool connect(bool presence = true)
    {
        // Set before the attempt, since the connection callback overwrites it. The wait below ends
        // as soon as the state is something else, be it success or failure.
        m_state = State::Connecting;
        if (xmpp_connect_client(m_conn, m_server.host().c_str(), static_cast<unsigned short>(m_server.port()),
                                &Client::onConnection, this) != XMPP_EOK)
            return false;
        // The result of the wait is not needed: after a timeout the state is still Connecting, and
        // the last line then returns false.
        m_strophe.pumpUntil([this] { return m_state != State::Connecting; });
        if (m_state == State::Connected && presence) {
            send("<presence/>");
            // The server echoes the presence once it has taken it, so pushes
            // after this point find the session available.
            if (!waitFor([this](xmpp_stanza_t* s) {
                    const char* from = xmpp_stanza_get_from(s);
                    // The full address is compared, resource included, so the presence of another
                    // session or of a contact does not pass for the echo.
                    return std::string(xmpp_stanza_get_name(s)) == "presence" && from && m_jid == from;
                }))
                return false;
        }
        return m_state == State::Connected;
    }
    bool connected() const { return m_state == State::Connected; }
    bool secured() { return xmpp_conn_is_secured(m_conn) != 0; }
    bool waitDisconnected()
    {
        return m_strophe.pumpUntil([this] { return m_state == State::Disconnected; });
    }
    int error() const { return m_error; }
    // The stream error that closed the connection, XMPP_SE_UNDEFINED_CONDITION when none.
    xmpp_error_type_t streamError() const { return m_streamError; }
    const std::string& jid() const { return m_jid; }

    // The XML is passed as an argument and not as the format, so a percent sign in it stays plain
    // text. The text is queued and goes out when the loop next runs, so a send needs a later wait
    // to take effect.
    void send(const std::string& xml) { xmpp_send_raw_string(m_conn, "%s", xml.c_str()); }

    // The first received stanza, not taken before, that matches; null when
    // none arrives in time.
    xmpp_stanza_t* waitFor(const Match& match, std::chrono::milliseconds atMost = std::chrono::seconds(10))
    {
        // Stays null when the pump times out, which callers turn into a failure through ASSERT_NE
        // or through the null-tolerant helpers below.
        xmpp_stanza_t* found = nullptr;
        m_strophe.pumpUntil(
            [&] {
                // The search starts at the oldest stanza on each pass, so one that came before
                // this call is found as well and tests need not wait in order of arrival. Marking
                // it taken makes a second wait with the same match return the next one: two waits
                // for a receipt give two different receipts.
                for (std::size_t i = 0; i < m_received.size(); ++i) {
                    if (!m_taken[i] && match(m_received[i])) {
                        m_taken[i] = true;
                        found = m_received[i];
                        return true;
                    }
                }
                return false;
            },
            atMost);
        return found;
    }
    // Pumps for `span` and counts the matching stanzas received so far.
    int countAfter(const Match& match, std::chrono::milliseconds span)
    {
        // The condition never holds, so the loop runs for the whole span and gives unwanted
        // stanzas time to arrive. The count below also includes stanzas already taken by waitFor,
        // so it covers the client's whole history, not just this span.
        m_strophe.pumpUntil([] { return false; }, span);
        int n = 0;
        for (xmpp_stanza_t* s : m_received)
            n += match(s) ? 1 : 0;
        return n;
    }

    // Pumps until `n` matching stanzas have been received, or until none
    // has come for `quiet`: a backlog takes as long as the machine needs,
    // a stall still ends the wait. How many matched.
    int waitForCount(const Match& match, int n, std::chrono::milliseconds quiet)
    {
        int found = 0;
        // Remembers how far the list has been examined, so each stanza goes to the match once.
        // That keeps a backlog of thousands linear, and it allows a match that records what it has
        // seen, as the backlog test uses.
        std::size_t seen = 0;
        for (;;) {
            // A new match ends the pump early, and the next round starts with the full quiet time
            // again. With a quiet time of one minute, a backlog may take many minutes in all, as
            // long as no single gap lasts that minute.
            const int before = found;
            m_strophe.pumpUntil(
                [&] {
                    for (; seen < m_received.size(); ++seen)
                        found += match(m_received[seen]) ? 1 : 0;
                    return found >= n || found > before;
                },
                quiet);
            // An unchanged count means the pump ran out its quiet time. The result can exceed n,
            // because all stanzas received by then are counted before the target is compared.
            if (found >= n || found == before)
                return found;
        }
    }

private:
    // Idle lasts until connect() is called. Disconnected covers both a session that ended and an
    // attempt that failed, which m_error and m_streamError help to tell apart.
    enum class State { Idle, Connecting, Connected, Disconnected };

    // Called by libstrophe from within the loop. For a client connection the connect event comes
    // after authentication, so Connected means signed in and not merely reachable. The stream
    // error is null when the connection simply dropped, and the stored value then keeps its
    // default.
    static void onConnection(xmpp_conn_t*, xmpp_conn_event_t status, int error, xmpp_stream_error_t* streamError,
                             void* userdata)
    {
        auto* self = static_cast<Client*>(userdata);
        if (status == XMPP_CONN_CONNECT) {
            self->m_state = State::Connected;
        } else if (status == XMPP_CONN_DISCONNECT || status == XMPP_CONN_FAIL) {
            self->m_state = State::Disconnected;
            self->m_error = error;
            if (streamError)
                self->m_streamError = streamError->type;
        }
    }
    static int onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
    {
        auto* self = static_cast<Client*>(userdata);
        // The stanza is lent for the length of the callback; the clone takes a reference that
        // keeps it beyond that. The flag pushed next keeps both lists the same length.
        self->m_received.push_back(xmpp_stanza_clone(stanza));
        self->m_taken.push_back(false);
        // A non-zero result keeps the handler registered; zero would remove it after the first
        // stanza.
        return 1;
    }

    Strophe& m_strophe;
    const ProsodyServer& m_server;
    xmpp_conn_t* m_conn;
    std::string m_jid;
    State m_state = State::Idle;
    int m_error = 0;
    xmpp_error_type_t m_streamError = XMPP_SE_UNDEFINED_CONDITION;
    std::vector<xmpp_stanza_t*> m_received;
    // Entry i tells whether waitFor has already handed out m_received[i], so the two vectors must
    // grow together.
    std::vector<bool> m_taken;
};

// Accepts a null stanza and gives an empty string for a missing attribute, so lookups can be
// nested: when a receipt or one of its children is absent, the comparison fails with a readable
// value and the test program does not crash. An absent attribute and an empty one look the same
// here.
std::string attr(xmpp_stanza_t* s, const char* name)
{
    const char* v = s ? xmpp_stanza_get_attribute(s, name) : nullptr;
    return v ? v : "";
}
// Passes null through, like the three helpers after it, so a chain of lookups ends in null at the
// first missing step.
xmpp_stanza_t* child(xmpp_stanza_t* s, const char* name, const char* ns)
{
    return s ? xmpp_stanza_get_child_by_name_and_ns(s, name, ns) : nullptr;
}
xmpp_stanza_t* named(xmpp_stanza_t* s, const char* name)
{
    return s ? xmpp_stanza_get_child_by_name(s, name) : nullptr;
}
xmpp_stanza_t* firstChild(xmpp_stanza_t* s)
{
    return s ? xmpp_stanza_get_children(s) : nullptr;
}
xmpp_stanza_t* next(xmpp_stanza_t* s)
{
    return s ? xmpp_stanza_get_next(s) : nullptr;
}
std::string text(xmpp_stanza_t* s)
{
    if (!s)
        return "";
    // libstrophe returns a newly allocated copy, or null when there is no text. It has to be freed
    // through the stanza's own context, after its content has been copied out.
    char* t = xmpp_stanza_get_text(s);
    std::string out = t ? t : "";
    if (t)
        xmpp_free(xmpp_stanza_get_context(s), t);
    return out;
}
// Writes the whole stanza out for failure messages, so that a failed check shows what the server
// really sent.
std::string xml(xmpp_stanza_t* s)
{
    if (!s)
        return "(none)";
    char* buf = nullptr;
    size_t len = 0;
    xmpp_stanza_to_text(s, &buf, &len);
    std::string out(buf, len);
    xmpp_free(xmpp_stanza_get_context(s), buf);
    return out;
}
std::string bare(const std::string& jid)
{
    // Without a slash, find gives npos and substr returns the whole text, so a bare address passes
    // unchanged; "bob@localhost/test" becomes "bob@localhost".
    return jid.substr(0, jid.find('/'));
}

// A stanza of that name with a child of that name and namespace.
Match has(const char* stanza, const char* childName, const char* ns)
{
    // The names are captured as pointers, not as copies, so the texts must outlive the match. The
    // callers pass literals and the constants below.
    return [=](xmpp_stanza_t* s) {
        return std::string(xmpp_stanza_get_name(s)) == stanza && child(s, childName, ns) != nullptr;
    };
}
Match iqAnswer(const std::string& id)
{
    // The id is a std::string and captured by value, so a temporary passed by the caller is no
    // problem.
    return [=](xmpp_stanza_t* s) { return std::string(xmpp_stanza_get_name(s)) == "iq" && attr(s, "id") == id; };
}
Match messageWithBody(const std::string& body)
{
    return [=](xmpp_stanza_t* s) {
        // Looks at the first body child; a message without one has the text "" and so matches no
        // body a test waits for.
        return std::string(xmpp_stanza_get_name(s)) == "message" && text(named(s, "body")) == body;
    };
}

constexpr const char* kReceipts = "urn:lumo:receipts:server";
constexpr const char* kMucUser = "http://jabber.org/protocol/muc#user";
constexpr const char* kAddress = "http://jabber.org/protocol/address";
constexpr const char* kExtra = "http://jabber.org/protocol/muc#extra";

// A running server with two accounts, one registered before the start and
// one while running.
class ProsodyServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Alice is registered while the server is stopped and bob while it runs, so tests that
        // sign both in rely on both ways of adding an account.
        ASSERT_TRUE(server.addUser("alice", "alice-pw")) << server.lastError();
        ASSERT_TRUE(server.start()) << server.lastError();
        ASSERT_TRUE(server.addUser("bob", "bob-pw")) << server.lastError();
    }

    std::unique_ptr<Client> signIn(const std::string& user, const std::string& resource = "test")
    {
        // Derives the password from the name, so this helper fits accounts registered as name plus
        // "-pw", as the fixture and the tests do.
        auto c = std::make_unique<Client>(strophe, server, user, user + "-pw", "", resource);
        // A function with a result cannot use ASSERT, so the client is returned even if sign-in
        // failed; the failure is recorded here with both sides' errors.
        EXPECT_TRUE(c->connect()) << user << " error " << c->error() << "\n" << server.lastError();
        return c;
    }

    // Members are destroyed in reverse order, so the context goes before the server. Clients are
    // locals of the test body and are gone before either.
    ProsodyServer server;
    Strophe strophe;
};

TEST(ProsodyServerLife, StartsOnFreePortsStopsAndRestartsOnTheSamePort)
{
    // Two servers run at once, so fixed ports would collide; the test expects different client
    // ports, and an admin port apart from the client port.
    ProsodyServer one, two;
    ASSERT_TRUE(one.start()) << one.lastError();
    ASSERT_TRUE(two.start()) << two.lastError();
    EXPECT_NE(one.port(), two.port());
    EXPECT_NE(one.port(), one.adminPort());

    // Remembered to check that a restart takes the same port again, so that clients can reconnect
    // with the settings they have.
    const int port = one.port();
    one.stop();
    EXPECT_FALSE(one.isRunning());
    EXPECT_FALSE(one.waitReady(std::chrono::milliseconds(100)));
    ASSERT_TRUE(one.addUser("carol", "carol-pw")) << one.lastError();  // while stopped
    ASSERT_TRUE(one.start()) << one.lastError();
    EXPECT_EQ(port, one.port());

    // A stop closes the streams with a shutdown error; a kill just drops them.
    Strophe strophe;
    Client carol(strophe, one, "carol", "carol-pw");
    ASSERT_TRUE(carol.connect());
    // The client keeps reading while the server goes, as a real one does.
    std::thread stopper([&one] { one.stop(); });
    // The stop runs on the other thread, so this one is free to pump the loop and read the
    // server's closing error.
    EXPECT_TRUE(carol.waitDisconnected());
    // The server must have finished stopping before it is started again below.
    stopper.join();
    EXPECT_EQ(XMPP_SE_SYSTEM_SHUTDOWN, carol.streamError());

    ASSERT_TRUE(one.start()) << one.lastError();
    Client again(strophe, one, "carol", "carol-pw");
    ASSERT_TRUE(again.connect());
    // No second thread is needed here: a kill sends no farewell to read, and the dropped
    // connection is noticed when the loop runs next.
    one.kill();
    EXPECT_TRUE(again.waitDisconnected());
    // This is the value the client starts with, so it shows that no stream error arrived, unlike
    // after the orderly stop.
    EXPECT_EQ(XMPP_SE_UNDEFINED_CONDITION, again.streamError());
    EXPECT_FALSE(one.pushOrgChange(one.jid("carol"), 1, 2, 3, 4));  // nothing to push to
}

// A paused server reads nothing: a connection made meanwhile waits to be
// accepted, and the server takes it once it runs again.
TEST(ProsodyServerLife, APausedServerLeavesNewConnectionsWaitingToBeAccepted)
{
    ProsodyServer server;
    ASSERT_TRUE(server.start()) << server.lastError();
    server.pause();
    // The start's own probes may not have been taken yet.
    const int before = server.waitingConnections();
    // A plain TCP socket is enough, without TLS or XMPP: the kernel completes the handshake for a
    // listening port by itself, so connect succeeds although the server is paused, and the
    // connection stays queued until accepted.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Polls with a sleep, as no libstrophe loop runs in this test. The condition is asked once
    // more at the end, so the result tells the final state even if time ran out.
    auto waitUntil = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    // Compared with the count taken after the pause, so connections that were already queued do
    // not disturb the check.
    EXPECT_TRUE(waitUntil([&] { return server.waitingConnections() == before + 1; }));
    server.resume();
    // Zero, not the earlier count, because the resumed server also takes the connections that were
    // waiting before this one.
    EXPECT_TRUE(waitUntil([&] { return server.waitingConnections() == 0; })) << "never accepted";
    ::close(fd);
}

// Only the right password over TLS verified with the run's own CA signs in.
TEST_F(ProsodyServerTest, SignInNeedsTheRightPasswordAndTheRunsCa)
{
    TestCa otherCa("Other CA");
    // Each refused row differs from the accepted one in a single value, so a refusal can be put
    // down to the password or to the CA.
    struct Case {
        const char* name;
        std::string password;
        std::string caFile;
        bool connects;
    } cases[] = {
        {"right password", "alice-pw", "", true},
        {"wrong password", "wrong", "", false},
        {"other CA", "alice-pw", otherCa.caFile(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row and destroyed at its end, so no state of one attempt reaches the
        // next.
        Client client(strophe, server, "alice", c.password, c.caFile);
        EXPECT_EQ(c.connects, client.connect());
        if (c.connects) {
            EXPECT_TRUE(client.secured());
        }
    }
    // An account registered while running signs in as well.
    EXPECT_TRUE(signIn("bob")->connected());
}

TEST_F(ProsodyServerTest, OneToOneMessageIsDeliveredAndAcknowledgedToTheSender)
{
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    alice->send("<message type='chat' id='m1' to='" + server.jid("bob") +
                "'><request xmlns='urn:lumo:receipts:server'/><body>hi bob</body></message>");

    xmpp_stanza_t* receipt = alice->waitFor(has("message", "received", kReceipts));
    ASSERT_NE(nullptr, receipt);
    EXPECT_EQ("chat", attr(receipt, "type"));
    // The receipt comes from the server's domain and not from bob, so it says the server took the
    // message, not that bob read it.
    EXPECT_EQ("localhost", attr(receipt, "from"));
    EXPECT_EQ(alice->jid(), attr(receipt, "to"));
    EXPECT_EQ("m1", attr(child(receipt, "received", kReceipts), "id"));
    // It names the peer the message went to.
    EXPECT_EQ(server.jid("bob"), attr(child(receipt, "received", kReceipts), "to"));

    xmpp_stanza_t* got = bob->waitFor(messageWithBody("hi bob"));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(alice->jid(), attr(got, "from"));

    // Without a request element nothing is acknowledged, and a message to no
    // account is refused rather than acknowledged.
    alice->send("<message type='chat' id='m2' to='" + server.jid("bob") + "'><body>quiet</body></message>");
    ASSERT_NE(nullptr, bob->waitFor(messageWithBody("quiet")));
    alice->send("<message type='chat' id='m3' to='" + server.jid("nobody") +
                "'><request xmlns='urn:lumo:receipts:server'/><body>anyone?</body></message>");
    // Waiting for the refusal first means the server has dealt with m3 before the receipts are
    // counted.
    EXPECT_EQ("error", attr(alice->waitFor([](xmpp_stanza_t* s) { return attr(s, "id") == "m3"; }), "type"));
    // The receipt for m1 was taken earlier but still counts, so a total of one means that neither
    // m2 nor m3 added another.
    EXPECT_EQ(1, alice->countAfter(has("message", "received", kReceipts), std::chrono::milliseconds(200)));
}

// A backlog beyond Prosody's own default archive limit (10,000 items) for a
// user who is away: every message is confirmed to the sender, none bounces,
// and every one reaches the user at the next sign-in.
TEST_F(ProsodyServerTest, OfflineBacklogBeyondTenThousandIsKeptWhole)
{
    constexpr int kTexts = 10500;
    auto alice = signIn("alice");
    for (int i = 0; i < kTexts; ++i)
        alice->send("<message type='chat' id='b" + std::to_string(i) + "' to='" + server.jid("bob") +
                    "'><request xmlns='urn:lumo:receipts:server'/><body>backlog " + std::to_string(i) +
                    "</body></message>");
    // The minute limits a gap between receipts, not the whole run of 10,500.
    EXPECT_EQ(kTexts, alice->waitForCount(has("message", "received", kReceipts), kTexts, std::chrono::minutes(1)));
    const Match bounce = [](xmpp_stanza_t* s) { return attr(s, "type") == "error"; };
    EXPECT_EQ(0, alice->countAfter(bounce, std::chrono::milliseconds(200)));

    // Signed in without waiting for the presence's echo, which comes after
    // the whole backlog.
    Client bob(strophe, server, "bob", "bob-pw");
    ASSERT_TRUE(bob.connect(false));
    bob.send("<presence/>");
    // One flag per message number, so that a message delivered twice cannot stand in for a lost
    // one.
    std::vector<bool> got(kTexts, false);
    const Match backlog = [&got](xmpp_stanza_t* s) {
        const std::string body = text(named(s, "body"));
        if (body.rfind("backlog ", 0) != 0)
            return false;
        // The prefix is 8 characters long, so "backlog 42" gives 42. Numbers out of range and
        // repeats do not count, so a total of 10,500 is reached only if every number from 0 to
        // 10499 came. This match changes its own state and relies on waitForCount showing it each
        // stanza once.
        const int i = std::stoi(body.substr(8));
        if (i < 0 || i >= static_cast<int>(got.size()) || got[i])
            return false;
        got[i] = true;
        return true;
    };
    EXPECT_EQ(kTexts, bob.waitForCount(backlog, kTexts, std::chrono::minutes(1)));
}

// A message the full offline store refuses comes back to its sender as an
// error and is never confirmed; the stored ones are confirmed and kept, and
// a live message is confirmed once it is handed to the receiver's session.
TEST(ProsodyServerFullStore, RefusedMessageBouncesAndIsNeverConfirmed)
{
    ProsodyServer server;
    // With room for two items and bob away, o1 and o2 fill the store and o3 is the one refused.
    server.setArchiveItemLimit(2);
    ASSERT_TRUE(server.addUser("alice", "alice-pw")) << server.lastError();
    ASSERT_TRUE(server.addUser("bob", "bob-pw")) << server.lastError();
    ASSERT_TRUE(server.start()) << server.lastError();
    Strophe strophe;
    Client alice(strophe, server, "alice", "alice-pw");
    ASSERT_TRUE(alice.connect());
    for (const char* id : {"o1", "o2", "o3"})
        alice.send(std::string("<message type='chat' id='") + id + "' to='" + server.jid("bob") +
                   "'><request xmlns='urn:lumo:receipts:server'/><body>away " + id + "</body></message>");

    // The error carries the id of the message it answers, which is how the sender knows which one
    // failed.
    xmpp_stanza_t* bounce = alice.waitFor([](xmpp_stanza_t* s) { return attr(s, "id") == "o3"; });
    ASSERT_NE(nullptr, bounce);
    EXPECT_EQ("error", attr(bounce, "type"));
    EXPECT_NE(nullptr, child(named(bounce, "error"), "service-unavailable", "urn:ietf:params:xml:ns:xmpp-stanzas"))
        << xml(bounce);
    // A receipt names the confirmed message in its inner element, so the match looks there and not
    // at the id of the stanza.
    const auto receiptFor = [](const std::string& id) {
        return [id](xmpp_stanza_t* s) { return attr(child(s, "received", kReceipts), "id") == id; };
    };
    // This count waits 200 ms for late receipts. The two after it look at the same history and
    // need no further waiting.
    EXPECT_EQ(1, alice.countAfter(receiptFor("o1"), std::chrono::milliseconds(200)));
    EXPECT_EQ(1, alice.countAfter(receiptFor("o2"), std::chrono::milliseconds(0)));
    EXPECT_EQ(0, alice.countAfter(receiptFor("o3"), std::chrono::milliseconds(0)));

    Client bob(strophe, server, "bob", "bob-pw");
    ASSERT_TRUE(bob.connect());
    EXPECT_NE(nullptr, bob.waitFor(messageWithBody("away o1")));
    EXPECT_NE(nullptr, bob.waitFor(messageWithBody("away o2")));
    alice.send("<message type='chat' id='l1' to='" + server.jid("bob") +
               "'><request xmlns='urn:lumo:receipts:server'/><body>live</body></message>");
    EXPECT_NE(nullptr, bob.waitFor(messageWithBody("live")));
    EXPECT_NE(nullptr, alice.waitFor(receiptFor("l1")));
    // Counted after a later live message has reached bob, so the refused one is not merely still
    // on its way.
    EXPECT_EQ(0, bob.countAfter(messageWithBody("away o3"), std::chrono::milliseconds(200)));
}

// Pushed notices reach a signed-in user at once and an offline one later,
// from storage with a delay stamp.
TEST_F(ProsodyServerTest, PushedNoticesArriveLiveAndFromOfflineStorage)
{
    // Bob has not signed in yet, so this notice and the invitation after it go to storage and are
    // read further down, with their delay stamps.
    ASSERT_TRUE(server.pushOrgChange(server.jid("bob"), 7, 8, 9, 10)) << server.lastError();
    // The markup characters in the JSON check that the text is escaped on the way in: bob must
    // read the very same string, and unescaped it would not even be well-formed XML.
    ASSERT_TRUE(server.pushOrgInvite(server.jid("bob"), "{\"orgID\":\"7\",\"a\":\"<&>\"}", "inv1"))
        << server.lastError();

    auto alice = signIn("alice");
    ASSERT_TRUE(server.pushBulletin(server.jid("alice"), server.jid("bob"), "meeting at 3", "ORG7", "总部", "b1"))
        << server.lastError();
    xmpp_stanza_t* bulletin = alice->waitFor(has("message", "bulletin", "com.lumo.notification"));
    ASSERT_NE(nullptr, bulletin);
    EXPECT_EQ("chat", attr(bulletin, "type"));
    EXPECT_EQ("b1", attr(bulletin, "id"));
    EXPECT_EQ(server.bulletinJid(), attr(bulletin, "from"));
    EXPECT_EQ("meeting at 3", text(named(bulletin, "body")));
    xmpp_stanza_t* head = child(bulletin, "bulletin", "com.lumo.notification");
    EXPECT_EQ("ORG7", text(named(head, "orgCode")));
    EXPECT_EQ("总部", text(named(head, "orgName")));
    // The notice comes from the bulletin service, so the person who published it is named in the
    // address element.
    EXPECT_EQ(server.jid("bob"), attr(named(child(bulletin, "addresses", kAddress), "address"), "jid"));
    // Alice was signed in, so nothing was stored and there is no delay stamp.
    EXPECT_EQ(nullptr, child(bulletin, "delay", "urn:xmpp:delay"));

    auto bob = signIn("bob");
    xmpp_stanza_t* change = bob->waitFor(has("message", "orgchange", "urn:lumo:orgchange"));
    ASSERT_NE(nullptr, change);
    EXPECT_EQ("localhost", attr(change, "from"));
    xmpp_stanza_t* numbers = child(change, "orgchange", "urn:lumo:orgchange");
    EXPECT_EQ("7", attr(numbers, "orgid"));
    EXPECT_EQ("8", attr(numbers, "grpid"));
    EXPECT_EQ("9", attr(numbers, "arg3"));
    EXPECT_EQ("10", attr(numbers, "arg4"));
    // Stored offline: stamped in UTC with milliseconds.
    const std::regex stampForm(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    EXPECT_TRUE(std::regex_match(attr(child(change, "delay", "urn:xmpp:delay"), "stamp"), stampForm)) << xml(change);

    xmpp_stanza_t* invite = bob->waitFor(has("message", "orginvite", "urn:lumo:orginvite"));
    ASSERT_NE(nullptr, invite);
    EXPECT_EQ("inv1", attr(invite, "id"));
    EXPECT_EQ("{\"orgID\":\"7\",\"a\":\"<&>\"}", text(child(invite, "orginvite", "urn:lumo:orginvite")));
    EXPECT_TRUE(std::regex_match(attr(child(invite, "delay", "urn:xmpp:delay"), "stamp"), stampForm));

    // The tags do not match, so the push has to report failure for a stanza that is not
    // well-formed.
    EXPECT_FALSE(server.pushStanza("<message to='x@localhost'><unclosed></message>"));
}

TEST_F(ProsodyServerTest, BulletinFromAMemberGoesToTheOthersFromTheService)
{
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    // Besides a proper bulletin the message carries a false address for eve, three foreign
    // elements and a second body. The checks below expect all of these to be gone from what bob
    // gets.
    alice->send("<message type='chat' id='bul1' to='" + server.bulletinJid() + "' from='" + alice->jid() +
                "'><request xmlns='urn:lumo:receipts:server'/>"
                "<bulletin xmlns='com.lumo.notification'><orgCode>O1</orgCode><orgName>Org</orgName></bulletin>"
                "<addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' jid='eve@localhost'/>"
                "</addresses><body>all hands</body><auth xmlns='urn:lumo:auth' type='revoked'/>"
                "<event xmlns='http://jabber.org/protocol/pubsub#event'/><orgchange xmlns='urn:lumo:orgchange'/>"
                "<body>second body</body></message>");
    xmpp_stanza_t* receipt = alice->waitFor(has("message", "received", kReceipts));
    ASSERT_NE(nullptr, receipt);
    EXPECT_EQ("bul1", attr(child(receipt, "received", kReceipts), "id"));

    xmpp_stanza_t* got = bob->waitFor(messageWithBody("all hands"));
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(server.bulletinJid(), attr(got, "from"));
    EXPECT_EQ("bul1", attr(got, "id"));
    ASSERT_NE(nullptr, child(got, "bulletin", "com.lumo.notification"));
    // The sender's own address, never one the sender claimed.
    xmpp_stanza_t* addresses = child(got, "addresses", kAddress);
    ASSERT_NE(nullptr, addresses);
    EXPECT_EQ(server.jid("alice"), attr(named(addresses, "address"), "jid"));
    // No sibling follows the address, so eve's was replaced and not merely joined by alice's.
    EXPECT_EQ(nullptr, next(named(addresses, "address")));
    EXPECT_EQ(0, alice->countAfter(messageWithBody("all hands"), std::chrono::milliseconds(200)));
    // Only what a bulletin holds: the envelope with the organisation, one
    // body, the sender's address; nothing a member put beside them.
    std::vector<std::string> children;
    // Text between the elements also appears as children, and is skipped so that only elements are
    // compared. The comparison includes their order, and one "body" in the list means the second
    // was dropped.
    for (xmpp_stanza_t* c = firstChild(got); c; c = next(c))
        if (xmpp_stanza_is_tag(c))
            children.push_back(xmpp_stanza_get_name(c));
    EXPECT_EQ(children, (std::vector<std::string>{"bulletin", "body", "addresses"})) << xml(got);
    xmpp_stanza_t* head = child(got, "bulletin", "com.lumo.notification");
    EXPECT_EQ("O1", text(named(head, "orgCode")));
    EXPECT_EQ("Org", text(named(head, "orgName")));
}

// Told who belongs to which organisation, the service relays a bulletin only
// from a member of the organisation it names, and only to its other members.
TEST_F(ProsodyServerTest, BulletinsGoFromAnOrganisationsMembersToItsMembers)
{
    ASSERT_TRUE(server.addUser("carol", "carol-pw")) << server.lastError();
    // Carol is registered but left out of O1, which makes her the outsider both as a sender and as
    // a receiver.
    ASSERT_TRUE(server.setOrganisation("O1", {server.jid("alice"), server.jid("bob")})) << server.lastError();
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    auto carol = signIn("carol");
    // The id doubles as the body, so the same word finds the refusal at the sender and the
    // bulletin at a receiver.
    auto bulletin = [&](Client& from, const std::string& id, const std::string& org) {
        from.send("<message type='chat' id='" + id + "' to='" + server.bulletinJid() +
                  "'><bulletin xmlns='com.lumo.notification'><orgCode>" + org +
                  "</orgCode><orgName>Org</orgName>"
                  "</bulletin><body>" +
                  id + "</body></message>");
    };
    const auto refused = [](const std::string& id) {
        return [id](xmpp_stanza_t* s) { return attr(s, "id") == id && attr(s, "type") == "error"; };
    };
    bulletin(*alice, "member", "O1");
    bulletin(*carol, "outsider", "O1");
    // O2 was not declared, and alice belongs to O1 alone, so her bulletin for it must be refused
    // although she may send to O1.
    bulletin(*alice, "other-org", "O2");
    ASSERT_NE(nullptr, bob->waitFor(messageWithBody("member")));
    EXPECT_NE(nullptr, carol->waitFor(refused("outsider")));
    EXPECT_NE(nullptr, alice->waitFor(refused("other-org")));
    // What alice sends next reaches carol after any bulletin before it.
    alice->send("<message type='chat' to='" + server.jid("carol") + "'><body>after</body></message>");
    ASSERT_NE(nullptr, carol->waitFor(messageWithBody("after")));
    // No extra waiting is needed: carol has already received the later message, so a bulletin for
    // her would be in the list by now.
    EXPECT_EQ(0, carol->countAfter(messageWithBody("member"), std::chrono::milliseconds(0)));
    EXPECT_EQ(0, bob->countAfter(messageWithBody("outsider"), std::chrono::milliseconds(0)));
    EXPECT_EQ(0, bob->countAfter(messageWithBody("other-org"), std::chrono::milliseconds(0)));
}

TEST_F(ProsodyServerTest, OwnProfilePropertyIsAcceptedAndAnEmptyOneRefused)
{
    auto alice = signIn("alice");
    const std::string form = "<x xmlns='jabber:x:data' type='submit'>";
    alice->send("<iq type='set' id='p1'><query xmlns='user-property-temp'>" + form +
                "<field type='text-single' var='self.signature'><value>busy</value></field></x></query></iq>");
    // The form has no field at all, which must be an error. Both requests are sent before either
    // answer is awaited; the answers are told apart by id.
    alice->send("<iq type='set' id='p2'><query xmlns='user-property-temp'>" + form + "</x></query></iq>");
    xmpp_stanza_t* ok = alice->waitFor(iqAnswer("p1"));
    xmpp_stanza_t* refused = alice->waitFor(iqAnswer("p2"));
    ASSERT_NE(nullptr, ok);
    ASSERT_NE(nullptr, refused);
    EXPECT_EQ("result", attr(ok, "type"));
    EXPECT_EQ("error", attr(refused, "type"));
    EXPECT_FALSE(attr(named(refused, "error"), "code").empty());
}

TEST_F(ProsodyServerTest, SigningInAgainClosesTheEarlierSession)
{
    auto first = signIn("alice", "desk");
    // The same account with another resource. The two addresses differ, yet the server must keep
    // one session and close the first with a conflict.
    auto second = signIn("alice", "laptop");
    EXPECT_TRUE(first->waitDisconnected());
    EXPECT_EQ(XMPP_SE_CONFLICT, first->streamError());
    EXPECT_TRUE(second->connected());
}

// A friend request and one acceptance, as the client sends them: the
// acceptance approves and asks back in one go. The server approves the
// request back for the one who asked first, so both are friends at once, and
// the items a subscription makes carry the directory's names.
TEST_F(ProsodyServerTest, OneAcceptanceMakesTwoFriendsNamedByTheDirectory)
{
    const std::string aliceJid = server.jid("alice"), bobJid = server.jid("bob");
    for (const auto& [jid, name] : {std::pair<std::string, std::string>{aliceJid, "爱丽丝"}, {bobJid, "鲍勃"}}) {
        ProsodyServer::DirectoryEntry entry;
        entry.name = name;
        // The names are set before the subscription, as they are to appear on the roster items it
        // makes.
        ASSERT_TRUE(server.setDirectoryEntry(jid, entry)) << server.lastError();
    }
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    for (Client* client : {alice.get(), bob.get()}) {
        // Roster pushes go to sessions that asked for the roster.
        client->send("<iq type='get' id='roster'><query xmlns='jabber:iq:roster'/></iq>");
        ASSERT_NE(nullptr, client->waitFor(iqAnswer("roster")));
    }
    auto subscribeFrom = [](const std::string& jid) {
        return [jid](xmpp_stanza_t* s) {
            return std::string(xmpp_stanza_get_name(s)) == "presence" && attr(s, "type") == "subscribe" &&
                   bare(attr(s, "from")) == jid;
        };
    };
    auto friendPush = [](const std::string& jid) {
        // Changes on the way to friendship can be pushed as well; asking for "both" passes over
        // such intermediate states. The null-tolerant helpers let stanzas without a roster query
        // simply not match.
        return [jid](xmpp_stanza_t* s) {
            xmpp_stanza_t* item = named(child(s, "query", "jabber:iq:roster"), "item");
            return std::string(xmpp_stanza_get_name(s)) == "iq" && attr(s, "type") == "set" &&
                   attr(item, "jid") == jid && attr(item, "subscription") == "both";
        };
    };
    alice->send("<presence type='subscribe' to='" + bobJid + "'/>");
    ASSERT_NE(nullptr, bob->waitFor(subscribeFrom(aliceJid)));
    // The approval goes out first and the request back second, over one stream, so the server
    // handles them in this order. Alice sends nothing more, and still both rosters must reach
    // "both".
    bob->send("<presence type='subscribed' to='" + aliceJid + "'/>");
    bob->send("<presence type='subscribe' to='" + aliceJid + "'/>");

    xmpp_stanza_t* bobAtAlice = alice->waitFor(friendPush(bobJid));
    xmpp_stanza_t* aliceAtBob = bob->waitFor(friendPush(aliceJid));
    ASSERT_NE(nullptr, bobAtAlice);
    ASSERT_NE(nullptr, aliceAtBob);
    EXPECT_EQ("鲍勃", attr(named(child(bobAtAlice, "query", "jabber:iq:roster"), "item"), "name"));
    EXPECT_EQ("爱丽丝", attr(named(child(aliceAtBob, "query", "jabber:iq:roster"), "item"), "name"));
    // Had bob's request been delivered to alice, she would have been asked to accept someone she
    // had invited herself.
    EXPECT_EQ(0, alice->countAfter(subscribeFrom(bobJid), std::chrono::milliseconds(300))) << "nothing to accept";

    // An item with a name of its own keeps it.
    alice->send("<iq type='set' id='rename'><query xmlns='jabber:iq:roster'><item jid='" + bobJid +
                "' name='Bob'/></query></iq>");
    ASSERT_NE(nullptr, alice->waitFor(iqAnswer("rename")));
    // The roster is fetched anew to see what the server stored, not just that it answered the
    // rename. The first item is bob's, her one friend in this test.
    alice->send("<iq type='get' id='again'><query xmlns='jabber:iq:roster'/></iq>");
    xmpp_stanza_t* roster = alice->waitFor(iqAnswer("again"));
    EXPECT_EQ("Bob", attr(named(child(roster, "query", "jabber:iq:roster"), "item"), "name")) << xml(roster);
}

// A room from creation to a member leaving, as both members see it.
TEST_F(ProsodyServerTest, RoomIsCreatedUsedQueriedRenamedAndLeft)
{
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    const std::string room = server.roomJid("r100");
    // The form names bob as a member from the start and gives the room name with an escaped
    // ampersand, which must come back as "Project & Co" in the notices and in the room's
    // configuration.
    alice->send("<iq type='set' id='c1'><query xmlns='jabber:iq:extramuc'><roomadd xmlns='" + server.roomServiceNs() +
                "'><x xmlns='jabber:x:data' type='submit'>"
                "<field var='FORM_TYPE' type='hidden'><value>http://jabber.org/protocol/muc#mucAuto</value></field>"
                "<field var='muc#user_structure'><value>{\"rosterList\":[\"bob\"]}</value></field>"
                "<field var='muc#roomconfig_roomID'><value>r100</value></field>"
                "<field var='muc#room_name'><value>Project &amp; Co</value></field>"
                "<field var='muc#roomconfig_roomdesc'><value>d</value></field>"
                "<field var='muc#invite_reason'><value>r</value></field>"
                "<field var='muc#roomCategory'><value>persist</value></field>"
                "<field var='muc#roomconfig_conference'><value>1</value></field>"
                "</x></roomadd></query></iq>");
    xmpp_stanza_t* created = alice->waitFor(iqAnswer("c1"));
    ASSERT_NE(nullptr, created);
    ASSERT_EQ("result", attr(created, "type")) << xml(created);

    // The creator is told as well as the invited member. Both notices come from the room, name
    // alice as the one who invites, and differ in whom they address.
    for (Client* member : {alice.get(), bob.get()}) {
        xmpp_stanza_t* notice = member->waitFor(has("message", "x", kMucUser));
        ASSERT_NE(nullptr, notice) << member->jid();
        EXPECT_EQ(room, attr(notice, "from"));
        xmpp_stanza_t* x = child(notice, "x", kMucUser);
        xmpp_stanza_t* invite = named(x, "invite");
        EXPECT_EQ(server.jid("alice"), attr(invite, "from"));
        EXPECT_EQ(bare(member->jid()), attr(invite, "to"));
        EXPECT_EQ("Project & Co", text(named(x, "roomname")));
    }
    // A second room with the same id is refused.
    alice->send(
        "<iq type='set' id='c2'><query xmlns='jabber:iq:extramuc'><roomadd xmlns='x'><x xmlns='jabber:x:data'"
        " type='submit'><field var='muc#roomconfig_roomID'><value>r100</value></field></x></roomadd></query></iq>");
    EXPECT_EQ("error", attr(alice->waitFor(iqAnswer("c2")), "type"));

    for (Client* member : {alice.get(), bob.get()}) {
        // The nick is the part of the address before the at sign: "alice@localhost/test" gives
        // "alice". The relayed messages and the member list further down are checked against these
        // nicks.
        const std::string nick = bare(member->jid()).substr(0, bare(member->jid()).find('@'));
        member->send("<presence to='" + room + "/" + nick +
                     "'><x xmlns='http://jabber.org/protocol/muc'><history maxstanzas='0'/></x></presence>");
        // The room sends a newcomer's own presence back, so its arrival shows that the join is
        // done. Messages to the room are sent only after both have it.
        ASSERT_NE(nullptr, member->waitFor([&](xmpp_stanza_t* s) {
            return std::string(xmpp_stanza_get_name(s)) == "presence" && attr(s, "from") == room + "/" + nick;
        }));
    }

    // A join ends with the room's subject, as standard clients wait for it;
    // none was set, so it is empty.
    for (Client* member : {alice.get(), bob.get()}) {
        xmpp_stanza_t* subject = member->waitFor([](xmpp_stanza_t* s) { return named(s, "subject") != nullptr; });
        ASSERT_NE(nullptr, subject) << member->jid();
        EXPECT_EQ(room, attr(subject, "from"));
        EXPECT_EQ("", text(named(subject, "subject")));
    }

    alice->send("<message type='groupchat' id='g1' to='" + room +
                "'><request xmlns='urn:lumo:receipts:server'/><body>hello room</body></message>");
    xmpp_stanza_t* receipt = alice->waitFor(has("message", "received", kReceipts));
    ASSERT_NE(nullptr, receipt);
    EXPECT_EQ("groupchat", attr(receipt, "type"));
    EXPECT_EQ(room, attr(receipt, "from"));
    EXPECT_EQ("g1", attr(child(receipt, "received", kReceipts), "id"));
    xmpp_stanza_t* relayed = bob->waitFor(messageWithBody("hello room"));
    ASSERT_NE(nullptr, relayed);
    EXPECT_EQ(room + "/alice", attr(relayed, "from"));
    // The sender in the room is shown by nick, so the real address travels in this extra element.
    EXPECT_EQ(server.jid("alice"), attr(named(child(relayed, "addresses", kAddress), "address"), "jid"));
    // The room's notices and receipts are the room's own: a member's are
    // dropped from what the room relays, the text kept.
    alice->send("<message type='groupchat' id='g2' to='" + room + "'><x xmlns='" + kMucUser + "'><leave to='" +
                server.jid("bob") + "' from='" + server.jid("alice") + "'/><invite to='" + server.jid("bob") +
                "'/></x><received xmlns='urn:lumo:receipts:server' id='g1'/><body>forged notices</body></message>");
    // The message must still arrive with its text; only the forged room notice and receipt are
    // taken out.
    xmpp_stanza_t* stripped = bob->waitFor(messageWithBody("forged notices"));
    ASSERT_NE(nullptr, stripped);
    EXPECT_EQ(room + "/alice", attr(stripped, "from"));
    EXPECT_EQ(nullptr, child(stripped, "x", kMucUser)) << xml(stripped);
    EXPECT_EQ(nullptr, child(stripped, "received", kReceipts)) << xml(stripped);

    // Each call needs an id of its own, as the answer is found by it. The returned element belongs
    // to a stanza kept by the asking client, so it stays valid for the rest of the test, and it is
    // null if no answer came.
    auto query = [&](Client& asker, const std::string& id, const std::string& what) {
        asker.send("<iq type='get' id='" + id + "' to='" + room + "'><query xmlns='" + kExtra + "'>" + what +
                   "</query></iq>");
        xmpp_stanza_t* answer = asker.waitFor(iqAnswer(id));
        EXPECT_EQ("result", attr(answer, "type"));
        return child(answer, "query", kExtra);
    };
    xmpp_stanza_t* config = named(query(*bob, "q1", "<roomconfig/>"), "roomconfig");
    EXPECT_EQ("Project & Co", text(named(config, "name")));

    bob->send("<message type='groupchat' id='s1' to='" + room +
              "'><request xmlns='urn:lumo:receipts:server'/><subject>Renamed</subject></message>");
    // Compares the text, since a stanza with an empty subject already came with the join.
    xmpp_stanza_t* renamed = alice->waitFor([](xmpp_stanza_t* s) { return text(named(s, "subject")) == "Renamed"; });
    ASSERT_NE(nullptr, renamed);
    EXPECT_EQ(room + "/bob", attr(renamed, "from"));
    EXPECT_EQ(nullptr, named(renamed, "body"));
    EXPECT_EQ(server.jid("bob"), attr(named(child(renamed, "addresses", kAddress), "address"), "jid"));
    // This is bob's first message that asked for a receipt, so any receipt he has belongs to the
    // change of subject.
    EXPECT_NE(nullptr, bob->waitFor(has("message", "received", kReceipts)));
    // Asked again under a new id: the subject a member sets also becomes the room's configured
    // name.
    config = named(query(*bob, "q2", "<roomconfig/>"), "roomconfig");
    EXPECT_EQ("Renamed", text(named(config, "name")));

    xmpp_stanza_t* members = named(query(*bob, "q3", "<members affiliation='all'/>"), "members");
    ASSERT_NE(nullptr, members);
    EXPECT_EQ("all", attr(members, "affiliation"));
    std::vector<std::string> seen;
    // Each member is flattened to address, nick and presence in one string, so one comparison
    // checks the values, the number of members and their order.
    for (xmpp_stanza_t* m = firstChild(members); m; m = next(m))
        seen.push_back(attr(m, "jid") + " " + attr(m, "nick") + " " + attr(m, "presence"));
    EXPECT_EQ((std::vector<std::string>{"alice@localhost alice available", "bob@localhost bob available"}), seen);

    // An invitation makes the invitee a member and tells them.
    ASSERT_TRUE(server.addUser("carol", "carol-pw"));
    Client carol(strophe, server, "carol", "carol-pw");
    ASSERT_TRUE(carol.connect());
    alice->send("<message id='i1' to='" + room + "' from='" + alice->jid() + "'><x xmlns='" + kMucUser +
                "'><invite to='" + server.jid("carol") +
                "'><reason>Hi</reason><source type='roster'>s</source>"
                "</invite></x></message>");
    xmpp_stanza_t* invited = carol.waitFor(has("message", "x", kMucUser));
    ASSERT_NE(nullptr, invited);
    EXPECT_EQ(room, attr(invited, "from"));
    EXPECT_EQ(server.jid("alice"), attr(named(child(invited, "x", kMucUser), "invite"), "from"));
    // The invitation shows the name the room has now, not the one it was created with.
    EXPECT_EQ("Renamed", text(named(child(invited, "x", kMucUser), "roomname")));

    // Bob may not remove alice; he may leave himself.
    bob->send("<message id='l0' to='" + room + "' from='" + bob->jid() + "'><x xmlns='" + kMucUser + "'><leave to='" +
              server.jid("alice") + "'/></x></message>");
    EXPECT_EQ("error", attr(bob->waitFor([](xmpp_stanza_t* s) { return attr(s, "id") == "l0"; }), "type"));
    bob->send("<message id='l1' to='" + room + "' from='" + bob->jid() + "'><x xmlns='" + kMucUser + "'><leave to='" +
              server.jid("bob") + "'/></x></message>");
    for (Client* member : {alice.get(), bob.get()}) {
        // Bob is told too although he is the one leaving, and his refused attempt to remove alice
        // produced no such notice: the id checked below is that of his second message.
        xmpp_stanza_t* notice =
            member->waitFor([&](xmpp_stanza_t* s) { return named(child(s, "x", kMucUser), "leave") != nullptr; });
        ASSERT_NE(nullptr, notice) << member->jid();
        EXPECT_EQ("l1", attr(notice, "id"));
        EXPECT_EQ(room, attr(notice, "from"));
        xmpp_stanza_t* leave = named(child(notice, "x", kMucUser), "leave");
        EXPECT_EQ(server.jid("bob"), attr(leave, "to"));
        // Both ends name bob because he removed himself.
        EXPECT_EQ(server.jid("bob"), attr(leave, "from"));
    }
    members = named(query(*alice, "q4", "<members affiliation='all'/>"), "members");
    seen.clear();
    for (xmpp_stanza_t* m = firstChild(members); m; m = next(m))
        seen.push_back(attr(m, "jid") + " " + attr(m, "nick") + " " + attr(m, "presence"));
    // Bob is gone altogether, while carol is listed through the invitation alone. She has not
    // joined, so she is unavailable, and her nick is the name of her account.
    EXPECT_EQ((std::vector<std::string>{"alice@localhost alice available", "carol@localhost carol unavailable"}), seen);
}

}  // namespace
