#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chat/CIMSendText.h"
#include "chat/SingleChat.h"
#include "chatcore/IMPayload.h"
#include "chatcore/StanzaHold.h"
#include "chatcore/XmppIMClient.h"
#include "support/TestCa.h"

namespace {

using namespace chatcore;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: a sign-in loads the CA bundle under the sanitizers, and a loaded
// machine stretches that. The waits end as soon as their condition holds.
constexpr auto kWait = std::chrono::seconds(60);

const std::string kOwnJid = "alice@localhost/pc";
const std::string kPeerJid = "bob@localhost/pc";

// A chat server of its own on 127.0.0.1, driven step by step by the test:
// it signs one client in (STARTTLS with the test CA's certificate, SASL
// PLAIN taking any password, resource binding, then the client's time and
// roster requests and its presence), then writes what the test gives it as
// it is, and never answers anything else, a stream error included. With
// stream management offered, it turns that on when the client asks.
class ScriptedChatServer {
public:
    ScriptedChatServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (m_listener >= 0 && bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length) == 0 && listen(m_listener, 1) == 0)
            m_port = ntohs(addr.sin_port);
        m_tls = SSL_CTX_new(TLS_server_method());
        if (m_tls && (SSL_CTX_use_certificate_chain_file(m_tls, m_ca.chainFile().c_str()) != 1 ||
                      SSL_CTX_use_PrivateKey_file(m_tls, m_ca.keyFile().c_str(), SSL_FILETYPE_PEM) != 1))
            m_port = 0;
    }
    ~ScriptedChatServer()
    {
        if (m_closer.joinable()) {
            close(std::exchange(m_stop[1], -1));  // wakes the closer
            m_closer.join();
            close(m_stop[0]);
        }
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_peer >= 0)
            close(m_peer);
        if (m_listener >= 0)
            close(m_listener);
        if (m_tls)
            SSL_CTX_free(m_tls);
    }
    ScriptedChatServer(const ScriptedChatServer&) = delete;
    ScriptedChatServer& operator=(const ScriptedChatServer&) = delete;

    int port() const { return m_port; }
    const std::string& caFile() const { return m_ca.caFile(); }
    // How long the server thinks before each answer of a sign-in.
    void setStepDelay(milliseconds delay) { m_stepDelay = delay; }
    // Run once by the next sign-in when the client's request of that step
    // ("bind" or "time") has come, before it is answered.
    void beforeAnswering(const std::string& request, std::function<void()> step)
    {
        m_heldRequest = request;
        m_held = std::move(step);
    }

    // Takes the client's connection and signs it in; false with the step
    // that failed in error().
    // `rosterQuery`: what the answer to the roster request holds; empty, an
    // answer saying only that the roster did not change.
    bool signIn(bool streamManagement = false, const std::string& rosterQuery = "<query xmlns='jabber:iq:roster'/>")
    {
        pollfd incoming{m_listener, POLLIN, 0};
        if (m_port == 0 || poll(&incoming, 1, static_cast<int>(milliseconds(kWait).count())) != 1)
            return fail("no client");
        dropClient();
        m_peer = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_peer < 0)
            return fail("accept");
        const std::string features =
            "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
            "</starttls></stream:features>";
        if (!openStream(features) || take("<starttls").empty() || take(">").empty() ||
            !write("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"))
            return fail("starttls");
        m_ssl = SSL_new(m_tls);
        SSL_set_fd(m_ssl, m_peer);
        if (SSL_accept(m_ssl) != 1)
            return fail("TLS handshake");
        if (!openStream("<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                        "<mechanism>PLAIN</mechanism></mechanisms></stream:features>") ||
            take("</auth>").empty())
            return fail("authentication");
        runHeld("auth");
        if (m_peer < 0 || !write("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"))
            return fail("authentication");
        const std::string sm = streamManagement ? "<sm xmlns='urn:xmpp:sm:3'/>" : "";
        if (!openStream("<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>" + sm +
                        "</stream:features>"))
            return fail("stream after authentication");
        std::string bind = take("</iq>");
        std::this_thread::sleep_for(m_stepDelay);
        runHeld("bind");
        if (bind.empty() ||
            !write("<iq type='result' id='" + idIn(bind) + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" +
                   kOwnJid + "</jid></bind></iq>"))
            return fail("bind");
        std::string time = take("</iq>");  // after the request to enable stream management
        std::this_thread::sleep_for(m_stepDelay);
        runHeld("time");
        if (streamManagement && (time.find("<enable xmlns=\"urn:xmpp:sm:3\"/>") == std::string::npos ||
                                 !write("<enabled xmlns='urn:xmpp:sm:3'/>")))
            return fail("stream management");
        if (time.find("urn:xmpp:time") == std::string::npos ||
            !write("<iq type='result' from='localhost' id='" + idIn(time) + "'/>"))
            return fail("server time");
        std::string roster = take("</iq>");
        std::this_thread::sleep_for(m_stepDelay);
        if (roster.find("jabber:iq:roster") == std::string::npos ||
            !write("<iq type='result' id='" + idIn(roster) + "'>" + rosterQuery + "</iq>"))
            return fail("roster");
        if (take("<presence/>").empty() || !write("<presence from='" + kOwnJid + "'/>"))
            return fail("presence");
        return true;
    }

    // One write (TLS records of at most 16 KiB each), whole.
    bool write(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const int n = m_ssl
                              ? SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                              : static_cast<int>(send(m_peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // What the client writes, up to and including the first `end` not taken
    // yet; empty when it closed or did not write it in time.
    std::string take(const std::string& end)
    {
        const auto until = Clock::now() + kWait;
        size_t at;
        while ((at = m_in.find(end)) == std::string::npos) {
            if (read(until) <= 0)
                return std::string();
        }
        std::string taken = m_in.substr(0, at + end.size());
        m_in.erase(0, at + end.size());
        return taken;
    }

    // Reads what the client writes until it closes the connection; false
    // when it still has not after `limit`.
    bool waitForClose(Clock::duration limit)
    {
        const auto until = Clock::now() + limit;
        int n;
        while ((n = read(until)) > 0) {
        }
        return n < 0;
    }

    // Forgets the client's connection, so the next sign-in takes a new one.
    void dropClient()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        m_ssl = nullptr;
        if (m_peer >= 0)
            close(m_peer);
        m_peer = -1;
        m_in.clear();
    }

    // What the client wrote that was not taken.
    const std::string& rest() const { return m_in; }

    // The test is done with the connection: from now on the server answers
    // the client's close with its own and hangs up, as a server does, so a
    // client that goes waits for nothing. Nothing else may use the server
    // afterwards.
    void hangUpOnClose()
    {
        if (m_peer < 0 || m_closer.joinable() || pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_closer = std::thread([this] {
            for (;;) {
                if (m_in.find("</stream:stream>") != std::string::npos) {
                    write("</stream:stream>");
                    break;
                }
                if (!m_ssl || SSL_pending(m_ssl) == 0) {
                    pollfd ends[] = {{m_peer, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
                    if (poll(ends, 2, -1) < 0 || ends[1].revents != 0)
                        return;
                }
                if (readSome() < 0)
                    break;
            }
            dropClient();
        });
    }

    const std::string& error() const { return m_error; }

private:
    bool fail(const std::string& step)
    {
        m_error = step;
        return false;
    }

    void runHeld(const std::string& request)
    {
        if (m_held && m_heldRequest == request)
            std::exchange(m_held, nullptr)();
    }

    bool openStream(const std::string& features)
    {
        if (take("<stream:stream").empty() || take(">").empty())
            return false;
        std::this_thread::sleep_for(m_stepDelay);
        return write(
            "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
            "xmlns:stream='http://etherx.jabber.org/streams' from='localhost' id='s" +
            std::to_string(++m_streams) + "' version='1.0'>" + features);
    }

    static std::string idIn(const std::string& stanza)
    {
        const size_t at = stanza.find(" id=");
        if (at == std::string::npos || at + 5 > stanza.size())
            return std::string();
        const char quote = stanza[at + 4];
        const size_t end = stanza.find(quote, at + 5);
        return end == std::string::npos ? std::string() : stanza.substr(at + 5, end - at - 5);
    }

    // Appends what arrives before `until`: bytes read, 0 at the time limit,
    // -1 when the client closed (or reset) the connection.
    int read(Clock::time_point until)
    {
        if (!m_ssl || SSL_pending(m_ssl) == 0) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
            pollfd p{m_peer, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
                return 0;
        }
        return readSome();
    }

    // One read of what is there: bytes read, -1 when the client closed (or
    // reset) the connection.
    int readSome()
    {
        char buffer[16384];
        const int n =
            m_ssl ? SSL_read(m_ssl, buffer, sizeof buffer) : static_cast<int>(recv(m_peer, buffer, sizeof buffer, 0));
        if (n <= 0)
            return -1;
        m_in.append(buffer, static_cast<size_t>(n));
        return n;
    }

    lumo::testing::TestCa m_ca;
    int m_listener = -1;
    int m_port = 0;
    SSL_CTX* m_tls = nullptr;
    int m_peer = -1;
    SSL* m_ssl = nullptr;
    int m_streams = 0;
    std::string m_in;
    std::string m_error;
    milliseconds m_stepDelay{0};
    std::string m_heldRequest;
    std::function<void()> m_held;
    // Answers the client's close once the test is done (hangUpOnClose).
    std::thread m_closer;
    int m_stop[2] = {-1, -1};
};

// The ids of the one-to-one texts a client raised, in order, and its
// connection events.
class Events : public IMEventHandler {
public:
    void OnEvent(IMEvent* event) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (event->category == evt::Message && event->kind == evt::MessageKindOf(evt::OneToOne, evt::Text)) {
                m_texts.push_back(static_cast<const MessagePayload*>(event->payload)->id);
                if (m_texts.back() == m_unstored)
                    m_holds.push_back(HoldReceivedStanza());  // never stored
            } else if (event->category == evt::Connection)
                m_connection.push_back(event->kind);
            else if (event->category == evt::Presence && event->kind == evt::Roster) {
                ++m_signIns;
                m_rosters.push_back(static_cast<const RosterPayload*>(event->payload)->items.size());
            } else if (event->category == evt::Message &&
                       (event->kind == evt::Receipt || event->kind == evt::SendFailed))
                ++m_sendOutcomes;
        }
        event->Release();
        m_changed.notify_all();
    }

    // The message with this id is kept as one whose storing has not ended.
    void leaveUnstored(const std::string& id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_unstored = id;
    }
    // The storing of those messages ends.
    void storeHeld()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (StanzaHold& held : m_holds)
            held.Done();
    }

    bool waitFor(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_until(hold, Clock::now() + kWait, done);
    }
    bool signedIn(int times = 1)
    {
        return waitFor([&] { return m_signIns >= times; });
    }
    bool disconnected()
    {
        return waitFor([this] { return lost(); });
    }
    bool connectionEventsAtLeast(size_t count)
    {
        return waitFor([&] { return m_connection.size() >= count; });
    }
    // Ends on the count, or when no text has come for kWait: a burst takes
    // as long as the machine needs to raise it, a stall still ends the wait.
    bool textsAtLeast(size_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            const size_t before = m_texts.size();
            if (!m_changed.wait_until(hold, Clock::now() + kWait,
                                      [&] { return m_texts.size() >= count || m_texts.size() != before; }))
                return false;
            if (m_texts.size() >= count)
                return true;
        }
    }

    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_texts;
    }
    std::vector<int> connection()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_connection;
    }
    int sendOutcomes()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sendOutcomes;
    }
    // The item counts of the whole rosters raised.
    std::vector<size_t> rosters()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_rosters;
    }

private:
    bool lost() const
    {
        for (int kind : m_connection)
            if (kind == evt::Disconnected)
                return true;
        return false;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
    std::vector<int> m_connection;
    int m_signIns = 0;
    int m_sendOutcomes = 0;
    std::vector<size_t> m_rosters;
    std::string m_unstored;
    std::vector<StanzaHold> m_holds;
};

std::string text(const std::string& id)
{
    return "<message type='chat' id='" + id + "' from='" + kPeerJid + "' to='" + kOwnJid + "'><body>" + id +
           "</body></message>";
}

// A client signed in to a server of its own.
struct Session {
    Session() { std::signal(SIGPIPE, SIG_IGN); }  // the server writes on after the client has gone
    // The client goes first, and its close is answered.
    ~Session() { server.hangUpOnClose(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The client pointed at the server, not yet connected.
    void prepare()
    {
        ASSERT_NE(server.port(), 0);
        ASSERT_EQ(client.Init(), 0);
        client.SetCaFile(server.caFile());
        client.SetHandler(&events);
        client.SetServer("127.0.0.1", server.port());
        ASSERT_EQ(client.SetAccount("alice@localhost", "x", "pc"), 0);
    }

    void signIn(bool streamManagement = false)
    {
        ASSERT_NO_FATAL_FAILURE(prepare());
        client.Connect();
        ASSERT_TRUE(server.signIn(streamManagement)) << server.error();
        ASSERT_TRUE(events.signedIn());
    }

    // The client ends, as when its program quits; the server stays.
    void endClient() { m_client.reset(); }

    ScriptedChatServer server;
    Events events;  // outlives the client, which may still deliver while it goes

private:
    std::unique_ptr<XmppIMClient> m_client = std::make_unique<XmppIMClient>();

public:
    XmppIMClient& client = *m_client;
};

// A stream that is no longer well-formed cannot be read past: libstrophe
// only answers with a stream error, and a server that ignores it would keep
// the client signed in and deaf. The client closes the connection and tells
// it as a loss; the stanzas before the fault are raised, and an own message
// the server never receipted stays unreceipted (it is no failure either).
TEST(XmppReceivedStream, MalformedStanzaEndsTheConnectionAsALoss)
{
    struct Case {
        const char* label;
        std::vector<std::string> records;  // each written on its own, a moment apart
        std::vector<std::string> raised;
    };
    const std::string head = "<message type='chat' id='h' from='" + kPeerJid + "' to='" + kOwnJid + "'>";
    // A flood whose server wrote something else into one of its stanzas.
    std::string before, after;
    std::vector<std::string> flooded;
    for (int i = 0; i < 2000; ++i) {
        flooded.push_back("m" + std::to_string(i));
        before += text(flooded.back());
    }
    for (int i = 2000; i < 12000; ++i)
        after += text("m" + std::to_string(i));
    const Case cases[] = {
        {"a wrong end tag", {head + "<body>bad</body></messag>"}, {}},
        {"after good stanzas in the same read",
         {text("a") + text("b") + head + "<body>bad</body></messag>"},
         {"a", "b"}},
        {"an undefined entity", {text("a"), head + "<body>&nope;</body></message>"}, {"a"}},
        {"the fault in a later record", {text("a") + head + "<body>bad</body></mes", "sag>"}, {"a"}},
        {"in a flood that goes on after it", {before + head + "<body>bad</body></messag>" + after}, flooded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session session;
        ASSERT_NO_FATAL_FAILURE(session.signIn());
        ScriptedChatServer& server = session.server;
        Events& events = session.events;
        XmppIMClient& client = session.client;

        TextMsgInfo own;
        own.msgId = client.NewPacketId();
        own.toJid = "bob@localhost";
        own.fromJid = client.GetJid();
        own.body = "before the fault";
        ASSERT_EQ(client.Send(new SingleChat<CIMSendText>(&own)), 0);
        ASSERT_FALSE(server.take(own.msgId).empty());

        Clock::time_point faultAt;
        for (const std::string& record : c.records) {
            std::this_thread::sleep_for(milliseconds(50));  // so that each record is a read of its own
            faultAt = Clock::now();
            const bool written = server.write(record);
            if (&record != &c.records.back()) {
                ASSERT_TRUE(written);  // the last may meet the client's close
            }
        }
        const bool closed = server.waitForClose(std::chrono::seconds(20));
        const double closedAfter = std::chrono::duration<double>(Clock::now() - faultAt).count();
        EXPECT_TRUE(closed) << "the client kept the connection open";
        if (!closed)
            continue;
        EXPECT_TRUE(events.disconnected());
        const double toldAfter = std::chrono::duration<double>(Clock::now() - faultAt).count();
        std::fprintf(stderr, "%s: closed %.3f s and told %.3f s after the fault\n", c.label, closedAfter, toldAfter);
        EXPECT_EQ(events.connection(), (std::vector<int>{evt::ServerTime, evt::Connected, evt::Disconnected}));
        EXPECT_EQ(events.texts(), c.raised);
        EXPECT_EQ(events.sendOutcomes(), 0);
        EXPECT_NE(client.Send(new SingleChat<CIMSendText>(&own)), 0) << "still taking messages";
    }
}

// A whole roster without items is raised as one, so its reader can drop
// every contact it held; an answer saying only that the roster did not
// change raises none, so nothing held is dropped.
TEST(XmppReceivedStream, AnUnchangedRosterIsNoEmptyRoster)
{
    const struct {
        const char* label;
        const char* query;
        std::vector<size_t> rosters;
    } rows[] = {
        {"a whole roster without items", "<query xmlns='jabber:iq:roster'/>", {0}},
        {"unchanged", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Session session;
        ASSERT_NE(session.server.port(), 0);
        XmppIMClient& client = session.client;
        ASSERT_EQ(client.Init(), 0);
        client.SetCaFile(session.server.caFile());
        client.SetHandler(&session.events);
        client.SetServer("127.0.0.1", session.server.port());
        ASSERT_EQ(client.SetAccount("alice@localhost", "x", "pc"), 0);
        client.Connect();
        ASSERT_TRUE(session.server.signIn(false, row.query)) << session.server.error();
        // A text after the sign-in is raised after the roster would have been.
        ASSERT_TRUE(session.server.write(text("after")));
        ASSERT_TRUE(session.events.textsAtLeast(1));
        EXPECT_EQ(session.events.rosters(), row.rosters);
    }
}

// Signed in under stream management, the client has raised a and b, stored
// a and not b, and the server has read the count of what is stored.
void raiseAStoredAndBNot(Session& session)
{
    session.events.leaveUnstored("b");
    ASSERT_NO_FATAL_FAILURE(session.signIn(true));
    // Counted from <enabled/>: the time and roster answers, the presence,
    // then a (4) and b (5).
    ASSERT_TRUE(session.server.write(text("a") + text("b")));
    ASSERT_FALSE(session.server.take(" h=\"4\"/>").empty());
    ASSERT_TRUE(session.events.textsAtLeast(2));
}

// Under stream management, a message raised before the fault but not stored
// yet is never counted as handled: the server keeps it and hands it over
// again at the next sign-in.
TEST(XmppReceivedStream, UnstoredMessageBeforeTheFaultStaysWithTheServer)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(raiseAStoredAndBNot(session));
    ScriptedChatServer& server = session.server;
    ASSERT_TRUE(server.write("<message type='chat' id='h'><body>bad</body></messag>"));
    ASSERT_TRUE(server.waitForClose(std::chrono::seconds(20)));
    ASSERT_TRUE(session.events.disconnected());
    EXPECT_EQ(session.events.texts(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(server.rest().find(" h="), std::string::npos) << "counted after the fault: " << server.rest();
}

// A message stored just before the client closes its stream is counted in
// the close, whether the user signs out or the client ends: a server with
// stream management hands over again whatever it was not told of, and a
// message without an id would then show twice.
TEST(XmppReceivedStream, WhatWasStoredBeforeTheCloseIsCountedInIt)
{
    for (const bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "the client ends" : "the user signs out");
        Session session;
        ASSERT_NO_FATAL_FAILURE(raiseAStoredAndBNot(session));
        ScriptedChatServer& server = session.server;
        // b stored, and the close asked for at once, before the connection's
        // thread takes another turn.
        session.events.storeHeld();
        if (ends)
            session.endClient();
        else
            session.client.Disconnect();
        const std::string last = server.take("</stream:stream>");
        ASSERT_FALSE(last.empty()) << "no close: " << server.rest();
        EXPECT_NE(last.find(" h=\"5\"/>"), std::string::npos) << last;
    }
}

// A well-formed stanza that TLS brings in pieces is read whole, and the
// connection goes on.
TEST(XmppReceivedStream, StanzaSplitAcrossRecordsArrives)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.signIn());
    ScriptedChatServer& server = session.server;
    Events& events = session.events;
    const std::string split = text("split");
    for (size_t cut : {size_t{1}, split.find("<body>") + 3, split.size() - 2}) {
        ASSERT_TRUE(server.write(split.substr(0, cut)));
        std::this_thread::sleep_for(milliseconds(50));  // so that the rest is a read of its own
        ASSERT_TRUE(server.write(split.substr(cut)));
    }
    ASSERT_TRUE(server.write(text("after")));
    ASSERT_TRUE(events.textsAtLeast(4));
    EXPECT_EQ(events.texts(), (std::vector<std::string>{"split", "split", "split", "after"}));
    EXPECT_EQ(events.connection(), (std::vector<int>{evt::ServerTime, evt::Connected}));
}

// 100,000 well-formed messages written back to back, then one more a moment
// later: every one is raised, in order, and the connection stays up.
TEST(XmppReceivedStream, HundredThousandMessagesBackToBackAllArriveInOrder)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE(session.signIn());
    ScriptedChatServer& server = session.server;
    Events& events = session.events;
    constexpr size_t kCount = 100000;
    std::string burst;
    for (size_t i = 0; i < kCount; ++i)
        burst += text("m" + std::to_string(i));
    const auto from = Clock::now();
    ASSERT_TRUE(server.write(burst));
    ASSERT_TRUE(events.textsAtLeast(kCount));
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    ASSERT_TRUE(server.write(text("last")));
    ASSERT_TRUE(events.textsAtLeast(kCount + 1));
    std::fprintf(stderr, "%zu messages (%zu bytes) raised in %.1f s\n", kCount, burst.size(), seconds);
    const std::vector<std::string> texts = events.texts();
    ASSERT_EQ(texts.size(), kCount + 1);
    size_t outOfOrder = 0;
    for (size_t i = 0; i < kCount; ++i)
        outOfOrder += texts[i] != "m" + std::to_string(i) ? 1 : 0;
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(texts.back(), "last");
    EXPECT_EQ(events.connection(), (std::vector<int>{evt::ServerTime, evt::Connected}));
}

// What a quiet client asks its server, and the server's answer to it.
const std::string kSmRequest = "<r xmlns=\"urn:xmpp:sm:3\"/>";

std::string answerTo(const std::string& question)
{
    if (question.find(kSmRequest) != std::string::npos)
        return "<a xmlns='urn:xmpp:sm:3' h='0'/>";
    const size_t at = question.find("id=\"");
    const std::string id =
        at == std::string::npos ? std::string() : question.substr(at + 4, question.find('"', at + 4) - at - 4);
    return "<iq type='result' from='localhost' id='" + id + "'/>";
}

// A new sign-in's connection works and stays: its own questions answered, a
// text arrives, the connection is told as `connection` says and never closed.
void expectWorkingConnection(Session& session, const std::vector<int>& connection)
{
    ScriptedChatServer& server = session.server;
    for (int round = 0; round < 3; ++round) {
        const std::string question = server.take("</iq>");
        ASSERT_FALSE(question.empty()) << "round " << round;
        ASSERT_TRUE(server.write(answerTo(question)));
    }
    ASSERT_TRUE(server.write(text("after")));
    ASSERT_TRUE(session.events.textsAtLeast(1));
    EXPECT_EQ(session.events.texts(), (std::vector<std::string>{"after"}));
    EXPECT_EQ(session.events.connection(), connection);
    EXPECT_EQ(server.rest().find("</stream:stream>"), std::string::npos) << server.rest();
}

// A server that stops inside a stanza it never finishes (its later bytes,
// the answer to the client's question among them, only lengthen that
// stanza), or that stops answering while the link stays up: the quiet
// client asks for an answer and, without one, closes the connection and
// tells it as a loss. Where stream management is on the question is its
// request, else a ping.
TEST(XmppReceivedStream, StuckServerIsToldAsALoss)
{
    struct Case {
        const char* label;
        std::string stuck;  // what the server writes last
        bool streamManagement;
    };
    const std::string head = "<message type='chat' id='s' from='" + kPeerJid + "' to='" + kOwnJid + "'><body>";
    const Case cases[] = {
        {"inside a CDATA section", head + "<![CDATA[never ended", false},
        {"inside an element", head + "never ended", false},
        {"silent", "", false},
        {"inside a CDATA section, stream management on", head + "<![CDATA[never ended", true},
        {"silent, stream management on", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session session;
        session.client.SetLivenessCheck(milliseconds(200), milliseconds(500));
        ASSERT_NO_FATAL_FAILURE(session.signIn(c.streamManagement));
        ScriptedChatServer& server = session.server;
        Events& events = session.events;

        const auto stuckAt = Clock::now();
        ASSERT_TRUE(server.write(text("before") + c.stuck));
        ASSERT_TRUE(events.textsAtLeast(1));
        const std::string question = server.take(c.streamManagement ? kSmRequest : "</iq>");
        ASSERT_FALSE(question.empty()) << "the client never asked";
        if (!c.streamManagement) {
            EXPECT_NE(question.find("<ping xmlns=\"urn:xmpp:ping\"/>"), std::string::npos) << question;
        }
        if (!c.stuck.empty()) {
            ASSERT_TRUE(server.write(answerTo(question) + text("lost")));
        }
        const bool closed = server.waitForClose(kWait);
        EXPECT_TRUE(closed) << "the client kept the connection open";
        if (!closed)
            continue;
        EXPECT_TRUE(events.disconnected());
        std::fprintf(stderr, "%s: told %.3f s after the server stopped\n", c.label,
                     std::chrono::duration<double>(Clock::now() - stuckAt).count());
        EXPECT_EQ(events.connection(), (std::vector<int>{evt::ServerTime, evt::Connected, evt::Disconnected}));
        EXPECT_EQ(events.texts(), (std::vector<std::string>{"before"}));
        TextMsgInfo own;
        own.msgId = session.client.NewPacketId();
        own.toJid = "bob@localhost";
        own.body = "after the loss";
        EXPECT_NE(session.client.Send(new SingleChat<CIMSendText>(&own)), 0) << "still taking messages";
    }
}

// A server that answers keeps a quiet connection: the client asks again
// after each quiet stretch, and stays signed in and readable.
TEST(XmppReceivedStream, AnsweringServerKeepsTheQuietConnection)
{
    for (bool streamManagement : {false, true}) {
        SCOPED_TRACE(streamManagement ? "stream management on" : "pings");
        Session session;
        // The answer may take long on a loaded machine; the quiet stretch is short.
        session.client.SetLivenessCheck(milliseconds(100), std::chrono::seconds(20));
        ASSERT_NO_FATAL_FAILURE(session.signIn(streamManagement));
        ScriptedChatServer& server = session.server;
        for (int round = 0; round < 5; ++round) {
            const std::string question = server.take(streamManagement ? kSmRequest : "</iq>");
            ASSERT_FALSE(question.empty()) << "round " << round << ": the client never asked";
            ASSERT_TRUE(server.write(answerTo(question)));
        }
        ASSERT_TRUE(server.write(text("after")));
        ASSERT_TRUE(session.events.textsAtLeast(1));
        EXPECT_EQ(session.events.connection(), (std::vector<int>{evt::ServerTime, evt::Connected}));
        TextMsgInfo own;
        own.msgId = session.client.NewPacketId();
        own.toJid = "bob@localhost";
        own.body = "still here";
        ASSERT_EQ(session.client.Send(new SingleChat<CIMSendText>(&own)), 0);
        EXPECT_FALSE(server.take(own.msgId).empty());
    }
}

// Whatever ended the last connection, a sign-out (our own Disconnect) and a
// new sign-in give a connection that works and stays: what the server sends
// arrives, and the client goes on answering nothing but its own questions.
TEST(XmppReceivedStream, SignInAfterALossAndASignOutWorks)
{
    struct Case {
        const char* label;
        std::function<void(ScriptedChatServer&)> lose;
        int told;
    };
    const Case cases[] = {
        {"a stanza that is not well-formed",
         [](ScriptedChatServer& server) {
             ASSERT_TRUE(server.write("<message type='chat' id='h'><body>bad</body></messag>"));
             ASSERT_TRUE(server.waitForClose(kWait));
         },
         evt::Disconnected},
        {"the server shut down",
         [](ScriptedChatServer& server) {
             ASSERT_TRUE(
                 server.write("<stream:error><system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                              "</stream:error></stream:stream>"));
             server.dropClient();
         },
         evt::ServerShutdown},
        {"the server vanished", [](ScriptedChatServer& server) { server.dropClient(); }, evt::Disconnected},
        {"the server stopped answering",
         [](ScriptedChatServer& server) {
             ASSERT_FALSE(server.take("</iq>").empty());
             ASSERT_TRUE(server.waitForClose(kWait));
         },
         evt::Disconnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session session;
        session.client.SetLivenessCheck(milliseconds(200), milliseconds(500));
        ASSERT_NO_FATAL_FAILURE(session.signIn());
        ScriptedChatServer& server = session.server;
        Events& events = session.events;
        ASSERT_NO_FATAL_FAILURE(c.lose(server));
        ASSERT_TRUE(events.connectionEventsAtLeast(3));
        EXPECT_EQ(events.connection(), (std::vector<int>{evt::ServerTime, evt::Connected, c.told}));

        session.client.SetLivenessCheck(milliseconds(100), std::chrono::seconds(20));
        session.client.Disconnect();
        session.client.Connect();
        ASSERT_TRUE(server.signIn()) << server.error();
        ASSERT_TRUE(events.signedIn(2));
        ASSERT_NO_FATAL_FAILURE(expectWorkingConnection(
            session, {evt::ServerTime, evt::Connected, c.told, evt::ServerTime, evt::Connected}));
    }
}

// A server going down, or one just started, may close a connection in the
// middle of its sign-in without a word. That is a loss, to be connected
// again, not a refusal of the credentials, after which nothing would try
// again; a refusal is the server's own answer to them.
TEST(XmppReceivedStream, AConnectionClosedWhileSigningInIsALossNotARefusal)
{
    Session session;
    ScriptedChatServer& server = session.server;
    ASSERT_NO_FATAL_FAILURE(session.prepare());
    server.beforeAnswering("auth", [&] {
        server.write("</stream:stream>");
        server.dropClient();
    });
    session.client.Connect();
    EXPECT_FALSE(server.signIn());
    EXPECT_EQ(server.error(), "authentication");
    ASSERT_TRUE(session.events.connectionEventsAtLeast(1));
    EXPECT_EQ(session.events.connection(), (std::vector<int>{evt::Disconnected}));

    session.client.Connect();
    ASSERT_TRUE(server.signIn()) << server.error();
    ASSERT_TRUE(session.events.signedIn());
}

// After a loss the engine connects again by itself; the user may sign out
// and in again while the server is still signing that attempt in (a server
// that takes its time, or one that takes one connection after the other).
// The attempt closed by the sign-out tells nothing, even where the server
// goes on to complete its sign-in: told as connected, it would stand for the
// new sign-in, which would then wait for nothing while its own connection
// was never made. The new sign-in's connection follows and stays.
TEST(XmppReceivedStream, AnAttemptClosedWhileItSignsInTellsNothing)
{
    const struct {
        const char* held;        // the attempt's request the server holds while the user signs out and in
        const char* notReached;  // the server's step the client no longer goes to
    } cases[] = {{"bind", "server time"}, {"time", "roster"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        Session session;
        ASSERT_NO_FATAL_FAILURE(session.signIn());  // no stream management
        ScriptedChatServer& server = session.server;
        Events& events = session.events;
        XmppIMClient& client = session.client;
        ASSERT_TRUE(server.write("<message type='chat' id='h'><body>bad</body></messag>"));
        ASSERT_TRUE(server.waitForClose(kWait));
        ASSERT_TRUE(events.connectionEventsAtLeast(3));

        client.SetLivenessCheck(milliseconds(100), std::chrono::seconds(20));
        client.Connect();  // the attempt after the loss
        server.beforeAnswering(c.held, [&] {
            client.Disconnect();
            client.Connect();
            EXPECT_FALSE(server.take("</stream:stream>").empty()) << "the attempt was not closed";
        });
        // The server answers the attempt on; the client goes no further with it.
        EXPECT_FALSE(server.signIn());
        EXPECT_EQ(server.error(), c.notReached);

        ASSERT_TRUE(server.signIn()) << server.error();
        ASSERT_TRUE(events.signedIn(2));
        ASSERT_NO_FATAL_FAILURE(expectWorkingConnection(
            session, {evt::ServerTime, evt::Connected, evt::Disconnected, evt::ServerTime, evt::Connected}));
        EXPECT_EQ(events.rosters().size(), 2u);
    }
}

}  // namespace

namespace {

// Measured by hand (--gtest_also_run_disabled_tests), not in the suite: how
// long the default liveness settings take to tell a stream stuck inside a
// stanza as lost.
TEST(XmppReceivedStreamMeasure, DISABLED_StuckStreamDetectionWithTheDefaults)
{
    for (bool streamManagement : {false, true}) {
        Session session;
        ASSERT_NO_FATAL_FAILURE(session.signIn(streamManagement));
        const auto stuckAt = Clock::now();
        ASSERT_TRUE(session.server.write(text("before") + "<message type='chat' id='s' from='" + kPeerJid + "' to='" +
                                         kOwnJid + "'><body><![CDATA[never ended"));
        const bool closed = session.server.waitForClose(std::chrono::minutes(5));
        const double seconds = std::chrono::duration<double>(Clock::now() - stuckAt).count();
        EXPECT_TRUE(closed);
        EXPECT_TRUE(session.events.disconnected());
        std::fprintf(stderr, "%s: closed %d, told %.1f s after the stream stuck\n",
                     streamManagement ? "stream management" : "pings", closed, seconds);
    }
}

}  // namespace

namespace {

// A server that answers every step of the sign-in, each after a while: the
// whole sign-in takes longer than the time-out, and still completes, since
// the server keeps answering (as a server that was held answers once let
// go). Cut in the middle, the sign-in would be lost for another attempt.
TEST(XmppReceivedStream, ASlowSignInWhoseServerKeepsAnsweringCompletes)
{
    Session session;
    // Six steps of 1.5 s take longer than the whole limit, while each answer
    // leaves the client four times the step to spare on a loaded machine.
    session.server.setStepDelay(milliseconds(1500));
    session.client.SetSignInTimeout(std::chrono::seconds(6));
    ASSERT_NO_FATAL_FAILURE(session.signIn());
    EXPECT_EQ(session.events.connection(), (std::vector<int>{evt::ServerTime, evt::Connected}));
    ASSERT_TRUE(session.server.write(text("after")));
    EXPECT_TRUE(session.events.textsAtLeast(1));
}

}  // namespace
