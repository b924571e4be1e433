/*
 * Drives the roster comparison through its two inputs, a full roster and a single push, and checks
 * what reaches the contact cache, rst.db, the picture store and the window events. Both inputs
 * only queue a job and post a message; no worker thread runs here, so a test must call runQueued()
 * before it looks at results. Cache and rst.db start from the same five items, and tests that
 * compare several cases put both back between them. Later tests cover the own profile, the mobile
 * look-up in batches and work that outlives its session.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "ContactsTestSupport.h"
#include "engine/RosterSync.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSMd5.h"
#include "store/CSAppDB.h"
#include "store/CSCmsDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"
#include "store/RegCmsInfo.h"
#include "support/HeldAnswer.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"

using namespace contactstest;

namespace {

// The PNG signature, then filler. The tests check only that a picture was fetched and stored, so
// it need not be a whole image.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png";

// A roster store, a picture server and the roster topic, whose jobs the
// test runs as the RosterCompare thread would.
class RosterSyncTest : public ::testing::Test {
protected:
    // Routes are set before the server starts, and the test CA's file is given to the HTTP client
    // before any job can fetch. The cache and rst.db get the same rows, so a comparison finds no
    // difference that the test did not put there.
    void SetUp() override
    {
        ASSERT_TRUE(world.opened);
        http.server().Get(R"(/p/(.*))",
                          [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
        // Answers once the test lets it.
        http.server().Get(R"(/held/(.*))", [this](const httplib::Request&, httplib::Response& res) {
            heldPicture.hold();
            res.set_content(kPng, "image/png");
        });
        http.start();
        CSHttpClient::SetCaFile(ca.caFile());
        world.broadcaster.AddEventListener(&events);
        world.broadcaster.AddEventListener(&selfInfo);
        ASSERT_TRUE(rstDB->ReplaceRoster(stored));
        world.caches.SetRosterList(stored);
    }
    void TearDown() override
    {
        // Comes first so that a handler still held, as when a test stops early, can finish before
        // the server is destroyed.
        heldPicture.release();
        // The recorders are declared after the world and so are destroyed before it; taken off
        // here, they leave the broadcaster no pointer to a dead listener.
        world.broadcaster.RemoveEventListener(&events);
        world.broadcaster.RemoveEventListener(&selfInfo);
    }

    // Works the queue on the calling thread until DealRosterCompare() reports nothing more to do.
    // Results can then be checked at once, without waiting.
    void runQueued()
    {
        while (roster.DealRosterCompare()) {
        }
    }
    std::string url(const std::string& name) { return http.url("/p/" + name); }
    // Counts only the /p/ route, by exact path; a request for /held/ is not in it.
    int fetchesOf(const std::string& name)
    {
        int n = 0;
        for (const auto& request : http.requests())
            n += request.path == "/p/" + name ? 1 : 0;
        return n;
    }
    // The result of the search is dropped: for a uid the cache does not hold the tests expect the
    // blank item, and read its empty jid as "not in the roster".
    RosterInfo cached(const std::string& uid)
    {
        RosterInfo out;
        world.caches.FindRosterItemByJid(uid + "@lumo.im", out);
        return out;
    }
    // The newest event as uid -> {operation, sub}. In these tests operation 1 is a friend gained,
    // 2 a friend lost and 3 a friend still there. A job that tells nothing leaves the previous
    // event in place, so silence has to be checked with events.count(), not with this map.
    std::map<int, std::pair<int, std::string>> lastChanges()
    {
        std::map<int, std::pair<int, std::string>> out;
        if (events.events.empty())
            return out;
        for (const RosterChange& change : events.events.back()->changes)
            out[std::stoi(change.roster.uid)] = {change.operation, change.roster.sub};
        return out;
    }

    // Before the server, whose handler may still be in it as the server ends.
    lumo::testing::HeldAnswer heldPicture;
    lumo::testing::TestCa ca;
    // Members are built in declaration order: the server needs the CA, and the RosterSync below
    // needs the poster and the world, so these lines cannot be swapped freely.
    lumo::testing::TestHttpServer http{ca};
    ContactsWorld world;
    Poster poster;
    RosterSync roster{poster,          world.cmsClient, world.account,  world.broadcaster,      world.caches,
                      world.downloads, world.avatars,   world.sessions, EngineStores::Process()};
    Recorder<CMsgRosterAddDelModify> events;
    Recorder<CMsgGotSelfInfo> selfInfo;
    // Three friends (2001, 2003, 2005, subscribed both ways) and two one-way items (2002, 2004).
    // The expected counts in the tests rest on this mix.
    std::list<RosterInfo> stored{rosterItem("2001", "both", "a"), rosterItem("2002", "to", "b"),
                                 rosterItem("2003", "both", "c"), rosterItem("2004", "from", "d"),
                                 rosterItem("2005", "both", "e")};
};

// All five items come back as they were, yet the three friends are still told, in one event with
// operation 3; 2002 and 2004 are left out.
TEST_F(RosterSyncTest, AnUnchangedRosterTellsEveryFriendOnce)
{
    roster.OnRecvRoster(stored);
    runQueued();
    ASSERT_EQ(events.count(), 1u);
    const auto changes = lastChanges();
    EXPECT_EQ(changes.size(), 3u) << "every friend, no one-way item";
    for (const auto& change : changes)
        EXPECT_EQ(change.second.first, 3) << change.first;
    EXPECT_EQ(http.requestCount(), 0u);
    EXPECT_EQ(poster.posts.front().second, static_cast<unsigned>(WM_ROSTER_COMPARE));
}

TEST_F(RosterSyncTest, SubscriptionMovesOfFullRostersAndPushes)
{
    // uid: stored sub -> received sub; the change of a full roster and of a
    // push. Friends are subscribed both ways: a one-way item is none.
    const struct {
        // Example: 2004 goes from "from" to "both" and becomes a friend, 1; 2001 goes from "both"
        // to "from" and stops being one, 2. 2002 is one-way before and "none" after, so it is
        // never told, 0.
        const char* uid;
        const char* sub;
        int full;
        int push;
    } rows[] = {
        {"2001", "from", 2, 2}, {"2002", "none", 0, 0}, {"2003", "to", 2, 2},
        {"2004", "both", 1, 1}, {"2009", "to", 0, 0},
    };
    // 2005 is not among the rows, so this full roster drops it as well; the loop below looks only
    // at the uids of the table.
    std::list<RosterInfo> received;
    for (const auto& row : rows)
        received.push_back(rosterItem(row.uid, row.sub, "n"));
    roster.OnRecvRoster(received);
    runQueued();
    auto changes = lastChanges();
    for (const auto& row : rows) {
        const int uid = std::stoi(row.uid);
        // A uid missing from the event counts as 0, the table's value for "not told".
        EXPECT_EQ(changes.count(uid) ? changes[uid].first : 0, row.full) << "full " << row.uid;
    }
    EXPECT_EQ(cached("2001").sub, "from") << "a removed friend stays in the roster";
    EXPECT_EQ(cached("2009").sub, "to");

    for (const auto& row : rows) {
        // Each push starts from the five stored items again; otherwise it would be compared with
        // what the full roster or the push before it left.
        world.caches.SetRosterList(stored);
        rstDB->ReplaceRoster(stored);
        const size_t before = events.count();
        roster.OnRosterPush(rosterItem(row.uid, row.sub, "n"));
        runQueued();
        if (row.push == 0) {
            EXPECT_EQ(events.count(), before) << "push " << row.uid;
        } else {
            ASSERT_EQ(events.count(), before + 1) << "push " << row.uid;
            EXPECT_EQ(lastChanges()[std::stoi(row.uid)].first, row.push) << "push " << row.uid;
        }
    }
    std::list<RosterInfo> rows2;
    rstDB->SelectRosters(0, "", rows2);
    // The reset before the last row leaves five items and the push of 2009 makes six: a one-way
    // item is kept although the windows hear nothing of it.
    EXPECT_EQ(rows2.size(), stored.size() + 1) << "the last push added 2009 to rst.db";
}

// The whole roster is what the server holds: an item it no longer has leaves
// the cache and rst.db, and a friend among them the windows. So does an item
// a push removes.
TEST_F(RosterSyncTest, ItemsTheServerNoLongerHoldsLeave)
{
    const struct {
        const char* name;
        std::list<RosterInfo> received;
        std::vector<std::string> left;  // of stored: 2001..2005
        // A lost friend is told with the sub it had while stored. In the first case 2003 and 2005
        // are lost friends, 2001 is kept, 2002 leaves untold because it was one-way, and 2004
        // stays untold for the same reason.
        std::map<int, std::pair<int, std::string>> told;
    } rows[] = {
        {"two kept",
         {rosterItem("2001", "both", "a"), rosterItem("2004", "from", "d")},
         {"2001", "2004"},
         {{2001, {3, "both"}}, {2003, {2, "both"}}, {2005, {2, "both"}}}},
        {"no contacts at all", {}, {}, {{2001, {2, "both"}}, {2003, {2, "both"}}, {2005, {2, "both"}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.caches.SetRosterList(stored);
        rstDB->ReplaceRoster(stored);
        roster.OnRecvRoster(row.received);
        runQueued();
        std::list<RosterInfo> cache;
        world.caches.CopyRosterList(cache);
        std::list<RosterInfo> rows2;
        rstDB->SelectRosters(0, "", rows2);
        for (const std::list<RosterInfo>* held : {&cache, &rows2}) {
            std::vector<std::string> uids;
            for (const RosterInfo& item : *held)
                uids.push_back(item.uid);
            // Sorted because only the set of uids matters here, not the order in which the cache
            // or the table returns them.
            std::sort(uids.begin(), uids.end());
            EXPECT_EQ(uids, row.left) << (held == &cache ? "cache" : "rst.db");
        }
        EXPECT_EQ(lastChanges(), row.told);
    }

    world.caches.SetRosterList(stored);
    rstDB->ReplaceRoster(stored);
    const size_t before = events.count();
    roster.OnRosterPush(rosterItem("2999", "remove", ""));
    roster.OnRosterPush(rosterItem("2002", "remove", ""));
    runQueued();
    EXPECT_EQ(events.count(), before) << "an unknown or one-way item leaves untold";
    roster.OnRosterPush(rosterItem("2003", "remove", ""));
    runQueued();
    EXPECT_EQ(lastChanges(), (std::map<int, std::pair<int, std::string>>{{2003, {2, "both"}}}));
    std::list<RosterInfo> rows2;
    rstDB->SelectRosters(0, "", rows2);
    // Of the five stored, 2002 and 2003 are gone; 2999 was never there, so removing it changes no
    // count.
    EXPECT_EQ(rows2.size(), stored.size() - 2);
    for (const char* uid : {"2002", "2003", "2999"})
        EXPECT_EQ(cached(uid).jid, "") << uid;
}

TEST_F(RosterSyncTest, PushesAndFullRostersRunInArrivalOrder)
{
    RosterInfo starred = rosterItem("2001", "both", "a");
    starred.startag = 1;
    starred.ntop = 1;
    // Only the cached item carries the star and the top mark; the items received below do not set
    // them, so the values must be carried over from the cache through all three jobs.
    world.caches.SetRosterList({starred});
    roster.OnRosterPush(rosterItem("2001", "both", "pushed"));
    roster.OnRecvRoster({rosterItem("2001", "both", "full")});
    roster.OnRosterPush(rosterItem("2001", "both", "last"));
    // All three jobs are queued before the first one runs. Run in any order that does not end with
    // the second push, the name would finish as "pushed" or "full".
    EXPECT_EQ(poster.posts.size(), 3u);
    runQueued();
    EXPECT_EQ(cached("2001").displayname, "last");
    EXPECT_EQ(cached("2001").startag, 1) << "the star is local";
    EXPECT_EQ(cached("2001").ntop, 1);
    RosterInfo row;
    rstDB->SelectRosterByUid(2001, row);
    EXPECT_EQ(row.displayname, "last");
}

TEST_F(RosterSyncTest, NamesAreUnescapedOnce)
{
    // The name and the remark hold text escaped twice. The doubly escaped less-than sign is
    // expected as "<" and the doubly escaped ampersand as "&", so both levels are gone once the
    // item is cached.
    RosterInfo item = rosterItem("2001", "both", "a &amp;lt; b &gt; c &quot;d&quot; &apos;e&apos;");
    item.remark = "x &amp;amp; y";
    roster.OnRecvRoster({item});
    runQueued();
    EXPECT_EQ(cached("2001").displayname, "a < b > c \"d\" 'e'");
    EXPECT_EQ(cached("2001").remark, "x & y");
}

// The items a subscription makes come without a name; the names known
// stay: in the roster, rst.db, the windows' change, the organisation
// members and the one-to-one conversation.
TEST_F(RosterSyncTest, AnItemWithoutANameKeepsTheNamesKnown)
{
    // 2009 is known only as an organisation member, not in the stored roster, so its nameless
    // roster item could blank the member's name.
    world.caches.SetMemberList({member(1, 10, 2001, "a"), member(1, 10, 2009, "新人")});
    RoomInfo chat;
    chat.roomid = "2001";
    chat.roomname = "a";
    world.sessions.AddOrUpdate(chat);
    auto memberName = [&](unsigned uid) {
        std::list<CmsMemberInfoEx> members;
        world.caches.CopyMemberList(members);
        for (const CmsMemberInfoEx& m : members)
            if (m.uid == uid)
                return m.udata_realname;
        // Keeps a member that vanished apart from one whose name was emptied.
        return std::string("absent");
    };
    const struct {
        const char* name;
        bool push;
    } rows[] = {{"full roster", false}, {"push", true}};
    // The cases are not reset in between: the push works on what the full roster left, so the name
    // has to survive both in turn.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.push) {
            roster.OnRosterPush(rosterItem("2001", "both", ""));
        } else {
            roster.OnRecvRoster({rosterItem("2001", "both", ""), rosterItem("2009", "both", "")});
        }
        runQueued();
        EXPECT_EQ(cached("2001").displayname, "a");
        RosterInfo stored;
        rstDB->SelectRosterByUid(2001, stored);
        EXPECT_EQ(stored.displayname, "a");
        ASSERT_FALSE(events.events.empty());
        for (const RosterChange& change : events.events.back()->changes) {
            if (change.roster.uid == "2001") {
                EXPECT_EQ(change.roster.displayname, "a") << "the windows' row keeps its name";
            }
        }
        EXPECT_EQ(memberName(2001), "a");
        EXPECT_EQ(memberName(2009), "新人");
        RoomInfo room;
        ASSERT_TRUE(world.sessions.GetRoom("2001", room));
        EXPECT_EQ(room.roomname, "a");
    }
    roster.OnRosterPush(rosterItem("2001", "both", "改名"));
    runQueued();
    EXPECT_EQ(cached("2001").displayname, "改名") << "a name given still replaces the old one";
}

TEST_F(RosterSyncTest, PicturesAreFetchedOncePerAddress)
{
    // Three items but two addresses: 3001 and 3002 share a picture, which is fetched once and
    // gives both the same local file.
    RosterInfo first = rosterItem("3001", "both", "x");
    first.photourl = url("shared.png");
    RosterInfo second = rosterItem("3002", "both", "y");
    second.photourl = url("shared.png");
    RosterInfo changed = rosterItem("2001", "both", "a");
    changed.photourl = url("new.png");
    roster.OnRecvRoster({first, second, changed});
    runQueued();
    EXPECT_EQ(fetchesOf("shared.png"), 1);
    EXPECT_EQ(fetchesOf("new.png"), 1);
    EXPECT_EQ(cached("3001").photourllocalstore, cached("3002").photourllocalstore);
    EXPECT_TRUE(fileExists(cached("2001").photourllocalstore));

    std::map<int, UidAppearInfo> stored;
    ASSERT_TRUE(uhaDB->LoadUidAppears(&stored));
    EXPECT_EQ(stored[3001].photourllocalstore, cached("3001").photourllocalstore);
    EXPECT_EQ(stored[3001].photostatus, 0);
    EXPECT_EQ(stored[2001].photourl, url("new.png"));

    // The same addresses again: nothing to fetch.
    roster.OnRecvRoster({first, second, changed});
    runQueued();
    // Still the two requests of the first run: the total counts both runs.
    EXPECT_EQ(http.requestCount(), 2u);
}

// A comparison whose session ends while one of its pictures is out fetches
// no more of them, and keeps and tells nothing.
TEST_F(RosterSyncTest, AComparisonFetchesNothingMoreOnceItsSessionEnds)
{
    RosterInfo first = rosterItem("3001", "both", "x");
    first.photourl = http.url("/held/first.png");
    RosterInfo second = rosterItem("3002", "both", "y");
    second.photourl = url("second.png");
    roster.OnRecvRoster({first, second});
    // On a thread of its own, because the first picture blocks the comparison until the test
    // releases it.
    std::thread compare([&] { runQueued(); });
    EXPECT_TRUE(heldPicture.waitArrived());  // not ASSERT: the comparison is joined whatever happens
    // A new session begins before the picture is let go. The comparison must therefore notice that
    // its own session is over; finding some session open is not enough to go on.
    world.account.Session().End();
    world.account.Session().Begin();
    heldPicture.release();
    compare.join();
    EXPECT_EQ(fetchesOf("second.png"), 0);
    EXPECT_EQ(events.count(), 0u);
    EXPECT_EQ(cached("3001").jid, "");
}

TEST_F(RosterSyncTest, TheOwnItemUpdatesTheOwnProfileEverywhere)
{
    RegCmsInfo row;
    row.mobile = "13800000000";
    row.uid = 1001;
    // The check below reads rows.front(), so earlier registrations are deleted before this one
    // goes in.
    cmsDB->DeleteRegCmsInfo(0, "");
    ASSERT_TRUE(cmsDB->InsertRegCmsInfo(row));
    ASSERT_TRUE(appDB->Init());
    LastLoginInfo login;
    // The login sets no uid; the mobile it shares with the registration row is what ties it to
    // 1001 here.
    login.mobile = "13800000000";
    ASSERT_TRUE(appDB->SaveLastLogin(login));

    RosterInfo own = rosterItem("1001", "both", "我自己");
    own.remark = "my signature";
    own.photourl = url("me.png");
    roster.OnRecvRoster({own});
    runQueued();
    ASSERT_EQ(selfInfo.count(), 1u);
    EXPECT_EQ(selfInfo.events.back()->info.displayName, "我自己");
    // The own item's remark is taken as the signature, in the account and, below, in the
    // registration row.
    EXPECT_EQ(world.account.GetOwnInfo().signature, "my signature");
    EXPECT_TRUE(fileExists(world.account.GetOwnInfo().photolocal));
    EXPECT_EQ(cached("1001").displayname, "我自己") << "also kept in the roster";

    std::list<RegCmsInfo> rows;
    cmsDB->SelectRegCmsInfo(0, "", rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().user_name, "我自己");
    EXPECT_EQ(rows.front().imsignature, "my signature");
    std::list<LastLoginInfo> logins;
    appDB->GetLastLogins(logins);
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.front().headurl, url("me.png"));
}

TEST_F(RosterSyncTest, MobilesComeFromMembersOrTheDirectoryBatch)
{
    CmsMemberInfoEx m = member(1, 10, 2001, "a");
    m.mobile = "13900002001";
    world.caches.SetMemberList({m});
    roster.OnRecvRoster(stored);
    runQueued();
    EXPECT_EQ(cached("2001").mobile, "13900002001");
    // Only 2001 has a member row with a mobile. For the others the test checks that the batch was
    // posted to its thread; the look-up itself is not run here.
    bool batchPosted = false;
    for (const auto& post : poster.posts)
        batchPosted = batchPosted || (post.first == ThreadPoster::BatInsertThread &&
                                      post.second == static_cast<unsigned>(WM_BAT_INSERT_DONE));
    EXPECT_TRUE(batchPosted) << "the other uids wait for the batch fetch";
}

TEST_F(RosterSyncTest, AFailedBatchLookUpKeepsItsUsersForTheNextOne)
{
    lumo::testing::CmsTestServer server;
    ASSERT_TRUE(bindDirectory(world, server));
    // The uids of the latest batch request: the list is cleared at each one, and is empty if none
    // arrived.
    auto uidsAsked = [&] {
        std::vector<int> uids;
        for (const auto& request : server.received()) {
            if (request.name != "user/get_userinfo_bat")
                continue;
            uids.clear();
            for (const Json::Value& uid : request.json["rawdata"]["uids"])
                uids.push_back(uid.asInt());
        }
        return uids;
    };
    roster.SetPendingUidBatch({"2002", "2003"});
    // The first attempt goes to an address that refuses it, so the server sees nothing. The uids
    // are not set again before the second attempt, so the request that arrives proves they were
    // kept.
    world.cmsClient.SetUrl(lumo::testing::CmsTestServer::refusedUrl());
    roster.DealBatUserInfo();

    ASSERT_TRUE(world.cmsClient.SetUrl(server.url()));
    roster.DealBatUserInfo();
    EXPECT_EQ(uidsAsked(), (std::vector<int>{2002, 2003})) << "the failed batch is asked again";

    const size_t requests = server.count();
    roster.DealBatUserInfo();
    EXPECT_EQ(server.count(), requests) << "an answered batch is done with";
}

TEST_F(RosterSyncTest, ASessionsRosterWorkEndsWithIt)
{
    lumo::testing::CmsTestServer server;
    ASSERT_TRUE(bindDirectory(world, server));
    // A roster, a push and a batch of the session, handled only after its end.
    std::list<RosterInfo> received = stored;
    // 2009 and 2010 would be new friends, so a job that still ran would show in the events, the
    // cache and the row count.
    received.push_back(rosterItem("2009", "both", "n"));
    roster.OnRecvRoster(received);
    roster.OnRosterPush(rosterItem("2010", "both", "m"));
    roster.SetPendingUidBatch({"2002", "2003"});
    // Ends the session after the jobs are queued and before they run; runQueued() still takes them
    // off the queue, but they must have no effect.
    world.account.Session().End();
    runQueued();
    EXPECT_EQ(events.count(), 0u);
    EXPECT_EQ(cached("2009").jid, "");
    EXPECT_EQ(cached("2010").jid, "");
    std::list<RosterInfo> kept;
    std::list<SubAskData> requests;
    ASSERT_TRUE(rstDB->LoadRoster(kept, requests));
    EXPECT_EQ(kept.size(), stored.size()) << "the store is as it was";

    // Nor is its batch asked in the next session.
    world.account.Session().Begin();
    roster.DealBatUserInfo();
    EXPECT_EQ(server.count(), 0u);
}

}  // namespace
