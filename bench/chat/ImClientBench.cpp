// One-to-one text messages per second through a local Prosody, from the
// sender's Send to the receiver's message event, for our chat client and,
// beside it, for two bare libstrophe connections carrying the same stanzas.
#include <benchmark/benchmark.h>
#include <strophe.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chat/CIMSendText.h"
#include "chat/SingleChat.h"
#include "chatcore/XmppIMClient.h"
#include "modhub/XMPPStanza.h"
#include "prosody/ProsodyServer.h"

namespace {

using namespace chatcore;
using lumo::testing::ProsodyServer;

// Messages per iteration, and also the factor for items processed, so the reported items per
// second are messages per second.
constexpr int kBatch = 200;

std::string tokenOf(const std::string& name)
{
    return "{\"token\" : \"" + name + "\"}";
}

ProsodyServer& server()
{
    static ProsodyServer* s = [] {
        std::signal(SIGPIPE, SIG_IGN);
        auto* p = new ProsodyServer();
        // Each benchmark has a sender and a receiver of its own, so neither one's messages reach
        // the other's counters.
        for (const char* name : {"s1", "r1", "s2", "r2"})
            p->addUser(name, XmppIMClient::SaslPassword(tokenOf(name)));
        if (!p->start())
            std::fprintf(stderr, "prosody: %s\n", p->lastError().c_str());
        return p;
    }();
    return *s;
}

// Counts received messages and wakes whoever waits for a number of them.
class Counter {
public:
    void add()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    // The total only grows and is compared with "at least", so messages that arrived before the
    // call count too. After 30 seconds without reaching the target it returns false.
    bool waitFor(long target)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_count >= target; });
    }
    long value()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    long m_count = 0;
};

// Used for both ends: the sender's needs only signedIn, the receiver's needs both counters.
class Receiver : public IMEventHandler {
public:
    void OnEvent(IMEvent* e) override
    {
        if (e->category == evt::Presence && e->kind == evt::Roster)
            signedIn.add();
        // The kind joins the conversation type and the content type, so only one-to-one texts
        // count and other messages are released uncounted.
        if (e->category == evt::Message && e->kind == evt::MessageKindOf(evt::OneToOne, evt::Text))
            messages.add();
        e->Release();
    }
    Counter signedIn;
    Counter messages;
};

std::unique_ptr<XmppIMClient> signIn(const std::string& name, Receiver& handler)
{
    auto client = std::make_unique<XmppIMClient>();
    client->Init();
    client->SetCaFile(server().caFile());
    client->SetHandler(&handler);
    client->SetServer(server().host().c_str(), server().port());
    client->SetAccount(server().jid(name).c_str(), tokenOf(name).c_str(), "bench");
    client->Connect();
    // The first roster event is taken as the sign-in being complete. The client is returned after
    // the wait whether or not it came.
    handler.signedIn.waitFor(1);
    return client;
}

void BM_ImClientText(benchmark::State& state)
{
    // Declared before the clients, which hold pointers to them, so they are destroyed after the
    // clients.
    Receiver senderEvents, receiverEvents;
    auto sender = signIn("s1", senderEvents);
    auto receiver = signIn("r1", receiverEvents);
    const std::string to = server().jid("r1");
    long expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            TextMsgInfo t;
            // Each message gets an id of its own, though recipient, nick and body stay the same.
            t.msgId = sender->NewPacketId();
            t.toJid = to;
            t.nick = "s1";
            t.body = "benchmark text message";
            sender->Send(new SingleChat<CIMSendText>(&t));
        }
        // A running total, matching a counter that is never reset: the third batch waits for 600.
        // The next batch starts only when this one has arrived, so at most 200 messages are under
        // way.
        expected += kBatch;
        if (!receiverEvents.messages.waitFor(expected))
            state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Much of the work happens on other threads and in the server, so the rate is taken from elapsed
// time and not from this thread's CPU time.
BENCHMARK(BM_ImClientText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// A bare libstrophe connection on a thread of its own; the sender side sends
// what the benchmark thread asks for from its own loop.
class BareClient {
public:
    explicit BareClient(const std::string& name)
    {
        // Started in the body and not in the initialiser list, because m_thread is declared before
        // the flags and counters that run uses. The name is copied into the lambda, as the thread
        // outlives the constructor's argument.
        m_thread = std::thread([this, name] { run(name); });
        m_signedIn.waitFor(1);
    }
    ~BareClient()
    {
        // The flag must be set before the join, since run leaves its loop only when it sees it.
        m_quit = true;
        m_thread.join();
    }
    // Only adds to an atomic count; the connection itself is touched by its own thread alone.
    void sendBatch(int count) { m_toSend += count; }
    Counter& messages() { return m_messages; }

private:
    static void onConnection(xmpp_conn_t* conn, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* self)
    {
        auto* me = static_cast<BareClient*>(self);
        if (status != XMPP_CONN_CONNECT)
            return;
        // The handler is added before the presence goes out, as the server may deliver messages as
        // soon as the client is available.
        xmpp_handler_add(conn, &BareClient::onMessage, nullptr, "message", nullptr, me);
        // Without an initial presence the server does not treat this connection as available for
        // messages.
        xmpp_send_raw_string(conn, "<presence/>");
        me->m_signedIn.add();
    }
    static int onMessage(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self)
    {
        // Message stanzas without a body, such as bare receipts, are not counted.
        if (xmpp_stanza_get_child_by_name(stanza, "body"))
            static_cast<BareClient*>(self)->m_messages.add();
        // A non-zero return keeps the handler; zero would remove it after the first message.
        return 1;
    }

    void run(const std::string& name)
    {
        xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
        xmpp_conn_t* conn = xmpp_conn_new(ctx);
        // The connection fails rather than go on without TLS, and stream management is off, so its
        // acknowledgements add no traffic.
        xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
        xmpp_conn_set_cafile(conn, server().caFile().c_str());
        xmpp_conn_set_jid(conn, (server().jid(name) + "/bare").c_str());
        xmpp_conn_set_pass(conn, XmppIMClient::SaslPassword(tokenOf(name)).c_str());
        // This only starts the connection. The callbacks run inside xmpp_run_once, so on this same
        // thread.
        xmpp_connect_client(conn, server().host().c_str(), static_cast<unsigned short>(server().port()),
                            &BareClient::onConnection, this);
        // The same stanza our client writes for a text.
        TextMsgInfo t;
        // One record serves all messages and only its id changes. The recipient is fixed, which
        // suits both ends because the receiving one is never asked to send.
        t.toJid = server().jid("r2");
        t.nick = "s2";
        t.body = "benchmark text message";
        long sent = 0;
        while (!m_quit) {
            // The exchange takes the whole request and clears it in one step, so a batch added
            // meanwhile stays for the next pass. The first batch of 200 sends bare-1 to bare-200,
            // the next starts at bare-201.
            for (int pending = m_toSend.exchange(0); pending > 0; --pending) {
                t.msgId = "bare-" + std::to_string(++sent);
                modhub::xmpp::XMPPStanza stanza;
                SingleChat<CIMSendText> pack(&t);
                pack.toXml(&stanza);
                const std::string xml = stanza.toString();
                // This queues the text; the bytes are written as the loop runs.
                xmpp_send_raw(conn, xml.data(), xml.size());
            }
            // The wait is one millisecond at most, which bounds how long a new batch or the quit
            // flag goes unnoticed when the socket is quiet.
            xmpp_run_once(ctx, 1);
        }
        xmpp_disconnect(conn);
        // Disconnecting needs further turns of the loop to close the stream. The wait is bounded
        // at 100 turns of up to 5 ms, about half a second.
        for (int i = 0; i < 100 && xmpp_conn_is_connected(conn); ++i)
            xmpp_run_once(ctx, 5);
        // The connection belongs to the context, so it is released first.
        xmpp_conn_release(conn);
        xmpp_ctx_free(ctx);
    }

    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_toSend{0};
    Counter m_signedIn;
    Counter m_messages;
};

void BM_BareStropheText(benchmark::State& state)
{
    server();  // started here, not on a client's thread
    // libstrophe must be initialised before it is used, so this comes before either client starts
    // its thread.
    xmpp_initialize();
    // Each constructor waits for its sign-in, so both ends are normally online before the first
    // batch is asked for.
    BareClient sender("s2");
    BareClient receiver("r2");
    long expected = 0;
    for (auto _ : state) {
        sender.sendBatch(kBatch);
        expected += kBatch;
        if (!receiver.messages().waitFor(expected))
            state.SkipWithError("messages lost");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareStropheText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
