#pragma once

#include "support/TempDir.h"
#include "support/TestCa.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace lumo::testing {

// A Prosody chat server for one test, on 127.0.0.1 and free ports, run as a
// child process (`prosody -F`) with a configuration and data folder of its
// own and a server certificate from a CA made for the run. Besides the
// standard modules (roster, presence, offline storage with delay stamps,
// rooms, ping, time, the account pubsub service, stream management) it loads
// our own modules from testing/prosody/modules:
// the status and picture service (pubsubJid()), server receipts, room creation (rooms are made only by that request,
// never by a join) and room queries, the own-profile property request, bulletins, leaving rooms, the "signed in
// elsewhere" notice, roster items with remark, picture address, sort keys, sex and the directory's name, and a request
// back from someone the user asked approved for the user, so one acceptance makes two friends.
//
//     ProsodyServer server;
//     ASSERT_TRUE(server.addUser("alice", "secret"));
//     ASSERT_TRUE(server.start()) << server.lastError();
//     ... client: jid server.jid("alice"), host server.host(), port
//         server.port(), CA file server.caFile() ...
//     server.pushOrgChange(server.jid("alice"), 7, 8, 0, 0);
//
// Users and rooms live in the data folder and survive stop()/start(); the
// ports stay the same across restarts, so a client can reconnect. The server
// is killed when the thread that started it ends (so that a crashed test
// leaves none behind): start it from the thread that owns the object.
class ProsodyServer {
public:
    ProsodyServer();
    // Configuration, log and data in `keptFolder` (made when missing), left
    // there when the server goes: a server later made on the same folder has
    // the users, rosters, rooms and stored messages of the last one.
    explicit ProsodyServer(const std::string& keptFolder);
    ~ProsodyServer();  // stops the server
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    // Starts the server and waits until it accepts connections. False, with
    // lastError(), when it does not come up.
    bool start();
    // A shutdown asked over the admin port (the server closes every stream
    // with a shutdown error) and a wait for the process to end; SIGTERM and
    // then SIGKILL when it does not. Nothing when not running.
    void stop();
    // SIGKILL: connections drop without a closing stream.
    void kill();
    bool isRunning() const;
    // SIGSTOP / SIGCONT: while paused the server reads and answers nothing
    // (clients' stanzas wait in the sockets), so a test can act before an
    // answer is possible.
    void pause();
    void resume();
    // Connections the client port has taken that the server has not
    // accepted yet; while it is paused, each one made adds to them.
    int waitingConnections() const;
    // Waits until both the client port and the admin port accept
    // connections; false when the process ended or time ran out. The minute
    // only catches a server that never comes up: on a busy two-core share
    // Prosody takes many seconds to start.
    bool waitReady(std::chrono::milliseconds atMost = std::chrono::minutes(1));

    // Signs users in with the directory's tokens instead of stored passwords
    // (mod_auth_lumo_token): the token must be signed with this secret, be
    // the user's own and not have expired. Call before start().
    void useTokenAuth(const std::string& secret) { m_tokenSecret = secret; }
    // Before start: no stream management. Raw pushes (pushRaw) reach a
    // client past the server's stanza count, which a client acknowledging
    // them would then overrun.
    void withoutStreamManagement() { m_streamManagement = false; }
    // Before start: the server's client sockets without Nagle's delay, so a
    // throughput run measures the clients rather than delayed acknowledgements.
    void disableNagle() { m_nagleOff = true; }
    // Before start: how many items Prosody's archive stores keep per user,
    // offline storage among them (storage_archive_item_limit). A message the
    // full offline store refuses bounces to its sender. By default 100,000,
    // sized for a real backlog as a deployment would configure it.
    void setArchiveItemLimit(int items) { m_archiveItemLimit = items; }

    // Registers an account (replacing the password of an existing one);
    // while stopped, at the next start, before start() returns.
    bool addUser(const std::string& name, const std::string& password);

    // hold: from now on the room service keeps the room joins of the user
    // `bareJid` back, unanswered; !hold: it takes the kept ones, in order, and
    // the next ones at once. So a test decides whose join a room takes first.
    bool holdJoins(const std::string& bareJid, bool hold);

    // Makes the server send a stanza as if it came from the server itself
    // (the stanza names its own from; a missing from becomes the domain).
    // It is routed to its to like any other stanza: an offline user gets it
    // later from offline storage, with a delay stamp. Needs the server running.
    bool pushStanza(const std::string& xml);
    // Writes bytes as they are to every connection of the user `bareJid`, as
    // a hostile server could: nothing on the way parses or limits them
    // (up to the 64 MiB the admin hook takes).
    bool pushRaw(const std::string& bareJid, const std::string& bytes);
    // A bulletin of the bulletin service to `toJid`, sent by member
    // `senderJid` (the ofrom address). The id becomes the message id (a fresh
    // one when empty).
    bool pushBulletin(const std::string& toJid, const std::string& senderJid, const std::string& body,
                      const std::string& orgCode, const std::string& orgName, const std::string& id = "");
    // Who belongs to the organisation of that code (bare JIDs): from then on
    // the bulletin service relays a bulletin only from a member of the
    // organisation it names, and only to its other members; one naming an
    // organisation it was not told of, or sent by someone else, is refused.
    // A server told of no organisation relays every bulletin to every other
    // account of the host. Works stopped and running, and holds across
    // restarts.
    bool setOrganisation(const std::string& orgCode, const std::vector<std::string>& memberJids);
    // An organisation change notice with its four numbers.
    bool pushOrgChange(const std::string& toJid, int orgid, int grpid, int arg3, int arg4);
    // From now on the owner's roster results and pushes give the contact's
    // item these attributes: remark, picture address and the two sort keys
    // (our servers' roster extensions). An empty value is left out.
    bool setRosterExtras(const std::string& ownerJid, const std::string& contactJid, const std::string& remark,
                         const std::string& photoUrl, const std::string& sortKey1, const std::string& sortKey2);
    // What the directory holds about a person, given with every owner's
    // roster item of that contact (an owner's own extras above win): remark
    // (the signature), picture address, the two sort keys and the sex as the
    // directory's number in text; the name names the items that have none of
    // their own (those a subscription made). An empty value is left out.
    struct DirectoryEntry {
        std::string name;
        std::string remark;
        std::string photoUrl;
        std::string sortKey1;  // full pinyin of the name
        std::string sortKey2;  // its initials
        std::string sex;
    };
    bool setDirectoryEntry(const std::string& contactJid, const DirectoryEntry& entry);
    // An organisation invitation carrying its JSON text.
    bool pushOrgInvite(const std::string& toJid, const std::string& json, const std::string& id = "");

    const std::string& host() const { return m_host; }  // "127.0.0.1"
    std::string domain() const { return "localhost"; }
    int port() const { return m_c2sPort; }  // client connections (TLS required)
    std::string mucDomain() const { return "conference.localhost"; }
    // The bulletin service: relays a member's bulletin (its envelope, nick,
    // body and content) to the organisation's other members (setOrganisation)
    // and nothing else the member put beside it.
    std::string bulletinJid() const { return "bulletin.localhost"; }
    // The publish-subscribe service of the own status and picture: each
    // person publishes to "node/<uid>" only, and each item reaches the
    // person and their friends at once; to anyone else a person's node is
    // not there (not listed, described or read).
    std::string pubsubJid() const { return "pubsub.localhost"; }
    // The namespace of the room-creation element the server accepts
    // (any namespace is accepted; this is the client's default).
    std::string roomServiceNs() const { return "http://jabber.org/protocol/muc#roomadd"; }
    // name + "@" + domain()
    std::string jid(const std::string& name) const;
    // mucDomain-qualified room JID.
    std::string roomJid(const std::string& roomId) const;

    // The CA that signed the server certificate (for the client's CA file).
    const std::string& caFile() const { return m_ca.caFile(); }
    const TestCa& ca() const { return m_ca; }

    int adminPort() const { return m_httpPort; }  // loopback-only admin endpoint
    std::string configFile() const;
    std::string logFile() const;
    std::string dataFolder() const;
    // The last failure of start(), addUser() or a push, with the log's tail.
    std::string lastError() const { return m_lastError; }

private:
    bool pickPorts();
    void writeConfig();
    // An admin request with an XML body, or with `type`'s.
    bool post(const std::string& path, const std::string& body, const char* type = "text/xml");
    // A form (names and values) of the admin and roster modules.
    bool postForm(const std::string& path, const std::multimap<std::string, std::string>& form);
    bool waitExit(std::chrono::milliseconds atMost);
    bool giveOrganisation(const std::string& orgCode, const std::vector<std::string>& memberJids);
    bool giveOrganisations();
    bool registerUser(const std::string& name, const std::string& password);  // on the running server
    bool givePendingUsers();
    bool fail(const std::string& what);
    std::string logTail() const;
    std::string file(const std::string& name) const;  // in m_folder

    TempDir m_dir;
    std::string m_folder;  // m_dir's or the kept one
    TestCa m_ca;
    std::string m_host = "127.0.0.1";
    std::string m_adminToken;
    std::string m_tokenSecret;
    bool m_nagleOff = false;
    bool m_streamManagement = true;
    int m_archiveItemLimit = 0;  // 0: the default
    int m_c2sPort = 0;
    int m_httpPort = 0;
    pid_t m_pid = -1;
    std::string m_lastError;
    std::map<std::string, std::vector<std::string>> m_organisations;  // code -> member JIDs
    std::vector<std::pair<std::string, std::string>> m_pendingUsers;  // name, password: added while stopped
};

}  // namespace lumo::testing
