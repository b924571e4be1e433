/*
 * Runs a libstrophe connection on a thread of its own and lets a test drive it through blocking
 * calls. send() puts text in m_outbox, which run() empties and writes out. Received stanzas come
 * in through onStanza() and are stored in m_received, and m_changed then wakes waitFor() and
 * waitCount(). m_lock guards the queue, the stanzas and the state, while the strophe objects are
 * used on the run() thread only. connect() comes first and may be called once, because assigning
 * to a thread that is still joinable ends the program.
 */
#include "chat/StandardXmppClient.h"

#include <utility>

#include "chatcore/XmppIMClient.h"

namespace lumo::testing {

using modhub::xmpp::XMPPNode;

// The password is built from m_signIn, not from the parameter, which has been moved from by then.
// This relies on m_signIn being declared before m_password.
StandardXmppClient::StandardXmppClient(SignIn signIn, std::chrono::steady_clock::duration wait)
    : m_signIn(std::move(signIn)), m_password(chatcore::XmppIMClient::SaslPassword(m_signIn.token)), m_wait(wait)
{}

// run() sees m_quit on its next pass. The join must finish before the members go, since that
// thread uses them; without a connect() there is nothing to join.
StandardXmppClient::~StandardXmppClient()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
    }
    if (m_thread.joinable())
        m_thread.join();
}

// The lock is dropped before send(), which takes it again. The presence coming back from its own
// jid shows that the server has handled it. waitCount() does not take that stanza, so a later
// waitFor() can still return it.
bool StandardXmppClient::connect()
{
    m_thread = std::thread(&StandardXmppClient::run, this);
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, m_wait, [&] { return m_state != State::Connecting; });
        if (m_state != State::Connected)
            return false;
    }
    send("<presence/>");
    return waitCount([&](const XMPPNode& s) { return s.name == "presence" && s.attributeOr("from") == jid(); }, 1);
}

void StandardXmppClient::send(const std::string& xml)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_outbox.push_back(xml);
}

// match runs with m_lock held, so it must not call send(), count() or the waits. The returned node
// stays valid as long as this client, because m_received never drops an entry.
const XMPPNode* StandardXmppClient::waitFor(const Match& match)
{
    std::unique_lock<std::mutex> hold(m_lock);
    const XMPPNode* found = nullptr;
    m_changed.wait_for(hold, m_wait, [&] {
        for (size_t i = 0; i < m_received.size(); ++i) {
            if (m_taken[i] || !match(*m_received[i]))
                continue;
            m_taken[i] = true;
            found = m_received[i].get();
            return true;
        }
        return false;
    });
    return found;
}

int StandardXmppClient::count(const Match& match)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return countLocked(match);
}

bool StandardXmppClient::waitCount(const Match& match, int atLeast)
{
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, m_wait, [&] { return countLocked(match) >= atLeast; });
}

int StandardXmppClient::countLocked(const Match& match) const
{
    int n = 0;
    for (const auto& s : m_received)
        n += match(*s) ? 1 : 0;
    return n;
}

// Every event but a connect counts as failure, so a connection lost later also ends the loop in
// run().
void StandardXmppClient::onConnection(xmpp_conn_t*, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* self)
{
    auto* client = static_cast<StandardXmppClient*>(self);
    std::lock_guard<std::mutex> hold(client->m_lock);
    client->m_state = status == XMPP_CONN_CONNECT ? State::Connected : State::Failed;
    client->m_changed.notify_all();
}

// Returning 1 keeps the handler installed, also after a stanza that could not be read; 0 would
// remove it.
int StandardXmppClient::onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self)
{
    auto* client = static_cast<StandardXmppClient*>(self);
    char* text = nullptr;
    size_t length = 0;
    if (xmpp_stanza_to_text(stanza, &text, &length) != XMPP_EOK)
        return 1;
    auto node = XMPPNode::parse(std::string(text, length));
    xmpp_free(client->m_ctx, text);
    if (!node)
        return 1;
    std::lock_guard<std::mutex> hold(client->m_lock);
    // Both vectors grow under one lock, so m_taken[i] always belongs to m_received[i].
    client->m_received.push_back(std::move(node));
    client->m_taken.push_back(false);
    client->m_changed.notify_all();
    return 1;
}

void StandardXmppClient::run()
{
    m_ctx = xmpp_ctx_new(nullptr, nullptr);
    xmpp_conn_t* conn = xmpp_conn_new(m_ctx);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS);
    xmpp_conn_set_cafile(conn, m_signIn.caFile.c_str());
    xmpp_conn_set_jid(conn, m_signIn.jid.c_str());
    xmpp_conn_set_pass(conn, m_password.c_str());
    // The three null filters let every stanza through. Adding the handler before connecting means
    // none is missed.
    xmpp_handler_add(conn, &StandardXmppClient::onStanza, nullptr, nullptr, nullptr, this);
    if (xmpp_connect_client(conn, m_signIn.host.c_str(), static_cast<unsigned short>(m_signIn.port),
                            &StandardXmppClient::onConnection, this) != XMPP_EOK) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_state = State::Failed;
        m_changed.notify_all();
    }
    for (;;) {
        std::deque<std::string> batch;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_quit || m_state == State::Failed)
                break;
            batch.swap(m_outbox);
        }
        // The text goes in as an argument to "%s", so a percent sign in it is not read as a
        // format.
        for (const std::string& xml : batch)
            xmpp_send_raw_string(conn, "%s", xml.c_str());
        // The short time-out bounds how long a queued text or m_quit waits to be noticed.
        xmpp_run_once(m_ctx, 5);
    }
    // The state changes only on this thread (in the callbacks above), so it is read here unlocked.
    if (m_state == State::Connected) {
        // Gives the stream up to about a second, 100 turns of 10 ms, to close.
        xmpp_disconnect(conn);
        for (int i = 0; i < 100 && xmpp_conn_is_connected(conn); ++i)
            xmpp_run_once(m_ctx, 10);
    }
    xmpp_conn_release(conn);
    xmpp_ctx_free(m_ctx);
}

}  // namespace lumo::testing
