/*
 * Wires the contact parts of an engine around one account and gives tests a place to look at what
 * comes out of them. ContactsWorld owns the stores, folders, caches and topics. Recorder and
 * Poster collect the events and thread posts they are handed instead of acting on them. A test
 * that needs the directory calls bindDirectory once the world exists, then compares requestsNamed
 * with the number of requests it expects. The small builder functions fill records whose fields
 * follow from a few arguments.
 */
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "directory/CSCmsClient.h"
#include "directory/CSCmsRpcTable.h"
#include "engine/AccountData.h"
#include "engine/AccountFolders.h"
#include "engine/Avatars.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSSessionList.h"
#include "engine/ContactCaches.h"
#include "engine/ContactDetails.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/PictureDownloads.h"
#include "foundation/CSServerClock.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "directory/CmsTestServer.h"
#include "support/TempDir.h"

namespace contactstest {

// Keeps a copy of each event of the kinds it is asked about and releases
// every event at once.
template <typename Event>
class Recorder : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        // The category and kind pair serves as the type check for the static_cast below, so no
        // other message may reach the cast.
        if (msg->category == Event::kCategory && msg->kind == Event::kKind) {
            std::lock_guard<std::mutex> guard(mutex);
            events.push_back(copyOf(static_cast<Event&>(*msg)));
        }
        // The release runs for unrecorded kinds too, and only after the copy is taken, because the
        // message must not be read once it is given up.
        msg->Release();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events.size();
    }
    // Guards events against delivery from other threads; a test that reads events directly while
    // messages can still arrive has to take it too.
    std::mutex mutex;
    std::vector<std::shared_ptr<Event>> events;

private:
    // Overload resolution picks copyPayload by event type, so recording a new kind of event needs
    // an overload that lists its fields.
    static std::shared_ptr<Event> copyOf(Event& from)
    {
        auto to = std::make_shared<Event>();
        copyPayload(from, *to);
        return to;
    }
    static void copyPayload(CMsgRosterAddDelModify& from, CMsgRosterAddDelModify& to) { to.changes = from.changes; }
    // Nothing is carried over, so a recorded organisation change can be counted but tells nothing
    // about its content.
    static void copyPayload(CMsgOrgChange&, CMsgOrgChange&) {}
    static void copyPayload(CMsgGotSelfInfo& from, CMsgGotSelfInfo& to) { to.info = from.info; }
    static void copyPayload(CMsgSubscribe& from, CMsgSubscribe& to)
    {
        to.fromjid = from.fromjid;
        to.tojid = from.tojid;
        to.fromuid = from.fromuid;
        to.nick = from.nick;
        to.greeting = from.greeting;
        to.headPath = from.headPath;
        to.pending = from.pending;
    }
    static void copyPayload(CMsgSubscribed& from, CMsgSubscribed& to)
    {
        to.peerJid = from.peerJid;
        to.ownJid = from.ownJid;
    }
    static void copyPayload(CMsgUnsubscribed& from, CMsgUnsubscribed& to)
    {
        to.peerJid = from.peerJid;
        to.ownJid = from.ownJid;
    }
};

// Records posted codes; the test runs the handlers itself.
class Poster : public ThreadPoster {
public:
    // Answers true without running anything, so the poster goes on as if the work were queued.
    bool PostToThread(EngineThread thread, unsigned code) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        posts.emplace_back(thread, code);
        return true;
    }
    std::mutex mutex;
    std::vector<std::pair<EngineThread, unsigned>> posts;
};

// One signed-in account's stores, folders and contact topics, built the way
// the engine builds them.
struct ContactsWorld {
    explicit ContactsWorld(const std::string& mobile = "13800000000")
    {
        sessions.Init();
        account.SetImDomain("lumo.im");
        account.SetOwnUid(1001);
        opened = account.SetPhone(mobile);
    }

    // Holds the result of SetPhone from the constructor, which cannot return it; check it before
    // relying on the account's stores.
    bool opened = false;
    // Members are constructed in this order and destroyed in reverse. Later ones are handed
    // earlier ones, so moving a declaration up could pass on an object that is not built yet.
    EventBroadcaster broadcaster;
    CSCmsRpcTable rpcTable;
    CSCmsClient cmsClient;
    AccountData account{EngineStores::Process()};
    // The folder is worked out when the lambda runs, since no phone is set while the members are
    // being built. It captures this, so a world must stay where it was constructed.
    AccountFolders folders{
        [this] { return account.GetAccountMobile().empty() ? std::string() : account.GetAccountFolder(); }};
    CSSessionList sessions;
    CSServerClock clock;
    ContactCaches caches{account, folders, sessions, clock, cmsClient, EngineStores::Process()};
    PictureDownloads downloads{folders};
    Avatars avatars{broadcaster, caches, account, downloads, cmsClient, EngineStores::Process()};
    ContactDetails details{caches, account, cmsClient, EngineStores::Process()};
};

// Points the world's directory client at the test server, signed in as
// uid 1001.
inline bool bindDirectory(ContactsWorld& world, lumo::testing::CmsTestServer& server)
{
    // A static setting, so it reaches beyond this world to the other HTTP clients of the process.
    CSHttpClient::SetCaFile(server.caFile());
    // The order matters: the table is loaded and parsed before the client is given it. The first
    // failure returns false and leaves the account without a passport.
    if (!world.rpcTable.LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json") || !world.rpcTable.Parse() ||
        !world.cmsClient.Init(&world.rpcTable) || !world.cmsClient.SetUrl(server.url()))
        return false;
    // The uid and mobile match a default ContactsWorld; one built with another mobile gets a
    // passport that disagrees with its account.
    LoginPassport passport;
    passport.uid = "1001";
    passport.token = "tok-1001";
    passport.expires = "86400";
    passport.mobile = "13800000000";
    world.account.SetLoginPassport(passport);
    return true;
}

// Requests of that name the server has seen.
inline int requestsNamed(lumo::testing::CmsTestServer& server, const std::string& name)
{
    int n = 0;
    for (const auto& request : server.received())
        n += request.name == name ? 1 : 0;
    return n;
}

inline CmsOrgInfo org(unsigned orgid, unsigned root, const std::string& name, uint64_t version = 1)
{
    CmsOrgInfo o;
    o.orgid = orgid;
    o.root_grpid = root;
    o.name = name;
    o.pyq_name = name;
    o.version = version;
    return o;
}

inline CmsGroupInfo group(unsigned orgid, unsigned grpid, unsigned parent, const std::string& name)
{
    CmsGroupInfo g;
    g.orgid = orgid;
    g.grpid = grpid;
    g.pgrpid = parent;
    g.name = name;
    g.pyq_name = name;
    return g;
}

// The mobile is derived from the uid, so uid 1006 gets "1391006" and members with different uids
// never share a number.
inline CmsMemberInfoEx member(unsigned orgid, unsigned grpid, unsigned uid, const std::string& name, int invited = 0)
{
    CmsMemberInfoEx m;
    m.orgid = orgid;
    m.grpid = grpid;
    m.uid = uid;
    m.name = name;
    m.udata_realname = name;
    m.pyq_name = name;
    m.invitedtag = invited;
    m.mobile = "139" + std::to_string(uid);
    return m;
}

inline RosterInfo rosterItem(const std::string& uid, const std::string& sub, const std::string& name)
{
    RosterInfo r;
    r.uid = uid;
    r.jid = uid + "@lumo.im";
    r.sub = sub;
    r.displayname = name;
    r.zmpyq = name;
    return r;
}

// Returns the path so that a call can stand where a path is expected; the default content keeps
// the file from being empty.
inline std::string writeFile(const std::string& path, const std::string& bytes = "x")
{
    writeFileBytes(path, bytes.data(), bytes.size());
    return path;
}

}  // namespace contactstest
