#pragma once

#include <strophe.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modhub/XMPPNode.h"

namespace lumo::testing {

// A standard XMPP client on plain libstrophe, on a thread of its own: it
// writes what it is given as is (no message ids of ours, rooms joined the
// standard way) and keeps every stanza it receives.
class StandardXmppClient {
public:
    using Match = std::function<bool(const modhub::xmpp::XMPPNode&)>;

    // Where and as whom it signs in.
    struct SignIn {
        std::string jid;    // full, with the resource
        std::string token;  // the chat token; the server is given its SASL form
        std::string host;
        int port = 0;
        std::string caFile;
    };

    // `wait` bounds every wait: sign-in and each awaited stanza.
    StandardXmppClient(SignIn signIn, std::chrono::steady_clock::duration wait);
    ~StandardXmppClient();
    StandardXmppClient(const StandardXmppClient&) = delete;
    StandardXmppClient& operator=(const StandardXmppClient&) = delete;

    // Signs in and sends the initial presence; true once the server has taken it.
    bool connect();
    void send(const std::string& xml);

    // The first stanza received, not taken before, that matches; null after the wait.
    const modhub::xmpp::XMPPNode* waitFor(const Match& match);
    // How many received stanzas match, taken or not.
    int count(const Match& match);
    // Whether at least `atLeast` received stanzas match within the wait.
    bool waitCount(const Match& match, int atLeast);

    const std::string& jid() const { return m_signIn.jid; }

private:
    enum class State { Connecting, Connected, Failed };

    static void onConnection(xmpp_conn_t*, xmpp_conn_event_t status, int, xmpp_stream_error_t*, void* self);
    static int onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self);
    void run();
    int countLocked(const Match& match) const;

    const SignIn m_signIn;
    const std::string m_password;
    const std::chrono::steady_clock::duration m_wait;
    xmpp_ctx_t* m_ctx = nullptr;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    State m_state = State::Connecting;
    bool m_quit = false;
    std::deque<std::string> m_outbox;
    std::vector<std::unique_ptr<modhub::xmpp::XMPPNode>> m_received;
    std::vector<bool> m_taken;
};

}  // namespace lumo::testing
