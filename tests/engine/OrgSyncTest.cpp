/*
 * Checks how a locally stored organisation tree is brought in line with a directory server. Before
 * each test the same small tree is written to the store and loaded into the contact caches. Calls
 * on the sync object then send requests to a directory double, whose recorded requests the tests
 * inspect and whose data or raw answers they change to force an outcome. Results are read straight
 * after each call, without waiting, from the caches, the store, the avatar service, the session
 * list and a recorder of change events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ContactsTestSupport.h"
#include "EngineTestSupport.h"
#include "engine/CSTaskPool.h"
#include "engine/OrgSync.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"

using namespace contactstest;

namespace {

// Gives one entry per member row, so a person in two groups of the organisation would appear
// twice. The order is the cache's; a test that expects several uids has to sort first.
std::vector<unsigned> memberUidsOf(ContactCaches& caches, unsigned orgid)
{
    std::list<CmsMemberInfoEx> members;
    caches.GetMemberList(members);
    std::vector<unsigned> out;
    for (const CmsMemberInfoEx& m : members)
        if (m.orgid == orgid)
            out.push_back(m.uid);
    return out;
}

// The directory double's organisation 1 (root group 10, version 3) against
// a stored tree that holds an older organisation 1 and an organisation 2.
class OrgSyncTest : public ::testing::Test {
protected:
    // The order matters: the tree has to be in the store before LoadCaches reads it, and the
    // recorder is attached last, so that it counts only events raised by the test body.
    void SetUp() override
    {
        ASSERT_TRUE(world.opened);
        ASSERT_TRUE(bindDirectory(world, server));
        // Organisation 1 is stored at version 2 with a group 19 and a member 9999 that the
        // directory's answer lacks, so a merge instead of a replacement would show. Organisation 2
        // is there to prove that its neighbour's sync leaves it alone.
        std::list<CmsOrgInfo> orgs{org(1, 10, "old-name", 2), org(2, 20, "second", 5)};
        std::list<CmsGroupInfo> groups{group(1, 10, 0, "top"), group(1, 19, 10, "gone"), group(2, 20, 0, "other")};
        std::list<CmsMemberInfoEx> members{member(1, 19, 9999, "leaver"), member(2, 20, 200, "f200")};
        ASSERT_TRUE(cmsDB->ReplaceOrgTree(orgs, groups, members));
        world.caches.LoadCaches();
        world.broadcaster.AddEventListener(&changes);
    }
    // The recorder is declared after the world and so is destroyed before it; detaching it here
    // keeps the broadcaster from holding a pointer to a dead listener.
    void TearDown() override { world.broadcaster.RemoveEventListener(&changes); }

    lumo::testing::CmsTestServer server;
    ContactsWorld world;
    Poster poster;
    CSTaskPool taskPool;
    // Has to stay below the members handed to its constructor, since members are initialised in
    // declaration order and destroyed in reverse.
    OrgSync sync{poster,         world.broadcaster, world.cmsClient, world.account,          world.caches,
                 world.sessions, world.avatars,     taskPool,        EngineStores::Process()};
    Recorder<CMsgOrgChange> changes;
};

TEST_F(OrgSyncTest, UnchangedVersionsAskForNothing)
{
    EXPECT_TRUE(world.caches.MayBelongToOrg("3")) << "the stored list may miss one joined since";
    // The list names organisations by root group, not by organisation id: 10 stands for
    // organisation 1 (stored version 2) and 20 for organisation 2 (version 5). Both match, so no
    // tree is requested, yet one change event is still raised.
    EXPECT_TRUE(sync.CheckOrgVersions("[{\"grpid\":10,\"version\":2},{\"grpid\":20,\"version\":5}]"));
    EXPECT_EQ(requestsNamed(server, "group/get_struct_groups"), 0);
    EXPECT_EQ(changes.count(), 1u);
    // The directory has confirmed the list: an organisation off it is none of
    // the user's, until the next sign-in's caches.
    EXPECT_TRUE(world.caches.MayBelongToOrg("1"));
    EXPECT_TRUE(world.caches.MayBelongToOrg("2"));
    // "01" and "1 " are refused although a lenient number parser would read both as 1: the id has
    // to match exactly as text.
    for (const char* other : {"3", "999", "", "01", "1 "})
        EXPECT_FALSE(world.caches.MayBelongToOrg(other)) << "\"" << other << "\"";
    // Clearing the caches also forgets that the list was confirmed, so an unknown organisation
    // gets the benefit of the doubt again.
    world.caches.ClearCaches();
    EXPECT_TRUE(world.caches.MayBelongToOrg("3"));
    // Both stored members wait for their avatars, each once, and the ClearCaches just above did
    // not empty that queue.
    EXPECT_EQ(world.avatars.GetPendingUids(), (std::list<std::string>{"200", "9999"}));

    EXPECT_TRUE(sync.CheckOrgVersions("not json"));
    EXPECT_EQ(requestsNamed(server, "group/get_struct_groups"), 0);
    EXPECT_EQ(changes.count(), 2u) << "an unreadable list is a sign-in where nothing changed";
}

TEST_F(OrgSyncTest, AChangedOrganisationIsReplacedWholeAndTheOthersStay)
{
    // Pins organisation 2 before the sync, so that the checks further down can tell whether
    // rewriting the tree loses the pin.
    world.caches.SetOrgTop(2, 1);
    // Root group 10 is stored at 2 and offered at 3, so it is requested; 20 is equal at 5 and left
    // out; 30 is unknown here and requested too. That makes two entries in one request.
    EXPECT_TRUE(
        sync.CheckOrgVersions("[{\"grpid\":10,\"version\":3},{\"grpid\":20,\"version\":5},"
                              "{\"grpid\":30,\"version\":1}]"));
    ASSERT_EQ(requestsNamed(server, "group/get_struct_groups"), 1);
    const Json::Value raw = server.last().json["rawdata"];
    EXPECT_EQ(raw["part_update"].asInt(), 1);
    ASSERT_EQ(raw["orgs"].size(), 2u) << "the changed and the unknown one";
    EXPECT_EQ(raw["orgs"][0]["grpid"].asInt(), 10);
    // Version 0 is sent rather than the stored 2; the answer then stands for the whole
    // organisation, which is why the old member 9999 has to be gone below.
    EXPECT_EQ(raw["orgs"][0]["version"].asInt(), 0);
    EXPECT_EQ(raw["orgs"][1]["grpid"].asInt(), 30);

    std::vector<unsigned> org1 = memberUidsOf(world.caches, 1);
    std::sort(org1.begin(), org1.end());
    EXPECT_EQ(org1, (std::vector<unsigned>{1001, 1002, 1003, 1004, 1005})) << "exactly the answer's";
    EXPECT_EQ(memberUidsOf(world.caches, 2), (std::vector<unsigned>{200}));
    CmsGroupInfo g;
    EXPECT_FALSE(world.caches.FindGroup(1, 19, g));
    EXPECT_TRUE(world.caches.FindGroup(2, 20, g));

    std::list<CmsOrgInfo> orgs;
    world.caches.CopyOrgList(orgs);
    // Root group 30 was asked for but adds no organisation, so the count stays at two.
    ASSERT_EQ(orgs.size(), 2u);
    EXPECT_EQ(orgs.front().orgid, 2u) << "the pin survives the rewrite";
    EXPECT_EQ(orgs.front().ntop, 1);
    EXPECT_EQ(orgs.back().name, "示例公司");
    EXPECT_EQ(changes.count(), 1u);
    EXPECT_TRUE(world.caches.MayBelongToOrg("1"));
    EXPECT_FALSE(world.caches.MayBelongToOrg("3"));

    // The stored tree is what the caches hold.
    enginetest::StoredOrgTree stored;
    ASSERT_TRUE(stored.load(*cmsDB));
    std::list<CmsMemberInfoEx> cached;
    world.caches.GetMemberList(cached);
    EXPECT_EQ(stored.members.size(), cached.size());
}

// A refused request still makes CheckOrgVersions return true; that nothing was synced shows only
// in the missing event and the unconfirmed list. SyncOrgStruct, in contrast, reports the refusal
// as false.
TEST_F(OrgSyncTest, AFailedRequestChangesNothing)
{
    server.setRawAnswer("group/get_struct_groups", "{\"result\" : 1}");
    EXPECT_TRUE(sync.CheckOrgVersions("[{\"grpid\":10,\"version\":3}]"));
    EXPECT_EQ(changes.count(), 0u);
    EXPECT_TRUE(world.caches.MayBelongToOrg("3")) << "the list was not confirmed";
    EXPECT_EQ(memberUidsOf(world.caches, 1), (std::vector<unsigned>{9999}));
    CmsGroupVersions one;
    // The second field is the organisation id and the third its root group, matching organisation
    // 1 of the stored tree.
    one.versions.push_back(GroupVersionInfo{"13800000000", 1, 10, 0});
    EXPECT_FALSE(sync.SyncOrgStruct(one));
    EXPECT_FALSE(sync.SyncOrgStruct(CmsGroupVersions()));
}

TEST_F(OrgSyncTest, AChangeNoticeRenamesTheBulletinRoomOrDropsTheOrganisation)
{
    RoomInfo bulletin;
    bulletin.roomid = "bulletin1";
    bulletin.roomname = "old";
    world.sessions.AddOrUpdate(bulletin);

    OrgChangeNotice notice;
    notice.orgid = 1;
    notice.grpid = 10;
    // Only puts the notice in a queue. The request to the directory is made by DealSyncOrg, once
    // PopSyncOrg has taken the entry out; here the test plays the worker and does both.
    sync.OnOrgChanged(notice);
    CmsGroupVersions queued;
    ASSERT_TRUE(sync.PopSyncOrg(queued)) << "the chat client's thread only queues";
    EXPECT_TRUE(sync.DealSyncOrg(queued, queued.mobile));
    RoomInfo renamed;
    ASSERT_TRUE(world.sessions.GetRoom("bulletin1", renamed));
    EXPECT_EQ(renamed.roomname, "示例公司");
    EXPECT_FALSE(world.sessions.GetRoom("bulletin2", renamed)) << "no room is made";
    // A successful sync also leaves a list of uids with the avatar service. Only the length of the
    // job's key is checked, not its content.
    UidListJob job;
    ASSERT_TRUE(world.avatars.PopUidListJob(job));
    EXPECT_EQ(job.key.size(), 32u);
    EXPECT_FALSE(job.uids.empty());
    EXPECT_EQ(changes.count(), 0u);

    // The directory now answers successfully but without organisation 1. Unlike a refused request,
    // which keeps the old tree, this counts as removal: the organisation leaves both the caches
    // and the store, and the call returns true.
    server.fixture().orgs = Json::Value(Json::arrayValue);
    CmsGroupVersions gone;
    gone.versions.push_back(GroupVersionInfo{"13800000000", 1, 10, 0});
    EXPECT_TRUE(sync.SyncOrgStruct(gone));
    CmsOrgInfo o;
    EXPECT_FALSE(world.caches.GetOrgInfo(1, o));
    EXPECT_TRUE(memberUidsOf(world.caches, 1).empty());
    std::list<CmsOrgInfo> stored;
    cmsDB->SelectOrgsByNumber(1, 1, stored);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(changes.count(), 0u) << "the notice path sends no event";
}

TEST_F(OrgSyncTest, LeavingIsKeptWhenTheServerAccepts)
{
    // An accepted departure takes the organisation and its members out of the caches at once,
    // while the stored row stays.
    EXPECT_TRUE(sync.QuitOrg(2, 1001));
    CmsOrgInfo o;
    EXPECT_FALSE(world.caches.GetOrgInfo(2, o));
    EXPECT_TRUE(memberUidsOf(world.caches, 2).empty());
    std::list<CmsOrgInfo> stored;
    cmsDB->SelectOrgsByNumber(1, 2, stored);
    EXPECT_EQ(stored.size(), 1u) << "the store keeps it until the next rewrite";

    // When the server refuses, the caches have to stay as they were, so organisation 1 still has
    // its one stored member.
    server.setRawAnswer("org/quit", "{\"result\" : 1}");
    EXPECT_FALSE(sync.QuitOrg(1, 1001));
    EXPECT_TRUE(world.caches.GetOrgInfo(1, o));
    EXPECT_EQ(memberUidsOf(world.caches, 1), (std::vector<unsigned>{9999}));
}

TEST_F(OrgSyncTest, AdministratorsComeFromTheServer)
{
    // Uid 1001 is not among organisation 2's cached members, so finding it in the result shows
    // that the list comes from the answer and not from the caches.
    server.fixture().admins[2] = {200, 1001};
    std::list<CmsMemberInfo> admins;
    ASSERT_TRUE(sync.GetOrgAdmins(2, admins));
    EXPECT_EQ(server.last().json["rawdata"]["orgid"].asInt(), 2);
    std::vector<unsigned> uids;
    for (const CmsMemberInfo& admin : admins)
        uids.push_back(admin.uid);
    EXPECT_EQ(uids, (std::vector<unsigned>{200, 1001}));

    server.setRawAnswer("org/get_admin", "{\"result\" : 1}");
    EXPECT_FALSE(sync.GetOrgAdmins(2, admins));
}

// A member edit goes to the server first; only an accepted one reaches the
// member cache (and, for the name, the member's cms.db rows).
TEST_F(OrgSyncTest, MemberEditsAreKeptOnlyWhenTheServerAccepts)
{
    std::list<CmsMemberInfoEx> rows;
    // Reads the cache afresh on each call. If the row is missing it returns a default record, so
    // the comparison fails with a readable difference.
    auto cachedMember = [&] {
        std::list<CmsMemberInfoEx> members;
        world.caches.GetMemberList(members);
        for (const CmsMemberInfoEx& m : members)
            if (m.orgid == 2 && m.uid == 200)
                return m;
        return CmsMemberInfoEx();
    };

    int code = -1;
    ASSERT_TRUE(sync.SetMemberName(2, 200, "新名字", &code));
    const Json::Value sent = server.last().json["rawdata"];
    EXPECT_EQ(server.last().name, "org/update_member");
    EXPECT_EQ(sent["orgid"].asInt(), 2);
    EXPECT_EQ(sent["memberinfo"]["uid"].asInt(), 200);
    EXPECT_EQ(sent["memberinfo"]["name"].asString(), "新名字");
    EXPECT_FALSE(sent["memberinfo"].isMember("email")) << "only the name is flagged";
    EXPECT_EQ(cachedMember().name, "新名字");
    ASSERT_TRUE(cmsDB->SelectOrgGrpMembs(2, 20, &rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().name, "新名字");

    // The name is filled in but its flag is not set, while email and telphone are flagged. Only
    // flagged fields may reach the cache, so the name set above has to survive this update.
    CmsMemberInfo change;
    change.orgid = 2;
    change.uid = 200;
    change.name = "not flagged";
    change.email = "e@x.cn";
    change.emailChanged = true;
    change.telphone = "010-1";
    change.telphoneChanged = true;
    ASSERT_TRUE(sync.UpdateMemberInfo(change, nullptr));
    EXPECT_EQ(server.last().json["rawdata"]["memberinfo"]["email"].asString(), "e@x.cn");
    CmsMemberInfoEx after = cachedMember();
    EXPECT_EQ(after.name, "新名字") << "an unflagged name stays";
    EXPECT_EQ(after.email, "e@x.cn");
    EXPECT_EQ(after.telphone, "010-1");

    // From here the server refuses edits. Both entry points have to return false and leave the
    // last accepted values in place; the change still has its email flagged, so a premature cache
    // write would show.
    server.setRawAnswer("org/update_member", "{\"result\" : 1}");
    EXPECT_FALSE(sync.SetMemberName(2, 200, "refused", &code));
    change.email = "refused@x.cn";
    EXPECT_FALSE(sync.UpdateMemberInfo(change, &code));
    after = cachedMember();
    EXPECT_EQ(after.name, "新名字");
    EXPECT_EQ(after.email, "e@x.cn");
    // Emptied first, so that front() can only be a row from this read and not the one fetched
    // earlier.
    rows.clear();
    ASSERT_TRUE(cmsDB->SelectOrgGrpMembs(2, 20, &rows));
    EXPECT_EQ(rows.front().name, "新名字");
}

TEST_F(OrgSyncTest, EntryFlagResetTouchesOnlyItsOrganisation)
{
    GroupVersionInfo one{"13800000000", 1, 10, 0};
    one.pending = 1;
    GroupVersionInfo two{"13800000000", 2, 20, 0};
    two.pending = 1;
    // Organisation 2 is entered twice, all three entries pending. Resetting 2 turns 1, 1, 1 into
    // 1, 0, 1, and resetting 7, which is not in the list, changes nothing.
    world.caches.SetGroupVersionList({one, two, two});
    world.caches.ResetOrgEntryFlag(2);
    world.caches.ResetOrgEntryFlag(7);
    std::list<GroupVersionInfo> after;
    world.caches.CopyGroupVersionList(after);
    std::vector<int> pending;
    for (const GroupVersionInfo& entry : after)
        pending.push_back(entry.pending);
    EXPECT_EQ(pending, (std::vector<int>{1, 0, 1})) << "the first entry of the id only";
}

TEST_F(OrgSyncTest, GroupPathsOfAMemberRunFromTheTop)
{
    std::list<CmsOrgInfo> orgs{org(1, 10, "示例公司"), org(3, 30, "loop")};
    // In organisation 1 the groups form the chain 10, 11, 12. In organisation 3, groups 31 and 32
    // are each other's parent, so a walk towards the top never meets a root.
    std::list<CmsGroupInfo> groups{group(1, 10, 0, "研发中心"), group(1, 11, 10, "前端组"), group(1, 12, 11, "移动组"),
                                   group(3, 31, 32, "a"), group(3, 32, 31, "b")};
    std::list<CmsMemberInfoEx> members{member(1, 12, 3003, "王五"), member(1, 10, 3003, "王五"),
                                       member(3, 31, 3003, "王五")};
    // The caches are not reloaded afterwards and still hold the tree from SetUp, so the expected
    // paths can only come from the store.
    ASSERT_TRUE(cmsDB->ReplaceOrgTree(orgs, groups, members));

    std::list<std::string> paths;
    ASSERT_TRUE(sync.GetMemberGroupPaths("1", "3003", paths));
    // Each of the member's rows gives one path, for groups 10 and 12; sorting makes the check
    // independent of the order in which they come.
    paths.sort();
    EXPECT_EQ(paths, (std::list<std::string>{"研发中心", "研发中心/前端组/移动组"}));

    paths.clear();
    ASSERT_TRUE(sync.GetMemberGroupPaths("3", "3003", paths)) << "a parent loop ends";
    ASSERT_EQ(paths.size(), 1u);
    // The walk starts at group 31 ("a"), puts its parent 32 ("b") in front, and ends there instead
    // of going round to 31 again.
    EXPECT_EQ(paths.front(), "b/a");
    paths.clear();
    // A member without rows in the organisation is no failure: the call succeeds with an empty
    // list.
    EXPECT_TRUE(sync.GetMemberGroupPaths("1", "4242", paths));
    EXPECT_TRUE(paths.empty());
}

// The windows draw the friend rows at sign-in while the members are still
// being read: the list answers at once, each friend under his roster item's
// name, and once the members are in the friend the organisation names
// otherwise is told, to be named again everywhere he was drawn.
TEST_F(OrgSyncTest, FriendsListedWhileTheMembersAreReadAreNamedOnceTheyAreIn)
{
    // Friend 200 has a member row named "f200", which differs from his roster name; friend 300 has
    // no member row, so his roster name is the only one he can get.
    std::list<RosterInfo> roster{rosterItem("200", "both", "roster-200"), rosterItem("300", "both", "c300")};
    ASSERT_TRUE(rstDB->ReplaceRoster(roster));
    std::vector<std::pair<std::string, bool>> told;
    sync.OnNamed([&](const std::string& uid, bool wasListed) { told.emplace_back(uid, wasListed); });
    // Keyed by uid, so that the comparisons do not depend on the order of the friend list.
    auto friendNames = [&] {
        std::list<RosterInfo> friends;
        world.caches.GetFriendList(friends);
        std::map<std::string, std::string> names;
        for (const RosterInfo& item : friends)
            names[item.uid] = item.displayname;
        return names;
    };
    // Recreates a sign-in caught halfway: caches emptied, the member load announced, and
    // everything but the members read.
    world.caches.ClearCaches();
    world.caches.BeginMemberLoad();
    world.caches.LoadCachesButMembers();

    // On this thread: a list that waited for the members would never come.
    EXPECT_EQ(friendNames(), (std::map<std::string, std::string>{{"200", "roster-200"}, {"300", "c300"}}));
    EXPECT_TRUE(told.empty());

    world.caches.LoadMemberList();
    // Runs after the members are in, because only then can names be compared. 200 changes from
    // "roster-200" to "f200" and is reported; 300 keeps "c300" and is not.
    sync.TellFriendsNamed();
    EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{{"200", false}}));
    EXPECT_EQ(friendNames(), (std::map<std::string, std::string>{{"200", "f200"}, {"300", "c300"}}));
}

}  // namespace
