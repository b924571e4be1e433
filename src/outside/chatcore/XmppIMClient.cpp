#include "chatcore/XmppIMClient.h"
#include "chatcore/ChatNotices.h"
#include "chatcore/EventSenders.h"
#include "chatcore/ServiceAddresses.h"
#include "chatcore/XmppNamespaces.h"
#include "chatcore/Jid.h"
#include "chatcore/StanzaGate.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strophe.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include <random>
#include <set>

#include "modhub/XMPPStanza.h"
#include "platform/IsoTime.h"
#include "platform/SystemTime.h"

namespace chatcore {

using modhub::xmpp::escapeAttribute;
using modhub::xmpp::XMPPNode;

namespace {

// Own chat messages remembered for their bounces, per connection.
constexpr size_t kSentChats = 4096;

// Error conditions by which a room turns a join away for good: it does not
// exist, or we are not (or no longer) let in.
bool refusedForGood(const std::string& condition)
{
    static const std::set<std::string> conditions = {"item-not-found", "gone",        "registration-required",
                                                     "forbidden",      "not-allowed", "not-authorized"};
    return conditions.count(condition) > 0;
}

std::mutex& defaultsLock()
{
    static std::mutex lock;
    return lock;
}

std::string& defaultCaFile()
{
    static std::string path;
    return path;
}

std::mutex& signInLock()
{
    static std::mutex lock;
    return lock;
}

void initializeLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { xmpp_initialize(); });
}

// Whether a received stanza keeps within StanzaLimits; on the way the
// reason it does not. Walked with a stack of our own: the depth is what is
// being checked.
bool withinLimits(xmpp_stanza_t* root, const char** why)
{
    using modhub::xmpp::StanzaLimits;
    std::vector<std::pair<xmpp_stanza_t*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [s, depth] = pending.back();
        pending.pop_back();
        if (depth > StanzaLimits::kMaxDepth)
            return *why = "nested too deep", false;
        if (xmpp_stanza_get_attribute_count(s) > static_cast<int>(StanzaLimits::kMaxAttributes))
            return *why = "too many attributes", false;
        size_t children = 0;
        for (xmpp_stanza_t* c = xmpp_stanza_get_children(s); c; c = xmpp_stanza_get_next(c)) {
            if (xmpp_stanza_is_text(c))
                continue;
            if (++children > StanzaLimits::kMaxChildren)
                return *why = "too many children", false;
            pending.emplace_back(c, depth + 1);
        }
    }
    return true;
}

// The libstrophe tree of a received stanza (one within StanzaLimits) as our
// own node tree. Elements carry their own xmlns only where it differs from
// their parent's, as the parser reports it.
std::unique_ptr<XMPPNode> toNode(xmpp_stanza_t* root)
{
    auto top = std::make_unique<XMPPNode>();
    std::vector<std::pair<xmpp_stanza_t*, XMPPNode*>> pending{{root, top.get()}};
    std::vector<const char*> attrs;
    while (!pending.empty()) {
        auto [s, node] = pending.back();
        pending.pop_back();
        const char* name = xmpp_stanza_get_name(s);
        node->name = name ? name : "";
        int count = xmpp_stanza_get_attribute_count(s);
        if (count > 0) {
            attrs.assign(static_cast<size_t>(count) * 2, nullptr);
            int got = xmpp_stanza_get_attributes(s, attrs.data(), count * 2);
            // libstrophe keeps attributes by name, so none repeats.
            node->attributes.reserve(static_cast<size_t>(got / 2));
            for (int i = 0; i + 1 < got; i += 2)
                node->addParsedAttribute(attrs[i], attrs[i + 1] ? attrs[i + 1] : "");
        }
        for (xmpp_stanza_t* c = xmpp_stanza_get_children(s); c; c = xmpp_stanza_get_next(c)) {
            if (xmpp_stanza_is_text(c)) {
                const char* text = xmpp_stanza_get_text_ptr(c);
                if (text)
                    node->text += text;
                continue;
            }
            node->children.push_back(std::make_unique<XMPPNode>());
            XMPPNode* child = node->children.back().get();
            child->parent = node;
            pending.emplace_back(c, child);
        }
    }
    return top;
}

int64_t nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Events of the connection thread: in a loop turn, nothing else runs there.
thread_local XmppIMClient* t_current = nullptr;

}  // namespace

struct XmppCallbacks {
    static void onConnection(xmpp_conn_t*, xmpp_conn_event_t status, int error, xmpp_stream_error_t* streamError,
                             void* self)
    {
        auto* client = static_cast<XmppIMClient*>(self);
        if (status == XMPP_CONN_CONNECT)
            client->connected();
        else if (status == XMPP_CONN_DISCONNECT || status == XMPP_CONN_FAIL)
            client->disconnected(error, streamError ? static_cast<int>(streamError->type) : -1);
    }

    // libstrophe reads the stream features itself and tells nothing of
    // them while its own stream management is off; its trace of what it
    // received is where the offer shows. Features come only while signing in.
    static void onLog(void* self, xmpp_log_level_t level, const char*, const char* message)
    {
        auto* client = static_cast<XmppIMClient*>(self);
        if (level != XMPP_LEVEL_DEBUG || client->m_phase != XmppIMClient::Phase::Connecting || !message)
            return;
        // "RECV: <features xmlns=...>" (or with the stream prefix).
        static const char kFeatures[] = "RECV: <features ";
        static const char kStreamFeatures[] = "RECV: <stream:features";
        static const std::string offer = std::string("<sm xmlns=\"") + ns::kStreamManagement + "\"";
        if ((std::strncmp(message, kFeatures, sizeof kFeatures - 1) == 0 ||
             std::strncmp(message, kStreamFeatures, sizeof kStreamFeatures - 1) == 0) &&
            std::strstr(message, offer.c_str()))
            client->m_smOffered = true;
        // The server's refusal of the credentials, which libstrophe answers
        // by closing: only that is a refused sign-in, not any close on the way.
        static const char kFailure[] = "RECV: <failure ";
        static const std::string sasl = std::string("xmlns=\"") + ns::kSasl + "\"";
        if (std::strncmp(message, kFailure, sizeof kFailure - 1) == 0 && std::strstr(message, sasl.c_str())) {
            client->m_saslRefused = true;
            // The server's condition only: the exchange before it carries the credential.
            Notice("sign-in refused: %.200s", message + sizeof kFailure - 1);
        }
    }

    static int onStanza(xmpp_conn_t*, xmpp_stanza_t* stanza, void* self)
    {
        static_cast<XmppIMClient*>(self)->readStanza(stanza);
        return 1;
    }

    // A stanza the gate in front of libstrophe's parser threw away.
    static void onDrop(void* self, const StanzaGate::Drop& drop)
    {
        Notice("<%s> stanza dropped: %s", drop.name.c_str(), drop.why);
        auto* client = static_cast<XmppIMClient*>(self);
        ++client->m_droppedStanzas;
        client->heardFromServer();  // a whole stanza, if one too large to keep
    }

    static void onUnparsable(void* self) { static_cast<XmppIMClient*>(self)->m_unparsable = true; }

    // Keeps the socket so the loop can wait on it beside its wake-up, and
    // turns on TCP keep-alive so a silently dead link ends as a loss.
    static int onSocket(xmpp_conn_t* conn, void* sock)
    {
        if (t_current && sock) {
            t_current->m_sock = *static_cast<int*>(sock);
            t_current->m_sockUp = false;
        }
        int one = 1;
        if (sock)
            setsockopt(*static_cast<int*>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return xmpp_sockopt_cb_keepalive(conn, sock);
    }
};

XmppIMClient::XmppIMClient()
{
    std::random_device seed;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "lm%08x", static_cast<unsigned>(seed()));
    m_idPrefix = prefix;
    std::lock_guard<std::mutex> hold(defaultsLock());
    m_caFile = defaultCaFile();
}

XmppIMClient::~XmppIMClient()
{
    m_handler = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

void XmppIMClient::SetDefaultCaFile(const std::string& path)
{
    std::lock_guard<std::mutex> hold(defaultsLock());
    defaultCaFile() = path;
}

std::string XmppIMClient::SaslPassword(const std::string& credential)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((credential.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < credential.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(credential[i]) << 16) |
                     (static_cast<unsigned char>(credential[i + 1]) << 8) |
                     static_cast<unsigned char>(credential[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (i < credential.size()) {
        unsigned v = static_cast<unsigned char>(credential[i]) << 16;
        bool two = i + 1 < credential.size();
        if (two)
            v |= static_cast<unsigned char>(credential[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += two ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int XmppIMClient::Init()
{
    initializeLibrary();
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_wakeFd < 0)
        m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_wakeFd >= 0 ? 0 : -1;
}

void XmppIMClient::SetServer(const char* host, int port)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_host = host ? host : "";
    m_port = port;
}

void XmppIMClient::SetHandler(IMEventHandler* handler)
{
    m_handler = handler;
}

int XmppIMClient::SetAccount(const char* bareJid, const char* token, const char* resource)
{
    if (!bareJid || !*bareJid || std::string(bareJid).find('@') == std::string::npos)
        return -1;
    std::lock_guard<std::mutex> hold(m_lock);
    m_bareJid = jid::bare(bareJid);
    m_credential = token ? token : "";
    m_resource = resource ? resource : "";
    m_fullJid = m_resource.empty() ? m_bareJid : m_bareJid + "/" + m_resource;
    m_roomsForgotten = true;
    return 0;
}

void XmppIMClient::SetMode(bool mode)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_traffic = mode;
}

void XmppIMClient::SetCaFile(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_caFile = path;
}

void XmppIMClient::SetSignInTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_signInTimeout = timeout;
}

void XmppIMClient::SetLivenessCheck(std::chrono::milliseconds quiet, std::chrono::milliseconds answer)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_quietLimit = quiet;
    m_answerLimit = answer;
}

void XmppIMClient::Connect()
{
    if (Init() != 0)
        return;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_wantConnect = true;
        ++m_connectsAsked;
        if (!m_thread.joinable())
            m_thread = std::thread(&XmppIMClient::run, this);
    }
    wake();
}

void XmppIMClient::Disconnect()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_wantConnect = false;
        m_wantDisconnect = true;
        m_closeCovers = m_connectsAsked;
        m_online = false;
        m_outbox.clear();
    }
    wake();
}

int XmppIMClient::Send(IMPack* pack)
{
    if (!pack)
        return -1;
    Outgoing out;
    {
        modhub::xmpp::XMPPStanza stanza;
        pack->toXml(&stanza);
        const XMPPNode& root = stanza.root();
        if (!root.name.empty())
            out.xml = stanza.toString();
        const char* id = pack->GetId();
        out.id = id ? id : "";
        out.packType = pack->GetPackType();
        out.to = root.attributeOr("to");
        // Leaving a room ourselves also ends our presence in it.
        const XMPPNode* x = root.name == "message" ? root.child("x", ns::kMucUser) : nullptr;
        const XMPPNode* leave = x ? x->child("leave") : nullptr;
        if (leave && jid::bare(leave->attributeOr("to")) == jid::bare(GetJid()))
            out.leftRoom = jid::bare(root.attributeOr("to"));
        if (root.name == "message" && root.attributeOr("type") == "groupchat")
            out.toRoom = jid::bare(root.attributeOr("to"));
        // Message packets keep their id in the stanza only.
        if (out.id.empty())
            out.id = root.attributeOr("id");
        out.chat = root.name == "message" && root.child("body") && !out.id.empty();
    }
    pack->Release();
    if (out.xml.empty())
        return -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_online)
            return -1;
        m_outbox.push_back(std::move(out));
    }
    wake();
    return 0;
}

void XmppIMClient::SetLoggedIn(bool)
{
    // The connection knows its own state; the flag is the caller's view.
}

std::string XmppIMClient::GetJid()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_fullJid;
}

std::string XmppIMClient::NewPacketId()
{
    return m_idPrefix + "-" + std::to_string(++m_nextId);
}

void XmppIMClient::EnterRooms(const std::vector<std::string>& rooms)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_roomsToEnter.insert(m_roomsToEnter.end(), rooms.begin(), rooms.end());
    }
    wake();
}

void XmppIMClient::wake()
{
    int fd;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        fd = m_wakeFd;
    }
    if (fd < 0)
        return;
    uint64_t one = 1;
    ssize_t written = write(fd, &one, sizeof one);
    (void)written;  // a full counter already means "wake"
}

XmppIMClient::LoopCounters XmppIMClient::Counters() const
{
    return LoopCounters{m_turns.load(), m_wakeUps.load(), m_timedOutWaits.load(), m_droppedStanzas.load()};
}

bool XmppIMClient::socketReady() const
{
    // Through the whole sign-in too (libstrophe calls a connection
    // "connecting" until the stream is negotiated): each of its steps is an
    // answer from the server that should wake the loop when it comes.
    return m_sock >= 0 && m_conn && !m_connDead && (xmpp_conn_is_connected(m_conn) || xmpp_conn_is_connecting(m_conn));
}

// Whether the socket has input now, without waiting.
bool XmppIMClient::inputWaiting() const
{
    if (!socketReady())
        return false;
    pollfd fd{m_sock, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
}

// How long the loop may sleep: for ever without a connection (only a
// command can change anything), a second once signed in (libstrophe has no
// timer of its own then, and the socket or the outbox wakes us), and
// briefly while a connection comes up or goes, where libstrophe's connect
// and close timers and the sign-in deadline run.
int XmppIMClient::waitLimitMs() const
{
    if (!m_conn)
        return -1;
    if (m_phase == Phase::SignedIn && !m_closing && !m_timedOut && !m_connDead) {
        if (m_endingLost)
            return 1000;
        // Awake for the liveness check's next step.
        const auto next = m_asked ? m_answerDeadline : m_lastHeard + m_connQuiet;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 1000));
    }
    int limit = 50;
    if (m_phase != Phase::SignedIn && !m_timedOut) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_signInDeadline - std::chrono::steady_clock::now());
        if (left.count() < limit)
            limit = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    return limit;
}

// Sleeps until the socket has input (or room for a pending write), a wake-up
// comes, or the time limit passes.
void XmppIMClient::waitForWork(int timeoutMs)
{
    pollfd fds[2];
    int n = 0;
    fds[n++] = {m_wakeFd, POLLIN, 0};
    if (socketReady()) {
        short events = POLLIN;
        // A connect under way ends with the socket writable.
        if (!m_sockUp || xmpp_conn_send_queue_len(m_conn) > 0)
            events |= POLLOUT;
        fds[n++] = {m_sock, events, 0};
    }
    const int ready = poll(fds, static_cast<nfds_t>(n), timeoutMs);
    ++m_wakeUps;
    if (ready == 0)
        ++m_timedOutWaits;
    if (n == 2 && (fds[1].revents & (POLLOUT | POLLIN | POLLHUP | POLLERR)))
        m_sockUp = true;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count;
        ssize_t got = read(m_wakeFd, &count, sizeof count);
        (void)got;
    }
}

void XmppIMClient::run()
{
    t_current = this;
    SetStanzaDropListener(&XmppCallbacks::onDrop, this);
    SetUnparsableStreamListener(&XmppCallbacks::onUnparsable, this);
    const xmpp_log_t log{&XmppCallbacks::onLog, this};
    m_ctx = xmpp_ctx_new(nullptr, &log);
    // A write to a socket the server dropped raises SIGPIPE on this thread;
    // blocked here and consumed after each turn, it never ends the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const timespec noWait{0, 0};
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_quit)
                break;
        }
        ++m_turns;
        handleCommands();
        m_busy = false;
        drainOutbox();
        tellHandled(false);
        flushWrites();
        const bool input = inputWaiting();
        {
            // libstrophe's sign-in steps are not safe in two connections at
            // once (SCRAM proofs come out wrong), so they take turns.
            std::unique_lock<std::mutex> signIn(signInLock(), std::defer_lock);
            if (m_phase == Phase::Connecting)
                signIn.lock();
            xmpp_run_once(m_ctx, 0);
        }
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
        }
        if (m_unparsable)
            endUnparsableStream();
        checkLiveness();
        if (m_connDead) {
            dropConnection();
            // A Connect that waited for this close is taken on the next turn,
            // not after a sleep nothing would end.
            m_busy = true;
        }
        // A server that answers a step of the sign-in is given time for the
        // next: a deadline met in the middle of the credentials' exchange
        // (a server that was held and just came back) would throw away a
        // sign-in about to succeed, and leave libstrophe's state of that
        // exchange unfreed.
        if (input && m_conn && !m_closing && !m_timedOut && m_phase != Phase::SignedIn)
            m_signInDeadline = std::max(m_signInDeadline, std::chrono::steady_clock::now() + m_signInGrace);
        if (m_conn && !m_closing && !m_timedOut && m_phase != Phase::SignedIn &&
            std::chrono::steady_clock::now() > m_signInDeadline) {
            m_timedOut = true;
            flushWrites();
            xmpp_disconnect(m_conn);
        }
        // A turn reads at most 4 KiB. Input TLS took off the socket with it
        // (one record, at most 16 KiB) waits inside TLS where poll cannot
        // see it, so the loop keeps turning until such a record is surely read.
        if (input)
            m_drainTurns = kTurnsPerRecord;
        if (m_busy)
            continue;
        if (m_drainTurns > 0) {
            --m_drainTurns;
            continue;
        }
        waitForWork(waitLimitMs());
    }
    if (m_conn) {
        // Credentials already on their way are let finish first (the server
        // answers at once): libstrophe frees what it keeps for that exchange
        // only when the server has answered it, not when the connection goes.
        const auto signInEnd = std::min(m_signInDeadline, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        while (m_phase == Phase::Connecting && !m_connDead && xmpp_conn_is_secured(m_conn) &&
               std::chrono::steady_clock::now() < signInEnd) {
            {
                std::lock_guard<std::mutex> signIn(signInLock());
                xmpp_run_once(m_ctx, 5);
            }
            while (sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
            }
        }
        // A clean close; the server gets a second to answer it.
        closeStream();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!m_connDead && std::chrono::steady_clock::now() < until) {
            xmpp_run_once(m_ctx, 5);
            while (sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
            }
        }
        dropConnection();
    }
    xmpp_ctx_free(m_ctx);
    m_ctx = nullptr;
    SetStanzaDropListener(nullptr, nullptr);
    SetUnparsableStreamListener(nullptr, nullptr);
    t_current = nullptr;
}

void XmppIMClient::handleCommands()
{
    bool disconnect;
    bool connect;
    uint64_t asked;
    std::vector<std::string> enter;
    {
        // Both requests in one look, so a Disconnect and a Connect made
        // between two looks are never taken in the wrong order.
        std::lock_guard<std::mutex> hold(m_lock);
        disconnect = m_wantDisconnect && m_conn && m_connAsked <= m_closeCovers;
        m_wantDisconnect = false;
        asked = m_connectsAsked;
        connect = m_wantConnect && !m_conn;
        // A Connect while the connection goes (our close, a loss being
        // ended, a sign-in timed out) waits for it to be gone; beside a
        // working connection it has nothing to do.
        const bool going = m_closing || disconnect || m_endingLost || m_timedOut || m_connDead;
        if (m_wantConnect && (connect || !going))
            m_wantConnect = false;
        enter.swap(m_roomsToEnter);
    }
    // Before a connection of the next account begins, which forgets them.
    for (const std::string& room : enter) {
        if (fromRoom(room) && !m_rooms.count(room) && !m_roomsOut.count(room))
            joinRoom(room);
    }
    if (disconnect && !m_closing && !m_connDead)
        closeStream();
    if (connect) {
        m_connAsked = asked;
        startConnection();
    }
}

void XmppIMClient::startConnection()
{
    std::string host, bareJid, credential, fullJid, caFile;
    int port;
    bool forgetRooms;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        forgetRooms = m_roomsForgotten;
        m_roomsForgotten = false;
        m_signInDeadline = std::chrono::steady_clock::now() + m_signInTimeout;
        m_signInGrace = std::min<std::chrono::steady_clock::duration>(m_signInTimeout, std::chrono::seconds(10));
        host = m_host;
        port = m_port;
        bareJid = m_bareJid;
        credential = m_credential;
        fullJid = m_fullJid;
        caFile = m_caFile;
        m_connQuiet = m_quietLimit;
        m_connAnswer = m_answerLimit;
    }
    if (bareJid.empty()) {
        deliverConnection(evt::AuthFailed);
        return;
    }
    if (forgetRooms) {
        m_rooms.clear();
        m_roomsOut.clear();
    }
    m_ownJid = fullJid;
    m_domain = jid::domain(bareJid);
    m_pubsub = ServiceAddresses::Pubsub();
    m_bulletin = ServiceAddresses::Bulletin();
    m_roomService = ServiceAddresses::RoomsOf(m_domain);
    m_closing = false;
    m_timedOut = false;
    m_smOffered = false;
    m_saslRefused = false;
    m_sock = -1;
    m_sockUp = false;
    m_conn = xmpp_conn_new(m_ctx);
    // libstrophe's own stream management counts a stanza as handled when it
    // is read, before it is stored, so the client speaks it itself. Stream
    // resumption is left off: a lost connection signs in afresh.
    xmpp_conn_set_flags(m_conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    if (!caFile.empty())
        xmpp_conn_set_cafile(m_conn, caFile.c_str());
    xmpp_conn_set_jid(m_conn, fullJid.c_str());
    xmpp_conn_set_pass(m_conn, SaslPassword(credential).c_str());
    xmpp_conn_set_sockopt_callback(m_conn, &XmppCallbacks::onSocket);
    m_phase = Phase::Connecting;
    if (xmpp_connect_client(m_conn, host.empty() ? nullptr : host.c_str(), static_cast<unsigned short>(port),
                            &XmppCallbacks::onConnection, this) != XMPP_EOK) {
        const bool reported = m_connDead;
        dropConnection();
        if (!reported)
            deliverConnection(evt::Disconnected);
    }
}

void XmppIMClient::dropConnection()
{
    if (m_conn)
        xmpp_conn_release(m_conn);
    m_conn = nullptr;
    m_connDead = false;
    m_sock = -1;
    m_sockUp = false;
    m_unparsable = false;
    m_endingLost = false;
    m_asked = false;
    m_pingId.clear();
    m_phase = Phase::Idle;
    m_requests.clear();
    m_reader.reset();
    m_pendingRoster.reset();
    m_writeBuffer.clear();
    m_sentChats.clear();
    m_sentOrder.clear();
    if (m_ledger)
        m_ledger->Detach();
    m_ledger.reset();
    m_toldHandled = 0;
    std::lock_guard<std::mutex> hold(m_lock);
    m_online = false;
    m_outbox.clear();
}

// libstrophe answers received XML it cannot parse with a stream error and
// then reads on, its parser stuck in that error: nothing after it would ever
// arrive, and a server that ignores the error keeps the connection open. The
// client ends the stream itself; libstrophe reads the closed socket at once
// and reports the connection gone, which is told as a loss.
void XmppIMClient::endUnparsableStream()
{
    m_unparsable = false;
    endStreamAsLost("received stream is not well-formed");
}

void XmppIMClient::endStreamAsLost(const char* why)
{
    if (!m_conn || m_connDead || m_sock < 0 || m_endingLost)
        return;
    Notice("%s; connection closed", why);
    m_endingLost = true;
    m_writeBuffer.clear();  // nothing more goes on a stream that has ended
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_online = false;
    }
    shutdown(m_sock, SHUT_RDWR);
    m_busy = true;
}

void XmppIMClient::heardFromServer()
{
    m_lastHeard = std::chrono::steady_clock::now();
    m_asked = false;
}

// TCP keep-alive only notices a link that is gone; a server that stopped
// answering, or whose stream stopped inside a stanza, leaves the socket up
// and nothing readable on it. Any whole stanza shows the stream alive.
void XmppIMClient::checkLiveness()
{
    if (m_phase != Phase::SignedIn || !m_conn || m_connDead || m_closing || m_timedOut || m_endingLost)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (m_asked) {
        if (now >= m_answerDeadline)
            endStreamAsLost("the server did not answer");
        return;
    }
    if (now - m_lastHeard < m_connQuiet)
        return;
    m_asked = true;
    m_answerDeadline = now + m_connAnswer;
    if (m_ledger) {
        writeRaw(std::string("<r xmlns=\"") + ns::kStreamManagement + "\"/>");
        return;
    }
    m_pingId = NewPacketId();
    writeRaw("<iq type=\"get\" id=\"" + m_pingId + "\" to=\"" + escapeAttribute(m_domain) + "\"><ping xmlns=\"" +
             ns::kPing + "\"/></iq>");
}

void XmppIMClient::drainOutbox()
{
    std::deque<Outgoing> batch;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        batch.swap(m_outbox);
    }
    if (batch.empty() || !m_conn)
        return;
    const bool wasBusy = m_busy;
    m_busy = true;
    // The rooms are joined again only once signed in: a room message written
    // before that would reach a room that has not seen us yet and come back.
    std::deque<Outgoing> held;
    for (Outgoing& out : batch) {
        if (!out.toRoom.empty() && m_phase != Phase::SignedIn) {
            held.push_back(std::move(out));
            continue;
        }
        if (out.packType > 0 && !out.id.empty())
            m_requests[out.id] = Request{out.packType, out.to};
        // A room takes messages only from those present in it (one we are
        // out of gets the message as it is, and sends it back).
        if (!out.toRoom.empty() && !m_rooms.count(out.toRoom) && !m_roomsOut.count(out.toRoom))
            joinRoom(out.toRoom);
        if (out.chat)
            rememberChat(out);
        writeRaw(out.xml);
        if (out.leftRoom.empty())
            continue;
        m_roomsOut.insert(out.leftRoom);
        if (m_rooms.erase(out.leftRoom))
            writeRaw("<presence type=\"unavailable\" to=\"" + escapeAttribute(out.leftRoom + "/" + ownUid()) + "\"/>");
    }
    if (!held.empty()) {
        if (held.size() == batch.size())
            m_busy = wasBusy;  // nothing written: no reason to turn again at once
        std::lock_guard<std::mutex> hold(m_lock);
        m_outbox.insert(m_outbox.begin(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
    }
}

// Stanzas of one loop turn go out together, in one write.
void XmppIMClient::writeRaw(const std::string& xml)
{
    if (!m_conn || m_connDead || m_endingLost)
        return;
    m_writeBuffer += xml;
    m_busy = true;
    bool traffic;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        traffic = m_traffic;
    }
    if (traffic) {
        auto* p = new TrafficPayload();
        p->text = xml;
        deliver(new IMEvent(evt::Traffic, evt::Sent, p));
    }
}

void XmppIMClient::flushWrites()
{
    if (!m_writeBuffer.empty() && m_conn && !m_connDead)
        xmpp_send_raw(m_conn, m_writeBuffer.data(), m_writeBuffer.size());
    m_writeBuffer.clear();
}

void XmppIMClient::deliver(IMEvent* event)
{
    IMEventHandler* handler = m_handler;
    if (handler)
        handler->OnEvent(event);
    else
        event->Release();
}

void XmppIMClient::deliverConnection(int kind)
{
    deliver(new IMEvent(evt::Connection, kind));
}

bool XmppIMClient::closeAsked() const
{
    if (m_closing)
        return true;
    std::lock_guard<std::mutex> hold(m_lock);
    return m_wantDisconnect && m_connAsked <= m_closeCovers;
}

void XmppIMClient::connected()
{
    // Our own close was asked for while the server was still signing us in:
    // the sign-in it completes belongs to nobody, and a sign-in made after
    // that close would take its events as its own.
    if (closeAsked())
        return;
    const char* bound = xmpp_conn_get_bound_jid(m_conn);
    if (bound && *bound)
        m_ownJid = bound;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_fullJid = m_ownJid;
        m_online = true;
    }
    m_reader = std::make_unique<StanzaReader>(m_ownJid);
    m_incomingIds.Reset();
    heardFromServer();
    static std::once_flag warned;
    if (!StanzaGateInstalled())
        std::call_once(warned, [] { Notice("received stanzas reach libstrophe unbounded"); });
    xmpp_handler_add(m_conn, &XmppCallbacks::onStanza, nullptr, nullptr, nullptr, this);
    m_phase = Phase::AwaitTime;
    if (m_smOffered)
        writeRaw(std::string("<enable xmlns=\"") + ns::kStreamManagement + "\"/>");
    m_timeId = NewPacketId();
    writeRaw("<iq type=\"get\" id=\"" + m_timeId + "\" to=\"" + escapeAttribute(m_domain) + "\"><time xmlns=\"" +
             ns::kTime + "\"/></iq>");
}

void XmppIMClient::disconnected(int error, int streamError)
{
    const Phase phase = m_phase;
    const bool closing = m_closing;
    const bool timedOut = m_timedOut;
    const bool saslRefused = m_saslRefused;
    const bool endedAsLost = m_endingLost;
    m_timedOut = false;
    m_endingLost = false;
    leaveRooms();
    // The connection object is still in use by its caller: the loop frees it.
    m_connDead = true;
    m_phase = Phase::Idle;
    m_closing = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_online = false;
        m_outbox.clear();
    }
    if (closing)
        return;  // our own Disconnect: nothing was lost
    int kind = evt::Disconnected;
    if (endedAsLost)
        error = 0;  // a loss, whatever libstrophe made of the socket we closed
    else if (timedOut)
        error = ETIMEDOUT;
    else if (streamError == XMPP_SE_CONFLICT)
        kind = evt::RemoteLogin;
    else if (streamError == XMPP_SE_SYSTEM_SHUTDOWN)
        kind = evt::ServerShutdown;
    else if (phase == Phase::Connecting && saslRefused)
        kind = evt::AuthFailed;
    // A time-out is told as such, and still ends as a loss so the caller
    // stops waiting for the sign-in.
    if (kind == evt::Disconnected && error == ETIMEDOUT)
        deliverConnection(evt::TimeOut);
    deliverConnection(kind);
}

void XmppIMClient::readStreamManagement(const char* name)
{
    if (std::strcmp(name, "enabled") == 0 && !m_ledger) {
        // Counted from here on, as the server counts what it sends.
        m_ledger = std::make_shared<AckLedger>([this] { wake(); });
        m_toldHandled = 0;
    } else if (std::strcmp(name, "r") == 0 && m_ledger) {
        tellHandled(true);
    }
    // "failed": the server keeps nothing for us; "a": we ask for no counts.
}

void XmppIMClient::closeStream()
{
    tellHandled(false);
    flushWrites();
    m_closing = true;
    xmpp_disconnect(m_conn);
}

void XmppIMClient::tellHandled(bool asked)
{
    if (!m_ledger || !m_conn || m_connDead)
        return;
    const uint64_t handled = m_ledger->Handled();
    if (!asked && handled == m_toldHandled)
        return;
    m_toldHandled = handled;
    writeRaw(std::string("<a xmlns=\"") + ns::kStreamManagement + "\" h=\"" + std::to_string(handled) + "\"/>");
}

void XmppIMClient::readStanza(xmpp_stanza_t* stanza)
{
    m_busy = true;
    heardFromServer();
    const char* name = xmpp_stanza_get_name(stanza);
    const char* xmlns = xmpp_stanza_get_ns(stanza);
    if (name && xmlns && std::strcmp(xmlns, ns::kStreamManagement) == 0) {
        readStreamManagement(name);
        return;
    }
    // The stanza's number while its events are handed out, so that a
    // receiver can hold it until it has stored its message.
    struct InHand {
        InHand(const std::shared_ptr<AckLedger>& ledger, const char* name)
        {
            const bool counted = name && (std::strcmp(name, "message") == 0 || std::strcmp(name, "presence") == 0 ||
                                          std::strcmp(name, "iq") == 0);
            if (ledger && counted)
                SetStanzaInHand(ledger, ledger->Received());
        }
        ~InHand() { SetStanzaInHand(nullptr, 0); }
    } inHand(m_ledger, name);
    // Refused before anything walks it recursively or copies it.
    const char* refusal = nullptr;
    if (!withinLimits(stanza, &refusal)) {
        const char* name = xmpp_stanza_get_name(stanza);
        Notice("<%s> stanza dropped: %s", name ? name : "?", refusal);
        ++m_droppedStanzas;
        return;
    }
    bool traffic;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        traffic = m_traffic;
    }
    if (traffic) {
        char* text = nullptr;
        size_t length = 0;
        if (xmpp_stanza_to_text(stanza, &text, &length) == XMPP_EOK) {
            auto* p = new TrafficPayload();
            p->text.assign(text, length);
            xmpp_free(m_ctx, text);
            deliver(new IMEvent(evt::Traffic, evt::Received, p));
        }
    }
    std::unique_ptr<XMPPNode> node = toNode(stanza);
    if (fromRefusedRoom(node->attributeOr("from")))
        return;
    const std::string type = node->attributeOr("type");
    if (type == "error" && node->name != "iq") {
        readBounce(*node);
        return;
    }
    if (m_phase == Phase::AwaitPresence && node->name == "presence" && type.empty() &&
        node->attributeOr("from") == m_ownJid) {
        presenceTaken();
        return;
    }
    if (node->name == "presence" && type == "unavailable")
        noteOccupantGone(*node);
    int requestType = 0;
    if (node->name == "iq") {
        if (answerIq(*node))
            return;
        if (type == "result" || type == "error") {
            // Only answers to our own requests, from whom they went to.
            auto it = m_requests.find(node->attributeOr("id"));
            if (it == m_requests.end() || !answersFrom(node->attributeOr("from"), it->second.to))
                return;
            requestType = it->second.packType;
            m_requests.erase(it);
        }
    }
    if (!m_reader)
        return;
    IMEvent* event = m_reader->Read(*node, requestType);
    if (!event)
        return;
    if (!trusted(*event, *node, requestType)) {
        event->Release();
        return;
    }
    // Messages are stored by id: one of ours where the sender gave none.
    auto* stanzaPayload = event->category == evt::Message ? dynamic_cast<StanzaPayload*>(event->payload) : nullptr;
    if (stanzaPayload && stanzaPayload->id.empty()) {
        const XMPPNode* delay = node->child("delay", ns::kDelay);
        const XMPPNode* body = node->child("body");
        stanzaPayload->id = m_incomingIds.IdFor(node->attributeOr("from"), delay ? delay->attributeOr("stamp") : "",
                                                body ? body->text : "");
    }
    if (event->category == evt::Message && event->kind == evt::RoomRenamed) {
        const auto* room = static_cast<const RoomPayload*>(event->payload);
        if (!isRename(room->from, room->name, *node)) {
            event->Release();
            return;
        }
    }
    // Delay stamps are handed on in one form, with milliseconds, whatever
    // form the server wrote (room history leaves them out).
    if (event->category == evt::Message &&
        ((event->kind >= evt::FirstChatMessage && event->kind <= evt::LastChatMessage) ||
         event->kind == evt::OrgInvite)) {
        auto* message = static_cast<MessagePayload*>(event->payload);
        int64_t ms = message->delayed ? UtcMillisOfIso(message->delayStamp) : -1;
        if (ms >= 0)
            message->delayStamp = IsoOfUtcMillis(ms);
    }
    // Occupant presences name the member only in their address (room/nick).
    if (event->category == evt::Message && event->kind == evt::MemberEntered) {
        auto* room = static_cast<RoomPayload*>(event->payload);
        if (!isEntry(room->from, room->memberJid, *node)) {
            event->Release();
            return;
        }
        const std::string from = node->attributeOr("from");
        if (room->name.empty() && !jid::isBare(from))
            room->name = jid::resource(from);
    }
    noteRoomEvent(*event, *node);
    deliver(event);
}

// The iqs the connection answers itself. True when the stanza is done with.
bool XmppIMClient::answerIq(const XMPPNode& iq)
{
    const std::string type = iq.attributeOr("type");
    const std::string id = iq.attributeOr("id");
    const std::string from = iq.attributeOr("from");
    if (type == "result" || type == "error") {
        if (!answersFrom(from, std::string()))
            return false;  // not our server's: maybe a room's
        if (!m_timeId.empty() && id == m_timeId) {
            m_timeId.clear();
            serverTimeArrived(iq);
            return true;
        }
        if (!m_rosterId.empty() && id == m_rosterId) {
            m_rosterId.clear();
            rosterArrived(iq);
            return true;
        }
        if (!m_pingId.empty() && id == m_pingId) {
            m_pingId.clear();  // any answer, an error too: the server is there
            return true;
        }
        return false;
    }
    if (type != "get" && type != "set")
        return true;
    std::string to = from.empty() ? std::string() : " to=\"" + escapeAttribute(from) + "\"";
    if (type == "set" && iq.child("query", ns::kRoster)) {
        // Only our own server may change the roster.
        if (!from.empty() && jid::bare(from) != jid::bare(m_ownJid))
            return true;
        writeRaw("<iq type=\"result\" id=\"" + escapeAttribute(id) + "\"" + to + "/>");
        return false;  // the reader turns it into a roster push
    }
    if (type == "get" && iq.child("ping", ns::kPing)) {
        writeRaw("<iq type=\"result\" id=\"" + escapeAttribute(id) + "\"" + to + "/>");
        return true;
    }
    writeRaw("<iq type=\"error\" id=\"" + escapeAttribute(id) + "\"" + to +
             "><error type=\"cancel\"><service-unavailable xmlns=\"" + ns::kStanzaErrors + "\"/></error></iq>");
    return true;
}

void XmppIMClient::serverTimeArrived(const XMPPNode& iq)
{
    if (closeAsked())
        return;  // the connection being closed tells no sign-in
    const XMPPNode* time = iq.child("time", ns::kTime);
    const XMPPNode* utc = time ? time->child("utc") : nullptr;
    int64_t ms = utc ? UtcMillisOfIso(utc->text) : -1;
    if (ms < 0)
        ms = nowMillis();  // a server without the time service: our own clock stands in
    m_clockOffsetMs = ms - nowMillis();
    auto* p = new ServerTimePayload();
    p->serverTime = std::to_string(ms);
    p->tick = static_cast<int>(GetTickCount());
    deliver(new IMEvent(evt::Connection, evt::ServerTime, p));
    deliverConnection(evt::Connected);
    // Who we are signed in as, and the node our own status and picture are
    // published to.
    auto* identity = new IdentityPayload();
    identity->first = m_ownJid;
    identity->second = "node/" + ownUid();
    deliver(new IMEvent(evt::Identity, evt::IdentityTexts, identity));
    if (!m_conn || m_connDead)
        return;
    m_phase = Phase::AwaitRoster;
    m_rosterId = NewPacketId();
    writeRaw("<iq type=\"get\" id=\"" + m_rosterId + "\"><query xmlns=\"" + ns::kRoster + "\"/></iq>");
}

void XmppIMClient::rosterArrived(const XMPPNode& iq)
{
    if (!m_conn || m_connDead || closeAsked())
        return;
    if (iq.attributeOr("type") == "result" && m_reader)
        m_pendingRoster.reset(m_reader->Read(iq));
    // Presence after the roster: the server then hands over stored messages.
    // The roster is reported once the server has taken the presence (it
    // sends it back to us), so a peer that sees us signed in reaches us live.
    writeRaw("<presence/>");
    m_phase = Phase::AwaitPresence;
}

void XmppIMClient::presenceTaken()
{
    if (closeAsked())
        return;
    m_phase = Phase::SignedIn;
    if (m_pendingRoster)
        deliver(m_pendingRoster.release());
    for (const auto& room : m_rooms)
        joinRoom(room.first);
}

// The chat domain itself (a stanza without a from is the server's own).
bool XmppIMClient::fromServer(const std::string& from) const
{
    return FromServer(from, m_domain);
}

// A room of the room service, or one of its occupants (room/nick).
bool XmppIMClient::fromRoom(const std::string& from) const
{
    return FromRoomService(from, m_roomService);
}

// A room named like a person's or a bulletin's conversation: it is never
// joined, and nothing it or its occupants send is read, so it can neither
// speak in that conversation nor change it.
bool XmppIMClient::fromRefusedRoom(const std::string& from) const
{
    return fromRoom(from) && !jid::roomNodeUsable(jid::uid(from));
}

// Whether an answer from `from` can be the one to a request sent to `to`.
bool XmppIMClient::answersFrom(const std::string& from, const std::string& to) const
{
    if (!to.empty() && jid::bare(from) == jid::bare(to))
        return true;
    return from.empty() || from == m_domain || jid::bare(from) == jid::bare(m_ownJid);
}

// Each event is taken only from the senders its kind's row in
// EventSenders allows (a kind without a row from nobody), so no user can
// fake a receipt, a bulletin, a room or its notices, a published signature
// or picture, a revoked sign-in or a changed password: not from their own
// address, not as a room's occupant, and not through a service that relays
// what they send.
bool XmppIMClient::trusted(const IMEvent& event, const XMPPNode& stanza, int requestType) const
{
    SenderStanza read;
    read.name = stanza.name;
    read.from = stanza.attributeOr("from");
    read.answersRequest = requestType != 0;
    read.singleChatReceipt = event.category == evt::Message && event.kind == evt::Receipt &&
                             static_cast<const ReceiptPayload*>(event.payload)->singleChat == 1;
    SenderContext context;
    context.domain = m_domain;
    context.ownJid = m_ownJid;
    context.pubsub = m_pubsub;
    context.bulletin = m_bulletin;
    context.roomService = m_roomService;
    context.joined = [this](const std::string& room) { return m_rooms.count(room) > 0; };
    return SenderTrusted(event.category, event.kind, read, context);
}

// What a received event tells about our rooms and own messages.
void XmppIMClient::noteRoomEvent(const IMEvent& event, const XMPPNode& stanza)
{
    if (event.category != evt::Message)
        return;
    const std::string room = jid::bare(stanza.attributeOr("from"));
    switch (event.kind) {
    case evt::RoomEntry:
    case evt::RoomAddress: {
        // Rooms we learn we belong to are joined, so their messages reach us.
        if (event.kind == evt::RoomEntry || !m_rooms.count(room))
            joinRoom(room);
        auto it = m_rooms.find(room);
        if (it != m_rooms.end())
            it->second.name = static_cast<const RoomPayload*>(event.payload)->name;
        return;
    }
    case evt::RoomMembers:
        if (!m_rooms.count(room))
            joinRoom(room);
        return;
    case evt::Receipt:
        m_sentChats.erase(static_cast<const ReceiptPayload*>(event.payload)->ackId);
        return;
    default:
        break;
    }
    // A live room message comes after the join is complete, subject or not.
    if (event.kind >= evt::FirstMessageKindOf(evt::Room) && event.kind <= evt::LastMessageKindOf(evt::Room) &&
        !static_cast<const MessagePayload*>(event.payload)->delayed) {
        auto it = m_rooms.find(room);
        if (it != m_rooms.end() && it->second.joining)
            joinCompleted(it->first, it->second);
    }
}

// The members whose presences a join brings are not told as entering: they
// are told together, as those present once the join is complete.
void XmppIMClient::joinCompleted(const std::string& room, RoomState& state)
{
    state.joining = false;
    state.rejoined = false;
    auto* p = new RoomMembersPayload();
    p->from = room;
    p->to = m_ownJid;
    for (const std::string& member : state.occupants) {
        RoomMemberData item;
        item.jid = member;
        item.presence = "available";
        p->items.push_back(std::move(item));
    }
    deliver(new IMEvent(evt::Message, evt::RoomJoined, p));
}

bool XmppIMClient::isEntry(const std::string& room, const std::string& memberJid, const XMPPNode& stanza)
{
    auto it = m_rooms.find(room);
    if (it == m_rooms.end())
        return false;
    const std::string member = jid::bare(memberJid);
    if (member.empty() || member == jid::bare(m_ownJid))
        return false;
    if (const XMPPNode* x = stanza.child("x", ns::kMucUser)) {
        for (const auto& status : x->children)
            if (status->name == "status" && status->attributeOr("code") == "110")
                return false;
    }
    const bool present = !it->second.occupants.insert(member).second;
    return !present && !it->second.joining;
}

void XmppIMClient::noteOccupantGone(const XMPPNode& stanza)
{
    auto it = m_rooms.find(jid::bare(stanza.attributeOr("from")));
    const XMPPNode* x = stanza.child("x", ns::kMucUser);
    const XMPPNode* item = x ? x->child("item") : nullptr;
    if (it == m_rooms.end() || !item)
        return;
    it->second.occupants.erase(jid::bare(item->attributeOr("jid")));
}

// Whether a room's subject renames it. The subject that ends a join (it
// may carry a delay stamp) only repeats what the room is; an empty one
// clears a topic; one equal to the known name changes nothing.
bool XmppIMClient::isRename(const std::string& room, const std::string& subject, const XMPPNode& stanza)
{
    bool joinTime = stanza.child("delay", ns::kDelay) != nullptr;
    auto it = m_rooms.find(room);
    if (it != m_rooms.end() && it->second.joining) {
        joinTime = true;
        joinCompleted(it->first, it->second);
    }
    if (joinTime || subject.empty())
        return false;
    if (it == m_rooms.end())
        return true;
    if (subject == it->second.name)
        return false;
    it->second.name = subject;
    return true;
}

void XmppIMClient::rememberChat(const Outgoing& out)
{
    if (m_sentOrder.size() >= kSentChats) {
        m_sentChats.erase(m_sentOrder.front());
        m_sentOrder.pop_front();
    }
    const std::string bareTo = jid::bare(out.to);
    m_sentChats[out.id] = SentChat{out.to, !out.toRoom.empty() || m_rooms.count(bareTo) || m_roomsOut.count(bareTo)};
    m_sentOrder.push_back(out.id);
}

// An error stanza: the server or a peer sends our own stanza back. Only the
// bounces of our chat messages and room joins are told; the rest carry
// nothing anyone waits for.
void XmppIMClient::readBounce(const XMPPNode& stanza)
{
    const std::string from = stanza.attributeOr("from");
    std::string condition, text;
    if (const XMPPNode* error = stanza.child("error")) {
        for (const auto& c : error->children) {
            if (c->name == "text")
                text = c->text;
            else if (condition.empty() && c->ns == ns::kStanzaErrors)
                condition = c->name;
        }
    }
    if (stanza.name == "presence") {
        const std::string room = jid::bare(from);
        auto it = m_rooms.find(room);
        if (it != m_rooms.end() && it->second.joining)
            joinRefused(room, condition);
        return;
    }
    if (stanza.name != "message")
        return;
    auto sent = m_sentChats.find(stanza.attributeOr("id"));
    if (sent == m_sentChats.end() || !bouncedBy(from, sent->second))
        return;
    const std::string sentTo = jid::bare(sent->second.to);
    m_sentChats.erase(sent);
    auto* p = new BouncePayload();
    p->id = stanza.attributeOr("id");
    p->from = from;
    p->to = stanza.attributeOr("to");
    p->sentTo = sentTo;
    p->condition = condition;
    p->text = text;
    deliver(new IMEvent(evt::Message, evt::SendFailed, p));
    // The room is there but has lost us (a restart, a kick, a dropped
    // presence): join it again, once until a join completes.
    auto room = m_rooms.find(sentTo);
    if (room != m_rooms.end() && condition == "not-acceptable" && !room->second.rejoined && !room->second.joining) {
        room->second.rejoined = true;
        joinRoom(sentTo);
    }
}

// Whether an error from `from` can be the bounce of a chat message sent as
// `sent`. A room speaks for itself under its bare address (or the occupant
// address we wrote to); any other room/nick is an occupant, who sees our ids
// and whose error messages the room relays as private messages.
bool XmppIMClient::bouncedBy(const std::string& from, const SentChat& sent) const
{
    if (!sent.toRoom)
        return answersFrom(from, sent.to);
    if (from == sent.to || from == jid::bare(sent.to))
        return true;
    return from.empty() || from == m_domain || jid::bare(from) == jid::bare(m_ownJid);
}

// The room turned our join away. For good: we are out of it, told as our
// own removal by the room; messages to it now go without a join (and fail).
// Otherwise the next sign-in tries again.
void XmppIMClient::joinRefused(const std::string& room, const std::string& condition)
{
    auto it = m_rooms.find(room);
    if (it == m_rooms.end())
        return;
    it->second.joining = false;
    if (!refusedForGood(condition))
        return;
    m_rooms.erase(it);
    m_roomsOut.insert(room);
    auto* p = new RoomPayload();
    p->id = m_incomingIds.IdFor(room, std::string(), std::string());
    p->from = room;
    p->to = jid::bare(m_ownJid);
    p->memberJid = jid::bare(m_ownJid);
    p->actorJid = room;
    deliver(new IMEvent(evt::Message, evt::MemberLeft, p));
}

void XmppIMClient::joinRoom(const std::string& room)
{
    if (room.empty() || room.find('@') == std::string::npos || fromRefusedRoom(room))
        return;
    m_roomsOut.erase(room);
    RoomState& state = m_rooms[room];
    int64_t& missedSince = state.missedSince;
    if (!m_conn || m_connDead || m_phase != Phase::SignedIn)
        return;  // joined once signed in
    // What the room said while we were away comes as delayed history; a
    // room joined afresh sends none, or its backlog would arrive as new
    // messages at every join.
    std::string history = "<history maxstanzas=\"0\"/>";
    if (missedSince > 0)
        history = "<history since=\"" + IsoOfUtcMillis(missedSince) + "\"/>";
    missedSince = 0;
    state.joining = true;
    state.occupants.clear();
    writeRaw("<presence to=\"" + escapeAttribute(room + "/" + ownUid()) + "\"><x xmlns=\"" + ns::kMuc + "\">" +
             history + "</x></presence>");
}

// The connection that was present in the rooms ends: from now on their
// messages are missed.
void XmppIMClient::leaveRooms()
{
    if (m_phase != Phase::SignedIn)
        return;
    const int64_t now = nowMillis() + m_clockOffsetMs;
    for (auto& room : m_rooms) {
        if (room.second.missedSince == 0)
            room.second.missedSince = now;
        room.second.joining = false;
        room.second.occupants.clear();
    }
}

std::string XmppIMClient::ownUid() const
{
    return jid::uidOrWhole(m_ownJid);
}

}  // namespace chatcore
