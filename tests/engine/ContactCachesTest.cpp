/*
 * Tests of the contact caches, run against real stores, folders and files rather than mocks. The
 * fixture writes one small set of organisations, roster items and asks to the databases and loads
 * the caches from them; a test then changes the caches or the stores and reads the result back
 * through the public queries. Most expectations are exact lists, so the order of entries is
 * checked along with their presence. The later tests compare the indexed queries with a plain walk
 * of the copied lists, and use threads to show what a sign-out or a sign-in load in progress may
 * and may not hold up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ContactsTestSupport.h"
#include "records/RoomUserOf.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"
#include "store/RegCmsInfo.h"
#include "support/HeldAnswer.h"

using namespace contactstest;

namespace {

// Keeps the freeing thread in its freeing until the test lets it go.
class HoldsTheFreeingThread {
public:
    explicit HoldsTheFreeingThread(lumo::testing::HeldAnswer& held) : held(&held) {}
    // Taking the pointer out of the source leaves one owner that will hold. Without it the emptied
    // temporary, destroyed on the test's own thread, would call hold() there and block the very
    // thread that has to release it.
    HoldsTheFreeingThread(HoldsTheFreeingThread&& other) noexcept : held(std::exchange(other.held, nullptr)) {}
    HoldsTheFreeingThread(const HoldsTheFreeingThread&) = delete;
    HoldsTheFreeingThread& operator=(const HoldsTheFreeingThread&) = delete;
    HoldsTheFreeingThread& operator=(HoldsTheFreeingThread&&) = delete;
    ~HoldsTheFreeingThread()
    {
        // Null after a move, so the moved-from copies are destroyed without waiting.
        if (held)
            held->hold();
    }

private:
    lumo::testing::HeldAnswer* held;
};

// Keeps order and duplicates, so a comparison with a literal vector checks the order of a query
// and that no uid came twice.
std::vector<unsigned> uidsOf(const std::list<CmsMemberInfoEx>& list)
{
    std::vector<unsigned> out;
    for (const CmsMemberInfoEx& m : list)
        out.push_back(m.uid);
    return out;
}

// One organisation, stored and loaded: top group 10 with children 11 (whose
// child is 12) and 13. Member 102 sits in 12 and 13; 104 is invited to 11.
class ContactCachesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on a world
        // whose stores did not open or fill.
        ASSERT_TRUE(world.opened);
        std::list<CmsOrgInfo> orgs{org(1, 10, "a-org", 3), org(2, 20, "b-org", 1)};
        std::list<CmsGroupInfo> groups{group(1, 10, 0, "top"), group(1, 11, 10, "g11"), group(1, 12, 11, "g12"),
                                       group(1, 13, 10, "g13"), group(2, 20, 0, "other")};
        // Seven entries but six uids, as 102 has two memberships. Queries that list entries count
        // it twice, queries that list people count it once. The trailing 1 on 104 is the invited
        // mark; the other entries leave it out.
        std::list<CmsMemberInfoEx> members{member(1, 10, 100, "a100"), member(1, 11, 101, "b101"),
                                           member(1, 12, 102, "c102"), member(1, 13, 102, "c102"),
                                           member(1, 13, 103, "d103"), member(1, 11, 104, "e104", 1),
                                           member(2, 20, 200, "f200")};
        ASSERT_TRUE(cmsDB->ReplaceOrgTree(orgs, groups, members));
        RegCmsInfo row;
        row.mobile = "13800000000";
        row.uid = 1001;
        cmsDB->DeleteRegCmsInfo(0, "");
        ASSERT_TRUE(cmsDB->InsertRegCmsInfo(row));
        // Goes to the row just inserted, under the same mobile. The sex and email in this text are
        // what the first test expects to find in the own info after the load.
        ASSERT_TRUE(cmsDB->UpdateCmsUserInfo("13800000000", "{\"uid\":1001,\"sex\":2,\"email\":\"z@x\"}"));

        // One item for each direction of subscription, so that the friend queries have two items
        // to leave out beside the one to keep.
        std::list<RosterInfo> roster{rosterItem("2002", "both", "ann"), rosterItem("2003", "from", "bob"),
                                     rosterItem("2004", "to", "cat")};
        ASSERT_TRUE(rstDB->ReplaceRoster(roster));
        SubAskData ask;
        ask.fromuid = "2009";
        ask.fromjid = "2009@lumo.im";
        std::list<SubAskData> all;
        bool existed = false;
        ASSERT_TRUE(rstDB->SaveSubAsk(ask, all, existed));
        // Comes last because the load reads what the stores hold at that moment; rows written
        // afterwards need another load to be seen.
        world.caches.LoadCaches();
    }

    // Gtest builds a new fixture object for each test, so the changes a test makes to these caches
    // do not reach the next one through this member.
    ContactsWorld world;
};

TEST_F(ContactCachesTest, SignInLoadFillsEveryCacheAndSignOutEmptiesThem)
{
    std::list<CmsOrgInfo> orgs;
    world.caches.CopyOrgList(orgs);
    EXPECT_EQ(orgs.size(), 2u);
    std::list<CmsMemberInfoEx> members;
    world.caches.GetMemberList(members);
    // One per membership and not per person: 102 counts for group 12 and again for 13, and the
    // invited 104 is included.
    EXPECT_EQ(members.size(), 7u);
    std::list<RosterInfo> friends;
    world.caches.GetFriendItems(friends);
    ASSERT_EQ(friends.size(), 1u) << "only \"both\": a one-way item is no friend";
    EXPECT_EQ(friends.front().uid, "2002");
    std::list<SubAskData> asks;
    world.caches.CopySubAskList(asks);
    EXPECT_EQ(asks.size(), 1u);
    const UserInfo own = world.account.GetOwnInfo();
    EXPECT_EQ(own.uid, "1001");
    EXPECT_EQ(own.sex, "2");
    EXPECT_EQ(own.email, "z@x");
    // The stored profile text has been read into the separate fields above; the text itself is not
    // carried along in the own info.
    EXPECT_TRUE(own.cmsUserInfo.empty());

    world.caches.ClearCaches();
    // The lists still hold the entries copied before the sign-out. They come out empty only if the
    // copying calls replace what they are given instead of appending to it.
    world.caches.CopyOrgList(orgs);
    world.caches.GetMemberList(members);
    std::list<RosterInfo> roster;
    world.caches.CopyRosterList(roster);
    world.caches.CopySubAskList(asks);
    EXPECT_TRUE(orgs.empty() && members.empty() && roster.empty() && asks.empty());
}

TEST_F(ContactCachesTest, OrganisationQueriesWalkTheTree)
{
    std::list<CmsMemberInfoEx> list;
    std::set<int> taken;
    // The walk goes down before it adds a group's own members: 12 gives 102, then 11 gives 101
    // (104 is invited and the last argument 1 leaves him out), then 13 gives 103 since 102 is
    // already taken, and last the top group gives 100.
    EXPECT_TRUE(world.caches.GetGroupMembers(1, 10, list, taken, 1));
    EXPECT_EQ(uidsOf(list), (std::vector<unsigned>{102, 101, 103, 100})) << "deepest groups first, each uid once";

    list.clear();
    // The set is input as well as output: uids put in beforehand are treated as already listed.
    // With 0 as the last argument the invited 104 now appears, right after 101 of the same group.
    taken = {103};
    world.caches.GetGroupMembers(1, 10, list, taken, 0);
    EXPECT_EQ(uidsOf(list), (std::vector<unsigned>{102, 101, 104, 100})) << "a uid already taken stays out";

    list.clear();
    // Of the six entries of organisation 1 the second 102 and the invited 104 drop out, which
    // leaves 100, 101, 102 and 103.
    world.caches.GetOrgMembers(1, list, 1);
    EXPECT_EQ(list.size(), 4u) << "102 once, 104 invited";

    OrgContent content;
    // One level only: the direct child group 12 is listed, but its member 102 is not among the
    // members of 11.
    EXPECT_TRUE(world.caches.GetOrgContent(1, 11, content, 0));
    ASSERT_EQ(content.groups.size(), 1u);
    EXPECT_EQ(content.groups.front().grpid, 12u);
    EXPECT_EQ(uidsOf(content.members), (std::vector<unsigned>{101, 104}));
    OrgContent empty;
    // An unknown group is answered with success and empty lists, so a caller can't tell it from a
    // group that has nothing in it.
    EXPECT_TRUE(world.caches.GetOrgContent(1, 12 + 1000, empty, 0));
    EXPECT_TRUE(empty.groups.empty() && empty.members.empty());

    CmsMemberInfoEx out;
    out.name = "untouched";
    // The result is true although nothing was written to the output. A caller who must know
    // whether he got a member has to look at the output, not only at the result.
    EXPECT_TRUE(world.caches.GetMemberInfo(1, 104, out));
    EXPECT_EQ(out.name, "untouched") << "an invited member is not handed out";
    CmsGroupInfo g;
    EXPECT_FALSE(world.caches.FindGroup(1, 99, g));
    EXPECT_TRUE(world.caches.FindGroup(1, 13, g));
    CmsOrgInfo o;
    EXPECT_FALSE(world.caches.GetOrgInfo(9, o));
    EXPECT_TRUE(world.caches.GetOrgInfo(2, o));
    EXPECT_EQ(o.name, "b-org");
}

// The synchronisation merges copies and sets the caches once; the merges
// that change the caches in place leave the same lists.
TEST_F(ContactCachesTest, TheMergesLeaveTheListsTheMergedCopiesShow)
{
    const std::list<CmsOrgInfo> fresh{org(1, 10, "a-new", 4)};
    const std::list<CmsGroupInfo> freshGroups{group(1, 10, 0, "top")};
    const std::list<CmsMemberInfoEx> freshMembers{member(1, 10, 105, "g105")};
    std::list<CmsOrgInfo> copiedOrgs = fresh;
    std::list<CmsGroupInfo> copiedGroups = freshGroups;
    std::list<CmsMemberInfoEx> copiedMembers = freshMembers;
    // The three lists are input and output: they go in with the fresh entries of organisation 1
    // and come back with the cached entries of the other organisations put before them. It has to
    // run before the in-place merges below, which change the cache it merges with.
    world.caches.MergedLists(copiedOrgs, copiedGroups, copiedMembers);
    std::list<CmsOrgInfo> cachedOrgs;
    world.caches.CopyOrgList(cachedOrgs);
    ASSERT_EQ(cachedOrgs.size(), 2u);
    EXPECT_EQ(cachedOrgs.front().name, "a-org") << "the copies leave the caches as they were";

    std::list<CmsOrgInfo> orgs = fresh;
    world.caches.MergeOrgList(orgs);
    std::list<CmsGroupInfo> groups = freshGroups;
    // The organisations in the first argument decide whose cached entries are replaced. Groups 10
    // to 13 of organisation 1 all go and the single fresh group 10 takes their place, while group
    // 20 of organisation 2 stays.
    world.caches.MergeGroupList(fresh, groups);
    std::list<CmsMemberInfoEx> members = freshMembers;
    world.caches.MergeMemberList(fresh, members);
    std::vector<std::string> orgNames, copiedOrgNames;
    for (const CmsOrgInfo& o : orgs)
        orgNames.push_back(o.name);
    for (const CmsOrgInfo& o : copiedOrgs)
        copiedOrgNames.push_back(o.name);
    // Entries that are kept come first and the fresh ones are appended, so the renewed
    // organisation moves from the front to the back. The same holds for the groups (20, 10) and
    // the members (200, 105) below.
    EXPECT_EQ(orgNames, (std::vector<std::string>{"b-org", "a-new"}));
    EXPECT_EQ(orgNames, copiedOrgNames);
    std::vector<unsigned> groupIds, copiedGroupIds;
    for (const CmsGroupInfo& g : groups)
        groupIds.push_back(g.grpid);
    for (const CmsGroupInfo& g : copiedGroups)
        copiedGroupIds.push_back(g.grpid);
    EXPECT_EQ(groupIds, (std::vector<unsigned>{20, 10}));
    EXPECT_EQ(groupIds, copiedGroupIds);
    EXPECT_EQ(uidsOf(members), (std::vector<unsigned>{200, 105}));
    EXPECT_EQ(uidsOf(members), uidsOf(copiedMembers));
    world.caches.CopyOrgList(cachedOrgs);
    EXPECT_EQ(cachedOrgs.size(), 2u);
    EXPECT_EQ(cachedOrgs.back().name, "a-new") << "the in-place merge changed the cache";
}

TEST_F(ContactCachesTest, AvatarRulesOfTheThreeQueries)
{
    const std::string dir = world.folders.GetAppearDir();
    ASSERT_TRUE(world.folders.CreateAppearDir());
    const std::string own = writeFile(dir + "own.png");
    const std::string mapped = writeFile(dir + "map.png");
    const std::string gone = dir + "gone.png";
    // 1: in the map, no own path. 2: in the map, own path gone. 3: not in
    // the map, own path gone. 4: not in the map, own path present.
    // 5: invited, in the map.
    std::list<CmsMemberInfoEx> members{member(7, 70, 1, "a"), member(7, 70, 2, "b"), member(7, 70, 3, "c"),
                                       member(7, 70, 4, "d"), member(7, 70, 5, "e", 1)};
    // The iterator starts at uid 1 and is advanced before each assignment, so uid 1 is left
    // without a path, 2 and 3 get the missing file, and 4 and 5 the present one.
    auto it = members.begin();
    (++it)->photourllocalstore = gone;
    (++it)->photourllocalstore = gone;
    (++it)->photourllocalstore = own;
    (++it)->photourllocalstore = own;
    world.caches.SetMemberList(members);
    std::map<int, UidAppearInfo> map;
    for (int uid : {1, 2, 5}) {
        map[uid].uid = uid;
        map[uid].photourllocalstore = mapped;
    }
    // Uid 5 now has a present file of his own and another in the map, yet all three queries must
    // give him an empty path: being invited outweighs both.
    world.caches.SetUidAppearMap(map);

    OrgContent a;
    world.caches.GetOrgContent(7, 70, a, 0);
    std::list<CmsMemberInfoEx> b;
    std::set<int> taken;
    world.caches.GetGroupMembers(7, 70, b, taken, 0);
    std::list<CmsMemberInfoEx> c;
    world.caches.GetOrgMembers(7, c, 0);

    // Rule A takes the map's file when there is no own path, and gives nothing when the own file
    // is gone, even if the map has one (uid 2). Rule B gives a uid found in the map an empty path
    // here, and otherwise the own path without looking for the file. Rule C prefers the map's
    // file, even over an own path, and otherwise also passes on the own path unchecked.
    const std::map<unsigned, std::vector<std::string>> expected{
        // rule A, rule B, rule C
        {1, {mapped, "", mapped}}, {2, {"", "", mapped}}, {3, {"", gone, gone}},
        {4, {own, own, own}},      {5, {"", "", ""}},
    };
    auto pathOf = [](const std::list<CmsMemberInfoEx>& list, unsigned uid) {
        for (const CmsMemberInfoEx& m : list)
            if (m.uid == uid)
                return m.photourllocalstore;
        // Differs from an empty path on purpose: a member missing from the list would otherwise
        // pass in the rows that expect no picture.
        return std::string("absent");
    };
    for (const auto& row : expected) {
        EXPECT_EQ(pathOf(a.members, row.first), row.second[0]) << "A " << row.first;
        EXPECT_EQ(pathOf(b, row.first), row.second[1]) << "B " << row.first;
        EXPECT_EQ(pathOf(c, row.first), row.second[2]) << "C " << row.first;
    }
}

TEST_F(ContactCachesTest, FriendListTakesPicturesAndSignaturesFromTheAvatarMap)
{
    ASSERT_TRUE(world.folders.CreateAppearDir());
    const std::string kept = writeFile(world.folders.GetAppearDir() + "ann.png");
    std::list<RosterInfo> roster{rosterItem("2002", "both", "ann"), rosterItem("2004", "both", "cat"),
                                 rosterItem("2005", "both", "dan")};
    // Stays out of the map below, to show that a path coming from the roster entry itself is
    // handed on without a check that the file exists.
    roster.back().photourllocalstore = "/no/such/file.png";
    world.caches.SetRosterList(roster);
    std::map<int, UidAppearInfo> map;
    map[2002].photourllocalstore = kept;
    // The escaped apostrophe has to come back decoded, and it comes back in the remark, which is
    // where the friend list puts the map's signature.
    map[2002].signature = "it&apos;s me";
    map[2004].photourllocalstore = "/deleted.png";
    world.caches.SetUidAppearMap(map);

    // A leftover entry going in. The count of three below shows that the call replaces the list it
    // is given.
    std::list<RosterInfo> friends{rosterItem("9", "both", "stale")};
    world.caches.GetFriendList(friends);
    ASSERT_EQ(friends.size(), 3u);
    auto it = friends.begin();
    EXPECT_EQ(it->photourllocalstore, kept);
    EXPECT_EQ(it->remark, "it's me");
    EXPECT_EQ((++it)->photourllocalstore, "") << "the picture file was deleted";
    EXPECT_EQ((++it)->photourllocalstore, "/no/such/file.png") << "not in the map: kept";
}

// A conversation is listed at sign-in with the picture its peer has now, as
// the friend list shows it (the avatar map's, else his roster entry's), not
// the one stored with its last text, which may be an old or deleted file.
TEST_F(ContactCachesTest, ConversationsAreListedWithThePicturesTheirPeersHaveNow)
{
    ASSERT_TRUE(world.folders.CreateAppearDir());
    const std::string dir = world.folders.GetAppearDir();
    const std::string mapped = writeFile(dir + "ann-new.png");
    const std::string rostered = writeFile(dir + "bob-new.png");
    const std::string old = writeFile(dir + "old.png");
    const std::string gone = dir + "gone.png";

    RosterInfo bob = rosterItem("2003", "both", "bob");
    bob.photourllocalstore = rostered;
    RosterInfo cat = rosterItem("2004", "both", "cat");
    cat.photourllocalstore = gone;
    std::list<RosterInfo> roster{rosterItem("2002", "both", "ann"), bob, cat};
    ASSERT_TRUE(rstDB->ReplaceRoster(roster));
    UidAppearInfo ann;
    ann.uid = 2002;
    ann.photourllocalstore = mapped;
    // Written to the store and not to the cached map, so the picture reaches the conversation only
    // through the load further down.
    ASSERT_TRUE(uhaDB->InsertUidAppear(&ann));

    // The cases go down the order of choice: the avatar map, then the roster entry, then what the
    // room has stored. A roster file that is missing on disk falls through to the stored path, and
    // the stored path itself is listed even when its file is gone.
    const struct {
        const char* uid;
        std::string stored;
        std::string listed;
    } cases[] = {
        {"2002", gone, mapped},   // the avatar map's new file
        {"2003", old, rostered},  // the roster entry's
        {"2004", old, old},       // his roster file is gone: the stored one stays
        {"3005", gone, gone},     // nobody has one: as stored
    };
    for (const auto& c : cases) {
        RoomInfo room;
        room.roomid = c.uid;
        room.roomtype = ROOMTYPE_SINGLE;
        room.roomname = c.uid;
        room.roomheadappear = c.stored;
        ASSERT_TRUE(imDB->InsertRoom(room));
    }
    // A second load is needed: the one in SetUp ran before these roster, avatar and room rows
    // existed.
    world.caches.LoadCaches();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        RoomInfo listed;
        ASSERT_TRUE(world.sessions.GetRoom(c.uid, listed));
        EXPECT_EQ(listed.roomheadappear, c.listed);
    }
}

TEST_F(ContactCachesTest, SessionSummariesNameTheKindOfTheLastMessage)
{
    // Several message types share one label: picture, voice, card or file. Types without a label,
    // among them 0 and the negative one, keep the message's own text as the summary.
    const struct {
        int type;
        const char* summary;
    } rows[] = {{2, "[图片]"},  {15, "[图片]"}, {16, "[声音]"}, {3, "[声音]"}, {9, "[名片]"}, {7, "[名片]"},
                {18, "[名片]"}, {44, "[文件]"}, {34, "[文件]"}, {0, "hello"},  {11, "hello"}, {-1, "hello"}};
    std::list<RoomInfo> rooms;
    int n = 0;
    for (const auto& row : rows) {
        RoomInfo room;
        // The id carries the index of the row, which the check reads back after the four letters
        // of "room". That way the test does not depend on the order in which the sessions are
        // listed.
        room.roomid = "room" + std::to_string(n++);
        room.lastmsg.msgtype = row.type;
        room.lastmsg.msgdata = "hello";
        rooms.push_back(room);
    }
    world.sessions.Assign(rooms);
    // Starts with one blank room, so the size check also shows that the old content is dropped.
    std::list<RoomInfo> out{RoomInfo()};
    EXPECT_TRUE(world.caches.GetSessionList(out));
    ASSERT_EQ(out.size(), rooms.size());
    for (const RoomInfo& room : out) {
        const int index = std::stoi(room.roomid.substr(4));
        EXPECT_EQ(room.lastmsg.msgdata, rows[index].summary) << rows[index].type;
    }
}

TEST_F(ContactCachesTest, PinsAreLocalAndTheLatestComesFirst)
{
    std::list<CmsOrgInfo> orgs;
    world.caches.CopyOrgList(orgs);
    ASSERT_EQ(orgs.front().orgid, 1u);
    EXPECT_TRUE(world.caches.SetOrgTop(2, 1));
    world.caches.CopyOrgList(orgs);
    EXPECT_EQ(orgs.front().orgid, 2u);
    EXPECT_EQ(orgs.front().ntop, 1);
    // Organisation 2 is still pinned at this point, so the first place goes by the time of pinning
    // and not merely by being pinned.
    EXPECT_TRUE(world.caches.SetOrgTop(1, 1));
    world.caches.CopyOrgList(orgs);
    EXPECT_EQ(orgs.front().orgid, 1u) << "pinned last, shown first";
    // Taking the pin off 1 brings 2 back to the front, since its own pin was never removed.
    EXPECT_TRUE(world.caches.SetOrgTop(1, 0));
    world.caches.CopyOrgList(orgs);
    EXPECT_EQ(orgs.front().orgid, 2u);

    EXPECT_TRUE(world.caches.SetFriendStar("2002@lumo.im", 1));
    RosterInfo stored;
    // Read from the store first and from the cache after that: a star that reached only one of
    // them would be lost at the next load or not be shown until then.
    rstDB->SelectRosterByUid(2002, stored);
    EXPECT_EQ(stored.startag, 1);
    RosterInfo cached;
    ASSERT_TRUE(world.caches.FindRosterItemByJid("2002@lumo.im", cached));
    EXPECT_EQ(cached.startag, 1);
}

TEST_F(ContactCachesTest, ANewRosterPictureReplacesTheOldFile)
{
    ASSERT_TRUE(world.folders.CreateAppearDir());
    const std::string first = writeFile(world.folders.GetAppearDir() + "first.png");
    const std::string second = writeFile(world.folders.GetAppearDir() + "second.png");
    RosterInfo item = rosterItem("2002", "both", "ann");
    item.photourllocalstore = first;
    item.photostatus = 2;
    world.caches.SetRosterList({item});

    // The same path again: the status goes from 2 to 0, but the file must stay, because the old
    // picture and the new one are the same file. Deleting the old one without comparing the paths
    // would remove the picture just set.
    world.caches.UpdateRosterAvatar("2002@lumo.im", first);
    RosterInfo cached;
    world.caches.FindRosterItemByJid("2002@lumo.im", cached);
    EXPECT_EQ(cached.photostatus, 0);
    EXPECT_TRUE(fileExists(first)) << "the same path keeps its file";

    // With a different path the old file has no more use for this item and is deleted from the
    // disk.
    world.caches.UpdateRosterAvatar("2002@lumo.im", second);
    world.caches.FindRosterItemByJid("2002@lumo.im", cached);
    EXPECT_EQ(cached.photourllocalstore, second);
    EXPECT_FALSE(fileExists(first));
}

// The group, uid and parent indexes against a walk of the whole cache, which
// is what the queries answered before the indexes: every (orgid, grpid) and
// uid, after each kind of change of the lists.
class IndexedQueriesTest : public ContactCachesTest {
protected:
    // Three organisations; uids repeat across groups and organisations with
    // different real names, so the first in cache order is told apart; every
    // ninth entry is an invitation.
    static std::list<CmsMemberInfoEx> members(unsigned orgid, int count, const std::string& tag)
    {
        std::list<CmsMemberInfoEx> list;
        // As 7 and 40 have no common factor, the uids repeat only after 40 entries: 1 and 41 both
        // give 5007, but fall into groups 1 and 6 of the organisation. The mobile carries the
        // index too, so a query that returns the later entry in place of the first is noticed.
        for (int i = 0; i < count; ++i) {
            CmsMemberInfoEx m = member(orgid, orgid * 100 + static_cast<unsigned>(i % 7), 5000 + (i * 7) % 40,
                                       tag + std::to_string(i), i % 9 == 4 ? 1 : 0);
            m.mobile = tag + "-m" + std::to_string(i);
            list.push_back(m);
        }
        return list;
    }
    static std::list<CmsGroupInfo> groups(unsigned orgid, const std::string& tag)
    {
        std::list<CmsGroupInfo> list;
        // A small binary tree: group 0 is the top, 1 and 2 are its children, 3 and 4 hang under 1,
        // 5 and 6 under 2. The groups of one call share the tag as their name, so old and fresh
        // groups with the same ids can be told apart after a merge.
        for (unsigned g = 0; g < 7; ++g)
            list.push_back(group(orgid, orgid * 100 + g, g == 0 ? 0 : orgid * 100 + (g - 1) / 2, tag));
        return list;
    }

    void expectSameAsWalk()
    {
        std::list<CmsGroupInfo> allGroups;
        world.caches.CopyGroupList(allGroups);
        std::list<CmsMemberInfoEx> allMembers;
        world.caches.GetMemberList(allMembers);
        // These seeds are asked whatever the caches hold. Some of them exist at one stage and not
        // at another, such as group 10 and uid 100, which go when the fixture's lists are
        // replaced; an index that kept a stale entry would still answer for them. After the lists
        // are cleared they are all that is left to ask.
        std::set<std::pair<unsigned, unsigned>> keys{{99, 99}, {1, 10}, {3, 300}};
        std::set<unsigned> uids{424242, 100};
        for (const CmsGroupInfo& g : allGroups) {
            keys.emplace(g.orgid, g.grpid);
            // Parents are asked as well, which includes the parent id 0 of the top groups: asked
            // for group 0, the query must return the top group of the organisation.
            keys.emplace(g.orgid, g.pgrpid);
        }
        for (const CmsMemberInfoEx& m : allMembers) {
            keys.emplace(m.orgid, m.grpid);
            uids.insert(m.uid);
        }
        for (const auto& key : keys) {
            for (int skip : {0, 1}) {
                // The wanted lists are gathered in cache order and compared as vectors, so the
                // parent and group indexes must keep that order too, not just the same set of
                // entries.
                std::vector<std::string> wantGroups;
                for (const CmsGroupInfo& g : allGroups) {
                    if (g.orgid == key.first && g.pgrpid == key.second)
                        wantGroups.push_back(std::to_string(g.grpid) + g.name);
                }
                std::vector<std::string> wantMembers;
                for (const CmsMemberInfoEx& m : allMembers) {
                    if (m.orgid == key.first && m.grpid == key.second && !(skip == 1 && m.invitedtag == 1))
                        wantMembers.push_back(std::to_string(m.uid) + m.udata_realname + m.mobile);
                }
                OrgContent content;
                ASSERT_TRUE(world.caches.GetOrgContent(static_cast<int>(key.first), static_cast<int>(key.second),
                                                       content, skip));
                std::vector<std::string> gotGroups;
                for (const CmsGroupInfo& g : content.groups)
                    gotGroups.push_back(std::to_string(g.grpid) + g.name);
                std::vector<std::string> gotMembers;
                for (const CmsMemberInfoEx& m : content.members)
                    gotMembers.push_back(std::to_string(m.uid) + m.udata_realname + m.mobile);
                EXPECT_EQ(gotGroups, wantGroups) << key.first << "/" << key.second;
                EXPECT_EQ(gotMembers, wantMembers) << key.first << "/" << key.second << " skip " << skip;
            }
        }
        for (unsigned uid : uids) {
            // Invited entries count here: in the replaced lists uid 5028 first occurs at entry 4
            // of organisation 1, which is an invitation, and that is the entry the contact must
            // come from.
            const CmsMemberInfoEx* first = nullptr;
            for (const CmsMemberInfoEx& m : allMembers) {
                if (m.uid == uid) {
                    first = &m;
                    break;
                }
            }
            RoomUserInfo got;
            EXPECT_EQ(world.details.FindMemberContact(std::to_string(uid), got), first != nullptr) << uid;
            if (first) {
                EXPECT_EQ(got.name, MemberShownName(*first)) << uid;
                EXPECT_EQ(got.mobile, first->mobile) << uid;
                EXPECT_EQ(got.uid, std::to_string(uid));
            }
        }
    }
};

TEST_F(IndexedQueriesTest, AnswerAsAWalkOfTheWholeCacheThroughEveryChange)
{
    {
        SCOPED_TRACE("loaded from the store");
        expectSameAsWalk();
    }
    // The splices keep the organisations in the order 1, 2, 3, so a uid that occurs in all of them
    // is found in organisation 1 at first.
    std::list<CmsMemberInfoEx> all = members(1, 60, "a");
    all.splice(all.end(), members(2, 50, "b"));
    all.splice(all.end(), members(3, 30, "c"));
    std::list<CmsGroupInfo> allGroups = groups(1, "ga");
    allGroups.splice(allGroups.end(), groups(2, "gb"));
    allGroups.splice(allGroups.end(), groups(3, "gc"));
    world.caches.SetMemberList(all);
    world.caches.SetGroupList(allGroups);
    {
        SCOPED_TRACE("replaced");
        expectSameAsWalk();
    }
    // A merge takes out the organisation's entries and appends the new ones:
    // organisation 1's members now come after the others.
    std::list<CmsMemberInfoEx> fresh = members(1, 45, "A");
    // This changes which entry is the first one of a uid: 5007 was found as "a-m1" before and must
    // now be found in organisation 2 as "b-m1".
    world.caches.MergeMemberList({org(1, 100, "a-org")}, fresh);
    std::list<CmsGroupInfo> freshGroups = groups(1, "GA");
    world.caches.MergeGroupList({org(1, 100, "a-org")}, freshGroups);
    {
        SCOPED_TRACE("merged");
        expectSameAsWalk();
    }
    // The first entry moves again: 5007 is now found in organisation 3. That one has only 30
    // members and none with uid 5010, so for 5010 the answer has to come from organisation 1
    // behind it.
    world.caches.RemoveCachedOrgMembers(2);
    world.caches.RemoveCachedOrgGroups(2);
    {
        SCOPED_TRACE("removed");
        expectSameAsWalk();
    }
    UserInfoMask flags;
    flags.realname = 1;
    UserInfo own;
    own.displayName = "renamed";
    // Changes the records where they stand. Uid 5007 has three entries by now, one in organisation
    // 3 and two in organisation 1, and the indexes must lead to the renamed records, not to the
    // earlier ones.
    world.caches.ApplyOwnProfileToMembers(5007, flags, own);
    std::list<CmsMemberInfoEx> renamed;
    world.caches.GetMemberList(renamed);
    for (const CmsMemberInfoEx& m : renamed) {
        if (m.uid == 5007) {
            EXPECT_EQ(m.udata_realname, "renamed") << m.orgid << "/" << m.grpid;
        }
    }
    {
        SCOPED_TRACE("renamed in place");
        expectSameAsWalk();
    }
    world.caches.ClearMemberList();
    world.caches.ClearGroupList();
    {
        SCOPED_TRACE("cleared");
        expectSameAsWalk();
    }
    RoomUserInfo none;
    EXPECT_FALSE(world.details.FindMemberContact("5007", none));
}

// Queries that join the topics (roster, members, avatar map) answer as one
// cache did: the organisation's name before a roster item's, the avatar
// map's file only when it is there, the first member of a uid in cache order.
TEST_F(ContactCachesTest, QueriesAcrossTopicsJoinRosterMembersAndAvatarMap)
{
    ASSERT_TRUE(world.folders.CreateAppearDir());
    const std::string kept = writeFile(world.folders.GetAppearDir() + "kept.png");
    std::map<int, UidAppearInfo> map;
    // Entries of the map count by their key. Uid 101 gets a path to a missing file together with a
    // signature, to show that the loss of the one does not take the other away.
    map[2002].photourllocalstore = kept;
    map[101].photourllocalstore = "/deleted.png";
    map[101].signature = "it&apos;s b";
    map[3001].photourllocalstore = kept;
    world.caches.SetUidAppearMap(map);
    // Uid 103 is in two organisations under different names, and 1001 has a name in the
    // organisation that differs from the own display name set below. Both rows of the table depend
    // on which of the names wins.
    std::list<CmsMemberInfoEx> members{member(1, 10, 100, "a100"),        member(1, 11, 101, ""),
                                       member(1, 13, 103, "d103"),        member(2, 20, 103, "other103"),
                                       member(1, 10, 2002, "member-ann"), member(1, 10, 1001, "org-self")};
    members.front().udata_realname = "real100";
    members.front().name.clear();
    std::next(members.begin())->udata_realname = "real101";
    world.caches.SetMemberList(members);
    UserInfo own;
    own.displayName = "self-name";
    world.account.SetOwnInfo(own);

    // In the picture column "kept" is only a mark for the file written above, whose path is known
    // at run time; an empty text means no picture at all.
    const struct {
        const char* uid;
        const char* storedName;
        const char* name;
        const char* picture;
        const char* signature;
    } rows[] = {
        {"2002", "stored", "member-ann", "kept", ""},  // a friend the organisation lists: its name
        {"2003", "stored", "bob", "", ""},             // roster item, no friend, no member: the item's name
        {"100", "stored", "real100", "", ""},          // member without an organisation name
        {"101", "stored", "real101", "", "it's b"},    // picture gone, signature from the map
        {"103", "stored", "d103", "", ""},             // first member of the uid
        {"3001", "stored", "stored", "kept", ""},      // unknown but pictured
        {"1001", "stored", "self-name", "", ""},       // the user: his own name, as his lines give it
    };
    for (const auto& row : rows) {
        RoomUserInfo user;
        user.roomid = "room-x";
        user.uid = row.uid;
        user.jid = std::string(row.uid) + "@lumo.im";
        user.name = row.storedName;
        // None of the rows may show this path: a member's picture comes from the current caches,
        // or stays empty, and not from what the room has stored.
        user.photourllocalstore = "/stale.png";
        ASSERT_TRUE(imDB->InsertRoomUser(user));
    }
    std::list<RoomUserInfo> users;
    ASSERT_TRUE(world.caches.GetRoomMembers("room-x", users));
    ASSERT_EQ(users.size(), std::size(rows));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uid);
        auto it = std::find_if(users.begin(), users.end(), [&](const RoomUserInfo& u) { return u.uid == row.uid; });
        ASSERT_NE(it, users.end());
        EXPECT_EQ(it->name, row.name);
        EXPECT_EQ(it->photourllocalstore, std::string(row.picture) == "kept" ? kept : std::string());
        EXPECT_EQ(it->signature, row.signature);
    }

    // A new item without a picture takes the map's, when its file is there;
    // a replaced item stays as given.
    world.caches.AddOrReplaceRosterItem(rosterItem("3001", "both", "new"));
    world.caches.AddOrReplaceRosterItem(rosterItem("101", "both", "gone"));
    // The roster already has 2002 from the fixture, so this call replaces an item, while the two
    // before it add new ones. The map does have a present file for 2002, but it is not filled in
    // here.
    world.caches.AddOrReplaceRosterItem(rosterItem("2002", "both", "ann2"));
    RosterInfo item;
    ASSERT_TRUE(world.caches.FindRosterItem("3001", item));
    EXPECT_EQ(item.photourllocalstore, kept);
    ASSERT_TRUE(world.caches.FindRosterItem("101", item));
    EXPECT_EQ(item.photourllocalstore, "");
    ASSERT_TRUE(world.caches.FindRosterItem("2002", item));
    EXPECT_EQ(item.displayname, "ann2");
    EXPECT_EQ(item.photourllocalstore, "");
    EXPECT_EQ(world.details.GetFriendState("2002"), 1);
    world.caches.SetRosterStar("2002@lumo.im", 1);
    // The states seen here are 0 for no friend, 1 for a friend and 2 for a friend with a star.
    EXPECT_EQ(world.details.GetFriendState("2002"), 2);
    EXPECT_EQ(world.details.GetFriendState("2003"), 0) << "sub from: no friend";
    EXPECT_EQ(world.details.GetFriendState("777"), 0);

    // Mobiles from the first member of each uid; the others go to the
    // directory in roster order.
    const std::list<std::string> missing = world.caches.FillRosterMobilesFromMembers();
    EXPECT_EQ(missing, (std::list<std::string>{"2003", "2004", "3001"}));
    ASSERT_TRUE(world.caches.FindRosterItem("101", item));
    EXPECT_EQ(item.mobile, "139101");
    ASSERT_TRUE(world.caches.FindRosterItem("2002", item));
    EXPECT_EQ(item.mobile, "1392002");
}

}  // namespace

// A sign-out empties every cache at once and leaves the freeing of the old
// account's records to the freeing thread: held up there, it holds nobody.
TEST_F(ContactCachesTest, SignOutEmptiesTheCachesWithoutWaitingForTheOldRecordsToBeFreed)
{
    SharedMemberInfo kept;  // as a window's tree keeps one
    world.caches.ReadMemberList([&](const std::vector<SharedMemberInfo>& all) { kept = all.front(); });
    ASSERT_TRUE(kept);
    // One share is held here and one on the cache's side. The later checks count down from this
    // number, so it must be known before the sign-out.
    ASSERT_EQ(kept.use_count(), 2);
    lumo::testing::HeldAnswer held;
    // Put in ahead of the sign-out, so the old records queue up behind it. Waiting for the arrival
    // makes sure that the freeing thread is already stuck when the caches are cleared.
    world.caches.Freeing().Free(HoldsTheFreeingThread(held));
    ASSERT_TRUE(held.waitArrived());

    // Must return while the freeing thread is still held. If it waited for the freeing, the test
    // would hang here, since the release comes further down on this same thread.
    world.caches.ClearCaches();
    std::list<CmsOrgInfo> orgs;
    world.caches.CopyOrgList(orgs);
    std::list<CmsMemberInfoEx> members;
    world.caches.GetMemberList(members);
    std::list<RosterInfo> roster;
    world.caches.CopyRosterList(roster);
    std::map<int, UidAppearInfo> appears;
    world.caches.GetUidAppearMap(appears);
    CmsMemberInfoEx member;
    EXPECT_TRUE(orgs.empty() && members.empty() && roster.empty() && appears.empty());
    EXPECT_FALSE(world.caches.FindGroupMember(1, 11, 101, member)) << "the indexes went with the records";
    EXPECT_EQ(kept.use_count(), 2) << "the cache's share waits for the freeing thread";

    held.release();
    // Waits until the queued records are freed; without it the count could be read too early. It
    // also ends the freeing thread's use of the local held object before that goes out of scope.
    world.caches.Freeing().Drain();
    EXPECT_EQ(kept.use_count(), 1) << "a record a window keeps outlives the cache's share";
}

// The sign-in reads the members beside the chat sign-in: whoever asks for
// them meanwhile (the sender of an incoming text, the organisation view, a
// roster comparison renaming members) gets the whole list, never a part or
// an empty one, and an edit made meanwhile lands on the loaded list.
TEST_F(ContactCachesTest, MembersAskedForDuringTheSignInLoadAnswerFromTheWholeList)
{
    world.caches.ClearCaches();
    // From here on the members count as being loaded, so a query waits for them instead of
    // answering from the list that was just emptied.
    world.caches.BeginMemberLoad();
    EXPECT_FALSE(world.caches.MembersLoaded());

    // Counted just before each call, so four means that all threads are running, not that all of
    // them are waiting yet. The expected answers are the same for a thread that asks only after
    // the load.
    std::atomic<int> asking{0};
    OrgContent content;
    std::list<CmsMemberInfoEx> orgMembers;
    std::string sender;
    bool senderFound = false;
    std::vector<std::thread> askers;
    askers.emplace_back([&] {
        ++asking;
        world.caches.GetOrgContent(1, 11, content, 0);
    });
    askers.emplace_back([&] {
        ++asking;
        world.caches.GetOrgMembers(1, orgMembers, 1);
    });
    askers.emplace_back([&] {
        ++asking;
        senderFound = world.caches.ReadFirstMember(103, [&](const CmsMemberInfoEx& m) { sender = m.name; });
    });
    askers.emplace_back([&] {
        // Not only readers have to wait: an edit made on the empty list would find no member 101
        // and be lost once the loaded list came in.
        ++asking;
        world.caches.SetCachedMemberName(1, 101, "renamed");
    });
    while (asking < static_cast<int>(askers.size()))
        std::this_thread::yield();

    world.caches.LoadCachesButMembers();
    // An EXPECT, because returning from the test here would destroy threads that are not joined,
    // and that ends the whole program.
    EXPECT_FALSE(world.caches.MembersLoaded()) << "the other caches are in, the members not yet";
    world.caches.LoadMemberList();
    // The results were written by the threads without a lock; joining is what makes it right to
    // read them below.
    for (std::thread& asker : askers)
        asker.join();

    EXPECT_TRUE(world.caches.MembersLoaded());
    EXPECT_EQ(uidsOf(content.members), (std::vector<unsigned>{101, 104}));
    // Listed in cache order, unlike the deepest-first order of a group walk. Just the uids are
    // compared, since the rename of 101 may come before or after this query. The sender's name can
    // be checked because nobody renames 103.
    EXPECT_EQ(uidsOf(orgMembers), (std::vector<unsigned>{100, 101, 102, 103}));
    EXPECT_TRUE(senderFound);
    EXPECT_EQ(sender, "d103");
    CmsMemberInfoEx renamed;
    ASSERT_TRUE(world.caches.GetMemberInfo(1, 101, renamed));
    EXPECT_EQ(renamed.name, "renamed");
    std::list<CmsOrgInfo> orgs;
    world.caches.CopyOrgList(orgs);
    EXPECT_EQ(orgs.size(), 2u);
}
