/*
 * Stands in for the network client: calls become text lines, packets become stored stanzas, and
 * events travel back through the registered handler. One mutex guards the call list, packets,
 * rooms, jid, handler and hold state, so a test may read them while another thread sends. The
 * factory at the end makes the adapter receive such a client and keeps a pointer to it for the
 * test.
 */
#include "chat/RecordingIMClient.h"

#include <memory>

#include "modhub/XMPPStanza.h"

namespace lumo::testing {

std::atomic<int> RecordingIMClient::s_alive{0};

RecordingIMClient::RecordingIMClient()
{
    ++s_alive;
}

RecordingIMClient::~RecordingIMClient()
{
    --s_alive;
}

// Takes m_lock itself, so callers must not hold it: std::mutex is not recursive.
void RecordingIMClient::record(const std::string& call)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(call);
}

// Building a std::string from a null pointer is undefined, so null is recorded as "(null)".
static std::string str(const char* s)
{
    return s ? s : "(null)";
}

int RecordingIMClient::Init()
{
    record("Init()");
    return 0;
}

void RecordingIMClient::SetServer(const char* host, int port)
{
    record("SetServer(" + str(host) + "," + std::to_string(port) + ")");
}

void RecordingIMClient::SetHandler(chatcore::IMEventHandler* handler)
{
    {
        // The inner scope frees the lock before record() takes it again.
        std::lock_guard<std::mutex> hold(m_lock);
        m_handler = handler;
    }
    record("SetHandler()");
}

int RecordingIMClient::SetAccount(const char* bareJid, const char* token, const char* resource)
{
    record("SetAccount(" + str(bareJid) + "," + str(token) + "," + str(resource) + ")");
    return 0;
}

void RecordingIMClient::SetMode(bool mode)
{
    record(std::string("SetMode(") + (mode ? "1" : "0") + ")");
}

void RecordingIMClient::Connect()
{
    record("Connect()");
}

void RecordingIMClient::Disconnect()
{
    record("Disconnect()");
}

int RecordingIMClient::Send(chatcore::IMPack* pack)
{
    Sent sent;
    if (pack) {
        modhub::xmpp::XMPPStanza stanza;
        // The stanza is written out and its handles counted before Release(), after which the
        // packet must not be touched.
        pack->toXml(&stanza);
        sent.xml = stanza.toString();
        sent.openHandles = stanza.openHandles();
        sent.packType = pack->GetPackType();
        pack->Release();  // ours from the moment it is handed over
    }
    std::unique_lock<std::mutex> hold(m_lock);
    m_calls.push_back("Send()");
    // Stored before the wait, so a test can already see the packet of a send that is still held.
    m_sent.push_back(sent);
    if (m_holdSends) {
        ++m_heldSends;
        // Waiting gives up the lock, which lets ReleaseSends(), HeldSends() and Calls() run
        // meanwhile. The predicate covers spurious wakeups.
        m_released.wait(hold, [this] { return !m_holdSends; });
        --m_heldSends;
    }
    return m_sendResult;
}

void RecordingIMClient::HoldSends()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_holdSends = true;
}

void RecordingIMClient::ReleaseSends()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_holdSends = false;
    }
    m_released.notify_all();
}

int RecordingIMClient::HeldSends() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_heldSends;
}

void RecordingIMClient::SetLoggedIn(bool loggedIn)
{
    record(std::string("SetLoggedIn(") + (loggedIn ? "1" : "0") + ")");
}

std::string RecordingIMClient::GetJid()
{
    // Reading the jid leaves no entry in Calls(); neither does NewPacketId().
    std::lock_guard<std::mutex> hold(m_lock);
    return m_jid;
}

std::string RecordingIMClient::NewPacketId()
{
    // Counts up before use, so the first id is "pk1"; Clear() does not restart it.
    return "pk" + std::to_string(++m_nextId);
}

void RecordingIMClient::EnterRooms(const std::vector<std::string>& rooms)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_entered.insert(m_entered.end(), rooms.begin(), rooms.end());
}

std::vector<std::string> RecordingIMClient::EnteredRooms() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entered;
}

void RecordingIMClient::Inject(chatcore::IMEvent* event)
{
    chatcore::IMEventHandler* handler;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Copied out so that OnEvent() runs without the lock; a handler that calls back into this
        // client would otherwise deadlock.
        handler = m_handler;
    }
    // The handler takes over the release of the event; with none registered it is released here.
    if (handler)
        handler->OnEvent(event);
    else if (event)
        event->Release();
}

void RecordingIMClient::SetJid(const std::string& jid)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_jid = jid;
}

std::vector<std::string> RecordingIMClient::Calls() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

std::vector<RecordingIMClient::Sent> RecordingIMClient::SentPackets() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent;
}

void RecordingIMClient::Clear()
{
    // Entered rooms, jid, handler and hold state survive a clear.
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
    m_sent.clear();
}

RecordingClientFactory::RecordingClientFactory() : m_last(std::make_shared<RecordingIMClient*>(nullptr))
{
    // The lambda shares the slot rather than capturing this, so the slot lives as long as either
    // holder. It only points at the newest client and does not own it.
    auto last = m_last;
    chatcore::setIMClientFactory([last]() -> chatcore::IMClient* {
        auto* c = new RecordingIMClient();
        *last = c;
        return c;
    });
}

RecordingClientFactory::~RecordingClientFactory()
{
    chatcore::setIMClientFactory(nullptr);
}

}  // namespace lumo::testing
