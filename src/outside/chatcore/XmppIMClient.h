#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chatcore/IMClient.h"
#include "chatcore/IncomingIds.h"
#include "chatcore/StanzaHold.h"
#include "chatcore/StanzaReader.h"

struct _xmpp_ctx_t;
struct _xmpp_conn_t;
struct _xmpp_stanza_t;

namespace chatcore {

// The chat client over XMPP (libstrophe). One thread per client runs the
// connection: it signs in, reads stanzas into events and writes what other
// threads left in the outbox. TLS is required and the server certificate is
// always verified (against the CA file when one is set, else the system's).
//
// Sign-in as the server sees it: SASL with the SaslPassword form of the
// credential, then the server time (urn:xmpp:time), the roster, the initial
// presence and a join of every room the account is known to be in. Events:
// ServerTime, Connected and the identity (the bound JID and "node/" + the
// own local part, where own publications go) once the time is known, Roster
// once the server has taken the presence; a failed sign-in gives AuthFailed,
// a refused certificate or any other loss Disconnected (among them a received
// stream that is no longer well-formed: the client closes it), a stream conflict
// RemoteLogin, a server shutdown ServerShutdown, a sign-in that takes too
// long (or whose server stops answering it) TimeOut and Disconnected. Our own Disconnect gives none,
// nor does a sign-in the server completes after it.
//
// A signed-in connection that hears nothing from the server for a while
// asks it for an answer (a stream-management request where that is on,
// else a ping); a server that does not answer in time, or whose stream stopped
// inside a stanza it never finishes, is closed and told as a loss
// (Disconnected), like a dead link.
//
// Rooms are joined when an invitation or a room's answer shows we belong to
// them, when the caller names them (the account's stored rooms, at each
// sign-in) and before we first talk in them; after a loss they are joined
// again with the history since. A new SetAccount forgets the rooms of the
// sign-in before. Each notice only the server may give is taken from
// the one address that gives it and dropped from any other: receipts,
// organisation notices, a revoked sign-in and a password changed on another
// device from the chat domain; bulletins from the bulletin service, published
// signatures and pictures from the publish-subscribe service
// (ServiceAddresses), room notices from rooms of the room service. A message
// of the bulletin or publish-subscribe service is its own notice or nothing.
//
// A received stanza beyond StanzaLimits (attributes, children, depth) or
// StanzaGate's size is dropped whole with a line on stderr, and the
// connection goes on; the bytes of one are thrown away before libstrophe
// parses them (StanzaGate). The
// thread sleeps until the socket, the outbox or a timer needs it: idle and
// signed in, about once a second.
//
// Standard peers and servers: a received message without an id is given one
// (IncomingIds) before it is read. An own chat message that comes back as an
// error is reported at once as SendFailed; when a room bounces it because we
// are not present ("not-acceptable"), the room is joined again, once until a
// join completes. A join the room refuses for good (it does not exist, or we
// are not a member) is reported as our own leave (MemberLeft with the room as
// the actor), and messages to that room then go without a join. A join ends
// with the room's subject (or a live message said in it): a subject that
// arrives while joining, that is empty, or that equals the room's known
// name, is no rename. The presences of the members a join finds are no
// entries (MemberEntered): the completed join is told once (RoomJoined),
// with the members present at that moment.
//
// Nothing the server delivered is lost: where the server offers stream
// management (XEP-0198, without resumption) it is turned on, and a stanza
// counts as handled only once its events are dealt with. A receiver that
// stores a message takes a hold on its stanza (HoldReceivedStanza) while the
// event is in hand and ends it once the message is stored; until then the
// count told to the server stops before it, so the server keeps the message
// and hands it over again after a lost connection or a killed client.
class XmppIMClient : public IMClient {
public:
    XmppIMClient();
    ~XmppIMClient() override;
    XmppIMClient(const XmppIMClient&) = delete;
    XmppIMClient& operator=(const XmppIMClient&) = delete;

    int Init() override;
    void SetServer(const char* host, int port) override;
    void SetHandler(IMEventHandler* handler) override;
    int SetAccount(const char* bareJid, const char* token, const char* resource) override;
    // true: traffic events (category 4) for every stanza written and read.
    void SetMode(bool mode) override;
    void Connect() override;
    void Disconnect() override;
    // 0 once the stanza is in the outbox of a signed-in connection.
    int Send(IMPack* pack) override;
    void SetLoggedIn(bool loggedIn) override;
    std::string GetJid() override;
    std::string NewPacketId() override;
    void EnterRooms(const std::vector<std::string>& rooms) override;

    // CA certificates (PEM file) the server's certificate must chain to, for
    // the next connection; empty: the system's trusted store.
    void SetCaFile(const std::string& path);
    // How long a sign-in may take before it is given up as timed out
    // (30 s unless set), for the next connection; each answer of the server
    // during it leaves it at least that long again, 10 s at most.
    void SetSignInTimeout(std::chrono::milliseconds timeout);
    // How long a signed-in connection may hear no stanza before it asks the
    // server for an answer, and how long it then waits for one before it
    // ends the connection as lost (60 s and 30 s unless set), for the next
    // connection.
    void SetLivenessCheck(std::chrono::milliseconds quiet, std::chrono::milliseconds answer);
    // The CA file every client made afterwards starts with.
    static void SetDefaultCaFile(const std::string& path);
    // The password SASL carries for a credential: its Base64 text, since the
    // token document holds line breaks and quotes that SASLprep refuses.
    static std::string SaslPassword(const std::string& credential);

    // What the connection thread has done so far: loop turns, sleeps ended
    // (by input, a wake-up or the time limit), sleeps ended by the time
    // limit alone, and received stanzas dropped for their shape.
    struct LoopCounters {
        uint64_t turns = 0;
        uint64_t wakeUps = 0;
        uint64_t timedOutWaits = 0;
        uint64_t droppedStanzas = 0;
    };
    LoopCounters Counters() const;

private:
    enum class Phase { Idle, Connecting, AwaitTime, AwaitRoster, AwaitPresence, SignedIn };
    // An own chat message remembered for its bounce.
    struct SentChat {
        std::string to;       // the address as written
        bool toRoom = false;  // to a room or one of its occupants
    };
    struct Outgoing {
        std::string xml;
        std::string id;
        int packType = 0;
        std::string leftRoom;  // room the account itself leaves with this stanza
        std::string toRoom;    // room a groupchat stanza goes to
        std::string to;
        bool chat = false;  // a chat message: a bounce of it is a failed send
    };
    struct RoomState {
        int64_t missedSince = 0;          // server time (ms) since when we missed what was said; 0 none
        bool joining = false;             // join sent, the room's subject (its end) not yet here
        bool rejoined = false;            // joined again after a bounce; not again until a join completes
        std::string name;                 // the name the server last gave the room
        std::set<std::string> occupants;  // bare JIDs of the other members present
    };

    void run();
    void wake();
    void waitForWork(int timeoutMs);
    int waitLimitMs() const;
    bool socketReady() const;
    bool inputWaiting() const;
    void handleCommands();
    void startConnection();
    void dropConnection();
    void endUnparsableStream();
    // Ends the connection from our side as a loss: the socket is shut, so
    // libstrophe reports it gone at once.
    void endStreamAsLost(const char* why);
    // Asks a quiet server for an answer, or ends a connection whose server
    // did not give one in time.
    void checkLiveness();
    // The server's stream has delivered a whole stanza: it is alive.
    void heardFromServer();
    void drainOutbox();
    void writeRaw(const std::string& xml);
    void flushWrites();
    void deliver(IMEvent* event);
    void deliverConnection(int kind);
    // Our own close of this connection is under way or waits for the loop.
    bool closeAsked() const;

    friend struct XmppCallbacks;
    void connected();
    // streamError: the libstrophe stream error type, -1 when none came.
    void disconnected(int error, int streamError);
    void readStanza(_xmpp_stanza_t* stanza);
    void readStreamManagement(const char* name);
    // Tells the server how many stanzas are handled, when that has grown.
    void tellHandled(bool asked);
    // Our own close of a working stream: the server first hears what was
    // stored, or it hands that over again next time.
    void closeStream();
    bool answerIq(const modhub::xmpp::XMPPNode& iq);
    void serverTimeArrived(const modhub::xmpp::XMPPNode& iq);
    void rosterArrived(const modhub::xmpp::XMPPNode& iq);
    void presenceTaken();
    bool fromServer(const std::string& from) const;
    bool fromRoom(const std::string& from) const;
    bool fromRefusedRoom(const std::string& from) const;
    bool answersFrom(const std::string& from, const std::string& to) const;
    bool bouncedBy(const std::string& from, const SentChat& sent) const;
    // requestType: the packet type of the own request an iq answers, 0 for none.
    bool trusted(const IMEvent& event, const modhub::xmpp::XMPPNode& stanza, int requestType) const;
    void joinRoom(const std::string& room);
    void readBounce(const modhub::xmpp::XMPPNode& stanza);
    void joinRefused(const std::string& room, const std::string& condition);
    bool isRename(const std::string& room, const std::string& subject, const modhub::xmpp::XMPPNode& stanza);
    // Our join of the room is complete: told with the members present.
    void joinCompleted(const std::string& room, RoomState& state);
    void noteRoomEvent(const IMEvent& event, const modhub::xmpp::XMPPNode& stanza);
    // Whether an occupant presence is another member entering: not our own,
    // not one of those a join brings, not one already present.
    bool isEntry(const std::string& room, const std::string& memberJid, const modhub::xmpp::XMPPNode& stanza);
    // An occupant's unavailable presence: the member is gone from the room.
    void noteOccupantGone(const modhub::xmpp::XMPPNode& stanza);
    void rememberChat(const Outgoing& out);
    void leaveRooms();
    std::string ownUid() const;

    // Settings and the outbox, shared with the callers' threads.
    mutable std::mutex m_lock;
    std::string m_host;
    int m_port = 5222;
    std::string m_bareJid;
    std::string m_credential;
    std::string m_resource;
    std::string m_fullJid;
    std::string m_caFile;
    bool m_traffic = false;
    std::chrono::milliseconds m_signInTimeout{30000};
    std::chrono::milliseconds m_quietLimit{60000};
    std::chrono::milliseconds m_answerLimit{30000};
    bool m_online = false;  // sends are accepted
    bool m_wantConnect = false;
    bool m_wantDisconnect = false;
    // Connect calls so far, and how many of them a close request covers: a
    // close ends only a connection one of those calls started, never one a
    // later Connect asked for, whenever the loop comes to take it.
    uint64_t m_connectsAsked = 0;
    uint64_t m_closeCovers = 0;
    bool m_quit = false;
    std::deque<Outgoing> m_outbox;
    // Rooms the caller named, joined on the loop's next turn.
    std::vector<std::string> m_roomsToEnter;
    // SetAccount since the last connection began: its rooms are not this one's.
    bool m_roomsForgotten = false;
    std::thread m_thread;
    std::atomic<IMEventHandler*> m_handler{nullptr};
    std::atomic<unsigned> m_nextId{0};
    std::string m_idPrefix;
    int m_wakeFd = -1;
    std::atomic<uint64_t> m_turns{0};
    std::atomic<uint64_t> m_wakeUps{0};
    std::atomic<uint64_t> m_timedOutWaits{0};
    std::atomic<uint64_t> m_droppedStanzas{0};

    // The connection thread's own state.
    _xmpp_ctx_t* m_ctx = nullptr;
    _xmpp_conn_t* m_conn = nullptr;
    int m_sock = -1;
    // The socket's connect has completed (it turned writable once): from
    // then on the wait watches it for input, not for room to write.
    bool m_sockUp = false;
    Phase m_phase = Phase::Idle;
    bool m_closing = false;    // our own Disconnect: the drop is no loss
    uint64_t m_connAsked = 0;  // the Connect call the connection answers
    bool m_busy = false;       // the last turn read or wrote something
    // Turns still to make without sleeping after input was read: 16 KiB of
    // a TLS record at 4 KiB a turn, and a margin.
    static constexpr int kTurnsPerRecord = 6;
    int m_drainTurns = 0;
    bool m_connDead = false;  // disconnected; freed after the loop turn
    // libstrophe met received XML it cannot parse in this turn; the
    // connection is then being ended by us, and that end is a loss.
    bool m_unparsable = false;
    // The connection is being ended by us as a loss (unparsable, or its
    // server stopped answering).
    bool m_endingLost = false;
    bool m_timedOut = false;  // the sign-in took too long and is being closed
    std::chrono::steady_clock::time_point m_signInDeadline;
    // How far an answer of the server during the sign-in moves the deadline
    // on: the sign-in time-out, at most 10 s.
    std::chrono::steady_clock::duration m_signInGrace{std::chrono::seconds(10)};
    // The liveness check of this connection: its two limits, when a whole
    // stanza last came, and, while a question is out, until when it may
    // take its answer.
    std::chrono::milliseconds m_connQuiet{60000};
    std::chrono::milliseconds m_connAnswer{30000};
    std::chrono::steady_clock::time_point m_lastHeard;
    bool m_asked = false;
    std::chrono::steady_clock::time_point m_answerDeadline;
    std::string m_pingId;
    std::string m_ownJid;       // full JID of this connection
    std::string m_writeBuffer;  // stanzas of this turn, written together
    std::string m_domain;
    // The services of this connection (ServiceAddresses when it started).
    std::string m_pubsub;
    std::string m_bulletin;
    std::string m_roomService;
    std::unique_ptr<StanzaReader> m_reader;
    struct EventRelease {
        void operator()(IMEvent* e) const { e->Release(); }
    };
    std::unique_ptr<IMEvent, EventRelease> m_pendingRoster;  // reported once our presence is taken
    struct Request {
        int packType = 0;
        std::string to;  // who must answer; empty: our server
    };
    std::map<std::string, Request> m_requests;  // own requests awaiting their answer, by id
    // Bare JIDs of the rooms to be present in.
    std::map<std::string, RoomState> m_rooms;
    // Rooms we left or that refused us: a message to one goes without a join.
    std::set<std::string> m_roomsOut;
    // Own chat messages of this connection not yet receipted, by id, and the
    // ids oldest first (the list is bounded).
    std::map<std::string, SentChat> m_sentChats;
    std::deque<std::string> m_sentOrder;
    IncomingIds m_incomingIds;
    int64_t m_clockOffsetMs = 0;  // server time minus local time
    std::string m_timeId;
    std::string m_rosterId;
    // Stream management of this connection: offered in the stream features,
    // then on once the server has said so (the ledger counts from there).
    bool m_smOffered = false;
    bool m_saslRefused = false;  // the server refused the credentials of this sign-in
    std::shared_ptr<AckLedger> m_ledger;
    uint64_t m_toldHandled = 0;
};

}  // namespace chatcore
