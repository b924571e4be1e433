#pragma once

// Engines of several accounts chatting through a real Prosody with our
// modules, beside the directory double and the file-server double: the
// accounts' registration, each engine's start-up and sign-in to chat, its
// stop, and a recorder of what each engine reported.
//
//     class RoomsTest : public ::testing::Test, protected lumo::testing::EngineFixture {
//         RoomsTest() : EngineFixture({/*directory=*/true}) {}
//         void SetUp() override
//         {
//             addPerson("10001", "王五");
//             start();
//             prepare(a, "rooms10001");
//         }
//         void TearDown() override { stop(a); }
//         lumo::testing::EngineAccount a{"10001", "王五"};
//     };

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "fileserver/FileServer.h"
#include "prosody/ProsodyServer.h"
#include "store/CSImDB.h"
#include "support/ChatToken.h"

namespace lumo::testing {

// Everything an engine broadcast, in order, with the fields the tests look
// at copied out (the event itself is released at once).
class EngineEvents : public CIMEventListener {
public:
    struct Seen {
        int category = -1;
        int kind = -1;
        MsgInfo msg;    // a one-to-one or room text, a read receipt, a send that timed out
        RoomInfo room;  // a text's room
        FtInfo ft;      // a transfer notice
        int code = 0;   // a network error's, a chat sign-in's result, why a send was refused
        UserInfo user;  // the own profile
        OrgInvitedInfo invite;
        // The texts of the other notices: a receipt {tojid, touid, msgid} or,
        // in a room, {roomid, msgid}; a room's new address {roomid, roomsrv};
        // a rename {roomid, roomname, setterUid, setterName}; a room's new
        // member list {roomid}; a leave
        // {roomJid, roomid, ownName, actorName, memberName, memberUid}; an
        // entry {room, jid, name}; a friend's new picture {jid, uid, url,
        // path} or signature {jid, uid, signature}; a received message's file
        // {msgid, roomid, path, state}; roster changes, each
        // "operation uid" ("1 10002": added); a person named {uid, name}; a
        // picture to open {path}.
        std::vector<std::string> texts;
    };

    void OnMsg(CMsgBase* msg) override;

    std::vector<Seen> of(int category, int kind);
    size_t count(int category, int kind);
    // Every event so far, and those from the `first`th on.
    size_t size();
    std::vector<Seen> since(size_t first);
    // The room texts (1, 1) with that message id.
    std::vector<Seen> roomChats(const std::string& msgid);
    // The kinds of the transfer notices (1, 11) of that message, in order.
    std::vector<int> ftKinds(const std::string& msgid);

private:
    std::mutex m_mutex;
    std::vector<Seen> m_all;
};

// One person of a test: a uid and name, a message store, an engine and what
// the engine reported. The engine's type is the test's choice
// (EngineAccountOf), so a test can keep aside what its own subclass sees.
struct EngineAccountBase {
    explicit EngineAccountBase(std::string id = {}, std::string person = {})
        : uid(std::move(id)), name(std::move(person))
    {}
    virtual ~EngineAccountBase() = default;
    virtual CSLMWork& work() = 0;

    // What the account's store holds: empty records where it holds none.
    MsgInfo storedMsg(const std::string& msgid);
    RoomInfo storedRoom(const std::string& roomid);
    int storedMembers(const std::string& roomid);

    std::string uid;
    std::string name;
    // false: the test runs the account's send jobs itself, so it decides
    // when kept-back messages go out.
    bool sendThread = true;
    CSImDB store;
    EngineEvents events;
};

// The process's stores with the account's own message store: each engine
// reads and writes its account's messages and rooms.
EngineStores storesWithMessages(CSImDB& store);

template <class Engine>
struct EngineAccountOf : EngineAccountBase {
    using EngineAccountBase::EngineAccountBase;
    CSLMWork& work() override { return engine; }
    Engine engine{storesWithMessages(store)};
};

using EngineAccount = EngineAccountOf<CSLMWork>;

// Which doubles the engines are wired to (the doubles run either way; an
// engine only reaches those named here), and how the test waits.
struct EngineSetup {
    // Engines ask the directory double who a uid is, with a passport of
    // their own; people are registered with it too.
    bool directory = false;
    // Engines upload to and fetch from the file-server double.
    bool files = false;
    // Waits run the Qt event loop, for tests whose windows hear the engines.
    bool eventLoop = false;
};

// The servers, and the steps each account's engine goes through.
class EngineFixture {
public:
    explicit EngineFixture(EngineSetup setup = {});
    ~EngineFixture();
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    // Someone the chat server (and, when wired, the directory) knows, by uid
    // and name, signing in with chatToken(uid). Before start().
    void addPerson(const std::string& uid, const std::string& name = {});
    // Starts the chat server and points the clients at the servers' CAs.
    void start();
    // The account's store and engine, its message threads running, not yet
    // connected to the chat server. Its own name is account.name.
    void prepare(EngineAccountBase& account, const std::string& storeName);
    // The same for the person `uid` named `name`.
    void prepare(EngineAccountBase& account, const std::string& uid, const std::string& name,
                 const std::string& storeName);
    // Signs the account in to chat with chatToken(uid), or the given token,
    // and waits until its engine is online.
    void connect(EngineAccountBase& account);
    void connect(EngineAccountBase& account, const std::string& token);
    // Signs out and ends the account's threads; the store stays.
    void stop(EngineAccountBase& account);

    ProsodyServer server;
    CmsTestServer directory;
    FileServer files;
    // Waits until done() holds, for at most a minute: sign-ins, uploads and
    // room round trips on a loaded machine. The limit only ends a test that
    // has already failed.
    bool waitLong(const std::function<bool()>& done);
    bool waitLong(const std::function<bool()>& done, std::chrono::seconds atMost);
    // The person as a friend in someone's roster, both ways subscribed.
    RosterInfo friendOf(const EngineAccountBase& person) const;

private:
    EngineSetup m_setup;
    // The services the process named before start(), named again at the end.
    bool m_servicesSet = false;
    std::string m_pubsubBefore;
    std::string m_bulletinBefore;
};

}  // namespace lumo::testing
