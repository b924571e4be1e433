// cms.db: organisation tree replacement, start-up load and the pin choices.
#include "store/CSCmsDB.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "foundation/CppSQLite3.h"
#include "support/TempDir.h"

namespace {

// These Google Test cases replace a whole organisation tree in cms.db, load it back and check
// order, pins and content. ReplaceOrgTree takes three lists and on success refills them with the
// stored tree in display order, so the fixture's orgs, groups and members are input before the
// call and result after it. LoadAll reads the same tree for comparison, and direct SQLite
// connections check the file or put it into unusual states. Further cases stop a replacement at a
// chosen step, read during it from another thread, and compare the load order with SQLite's own
// sorting.
const char* const kMobile = "13800000001";

// The ids and versions follow from orgid, so a check can name them directly: organisation 4 has
// root group 400 and version 1004. The pinyin key doubles as a short label for the organisation in
// the order checks.
CmsOrgInfo org(unsigned orgid, const std::string& name, const std::string& pyq, int hide = 0)
{
    CmsOrgInfo o;
    o.orgid = orgid;
    o.root_grpid = orgid * 100;
    o.creator_uid = 7;
    o.invite_flag = 1;
    o.open_mobile = 1;
    o.version = 1000 + orgid;
    o.json_admin = "[ 7 ]\n";
    o.name = name;
    o.pyq_name = pyq;
    // The first byte of the key; an empty key gives an empty string here, as position 0 is still
    // valid for substr.
    o.pyf_name = pyq.substr(0, 1);
    o.hide = hide;
    return o;
}

// The parent is the organisation's root group as org() numbers it, 100 times orgid. location and
// pyq are what the order of the groups depends on.
CmsGroupInfo group(unsigned orgid, unsigned grpid, int location, const std::string& pyq, int hide = 0)
{
    CmsGroupInfo g;
    g.orgid = orgid;
    g.grpid = grpid;
    g.pgrpid = orgid * 100;
    g.name = "group " + pyq;
    g.location = location;
    g.version = 5;
    g.level = 1;
    g.havechildren = 0;
    g.pyq_name = pyq;
    g.hide = hide;
    return g;
}

// mid is uid plus 1000, so a swap of the two is visible. memblocation, pyq and invitedtag are the
// three sort keys of the member list.
CmsMemberInfoEx member(unsigned orgid, unsigned grpid, unsigned uid, int memblocation, const std::string& pyq,
                       int invitedtag = 0)
{
    CmsMemberInfoEx m;
    m.orgid = orgid;
    m.grpid = grpid;
    m.uid = uid;
    m.mid = uid + 1000;
    m.memblocation = memblocation;
    m.name = "member " + pyq;
    m.pyq_name = pyq;
    m.invitedtag = invitedtag;
    m.open_mobile = 1;
    return m;
}

// Reduces a list of organisations, groups or members to its pinyin keys, so that a single
// comparison checks both which entries are there and their order.
template <typename T>
std::vector<std::string> keys(const std::list<T>& items)
{
    std::vector<std::string> out;
    for (const T& item : items) {
        out.push_back(item.pyq_name);
    }
    return out;
}

using Keys = std::vector<std::string>;

// Each test gets its own fixture object with an opened store. The loaded lists are kept apart from
// those given to ReplaceOrgTree, so the two results can be compared.
class CmsTreeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.Init(kMobile)); }

    // Three shown organisations (one hidden), groups of two organisations,
    // members and an invitation entry.
    void replaceWithSample()
    {
        // The order given here differs from the display order, so an unsorted result would fail.
        // Organisation 3 and group 22 are hidden, and member 504 carries the invitation tag.
        orgs = {org(1, "乙", "yi"), org(2, "甲", "jia"), org(3, "hidden", "hid", 1), org(4, "丙", "bing")};
        groups = {group(1, 11, 1, "g1"), group(1, 12, 3, "g2"), group(2, 21, 3, "g3"), group(2, 22, 2, "g4", 1)};
        members = {member(1, 11, 501, 1, "b"), member(1, 11, 502, 2, "c"), member(1, 12, 503, 2, "a"),
                   member(1, 11, 504, 0, "z", 1)};
        ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
    }

    // Loads into new local lists and copies them to the fixture at the end. It returns void
    // because ASSERT_TRUE needs that; if the load fails, it leaves early and the fixture still
    // holds the results of the previous load.
    void loadAll(int expectedCount = -1)
    {
        std::list<CmsOrgInfo> o;
        std::list<CmsGroupInfo> g;
        std::list<CmsMemberInfoEx> m;
        UserInfo profile;
        // The parameter is only the value that the counter holds before the call. A load that
        // leaves the counter unwritten would hand it back.
        int count = expectedCount;
        ASSERT_TRUE(store.LoadAll(o, g, m, profile, count));
        loadedOrgs = o;
        loadedGroups = g;
        loadedMembers = m;
        loadedProfile = profile;
        invitedCount = count;
    }

    CSCmsDB store;
    std::list<CmsOrgInfo> orgs;
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
    std::list<CmsOrgInfo> loadedOrgs;
    std::list<CmsGroupInfo> loadedGroups;
    std::list<CmsMemberInfoEx> loadedMembers;
    UserInfo loadedProfile;
    int invitedCount = 0;
};

// Checks the lists returned by the replacement, then a separate load, and last the rows
// themselves.
TEST_F(CmsTreeTest, ReplacementReturnsTheStoredTreeInDisplayOrder)
{
    replaceWithSample();
    // Unpinned organisations by pinyin; the hidden one is stored but not listed.
    EXPECT_EQ((Keys{"bing", "jia", "yi"}), keys(orgs));
    // Groups by location descending, then pinyin; hidden groups left out.
    EXPECT_EQ((Keys{"g2", "g3", "g1"}), keys(groups));
    // Members: invitations last, then position in the group descending, then pinyin.
    EXPECT_EQ((Keys{"a", "c", "b", "z"}), keys(members));

    // Organisation 4 leads with key "bing". The numbers below follow from org(): 400 is 4 times
    // 100 and 1004 is 1000 plus 4.
    const CmsOrgInfo& first = orgs.front();
    EXPECT_EQ(4u, first.orgid);
    EXPECT_EQ(400u, first.root_grpid);
    EXPECT_EQ(7u, first.creator_uid);
    EXPECT_EQ(1u, first.invite_flag);
    EXPECT_EQ(1, first.open_mobile);
    EXPECT_EQ(1004u, first.version);
    EXPECT_EQ("[ 7 ]\n", first.json_admin);
    EXPECT_EQ("丙", first.name);
    EXPECT_EQ(0, first.ntop);
    EXPECT_EQ("", first.pyf_name);  // the list load leaves it

    // Key "a" belongs to member 503 of group 12, hence the mid 1503.
    const CmsMemberInfoEx& m = members.front();
    EXPECT_EQ(503u, m.uid);
    EXPECT_EQ(1503u, m.mid);
    EXPECT_EQ(0, m.grplocation);
    EXPECT_EQ(1, m.open_mobile);

    // The load has to agree with the lists that the replacement returned, in content and in order.
    loadAll();
    EXPECT_EQ(keys(orgs), keys(loadedOrgs));
    EXPECT_EQ(keys(groups), keys(loadedGroups));
    EXPECT_EQ(keys(members), keys(loadedMembers));

    CppSQLite3DB db;
    db.open(lumo::testing::testHome() + "/Documents/Lumo/" + kMobile + "/db/cms.db");
    // The hidden organisation and the hidden group are among the stored rows, so the tables hold
    // four where the lists show three.
    EXPECT_EQ(4, db.scalarInt("select count(*) from LumoOrg;"));
    EXPECT_EQ(4, db.scalarInt("select count(*) from LumoOrgLocalTopSet;"));
    EXPECT_EQ(4, db.scalarInt("select count(*) from LumoGrpLocalTopSet;"));
    // A new tree gets a pin row per organisation with no flag and an empty location, which reads
    // back as not pinned.
    EXPECT_EQ(0, db.scalarInt("select count(*) from LumoOrgLocalTopSet where top is not null or location != '';"));
}

// Capital B is byte 0x42, a is 0x61 and b is 0x62, so B comes first. A comparison that ignores
// case would put a in front. The same rule is checked for all three lists.
TEST_F(CmsTreeTest, PinyinKeysOrderByteWise)
{
    orgs = {org(1, "b", "b"), org(2, "B", "B"), org(3, "a", "a")};
    groups = {group(1, 11, 1, "b"), group(1, 12, 1, "B"), group(1, 13, 1, "a")};
    members = {member(1, 11, 1, 1, "b"), member(1, 11, 2, 1, "B"), member(1, 11, 3, 1, "a")};
    ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
    EXPECT_EQ((Keys{"B", "a", "b"}), keys(orgs));
    EXPECT_EQ((Keys{"B", "a", "b"}), keys(groups));
    EXPECT_EQ((Keys{"B", "a", "b"}), keys(members));
}

// Two replacements fail on a repeated key, one among the organisations and one among the groups,
// and the tree and pin stored before must both survive.
TEST_F(CmsTreeTest, FailedReplacementLeavesThePreviousTreeWhole)
{
    replaceWithSample();
    std::list<CmsOrgInfo> pinned;
    // The pin puts "jia" in front of "bing", so the final check also notices a lost pin.
    ASSERT_TRUE(store.SetOrgTop(2, 1, "2014-09-01T08:30:05.123Z", pinned));

    // Two organisations share the id 8, which the file refuses.
    std::list<CmsOrgInfo> badOrgs = {org(8, "new", "new"), org(8, "dup", "dup")};
    std::list<CmsGroupInfo> badGroups = {group(8, 81, 1, "n1")};
    std::list<CmsMemberInfoEx> badMembers = {member(8, 81, 900, 1, "n")};
    EXPECT_FALSE(store.ReplaceOrgTree(badOrgs, badGroups, badMembers));
    EXPECT_EQ((Keys{"new", "dup"}), keys(badOrgs));  // the caller's lists as they came
    EXPECT_EQ(1u, badMembers.size());

    // Here the organisation is fine and the conflict is between two groups with the same pair of
    // organisation and group id.
    std::list<CmsGroupInfo> badKey = {group(1, 11, 1, "x"), group(1, 11, 2, "y")};
    std::list<CmsOrgInfo> fine = {org(9, "nine", "nine")};
    std::list<CmsMemberInfoEx> none;
    EXPECT_FALSE(store.ReplaceOrgTree(fine, badKey, none));

    loadAll();
    EXPECT_EQ((Keys{"jia", "bing", "yi"}), keys(loadedOrgs));
    EXPECT_EQ(1, loadedOrgs.front().ntop);
    EXPECT_EQ((Keys{"g2", "g3", "g1"}), keys(loadedGroups));
    EXPECT_EQ((Keys{"a", "c", "b", "z"}), keys(loadedMembers));
}

// The rows are written without trouble and the failure comes when the group list is read back. The
// replacement must then undo what it has already written.
TEST_F(CmsTreeTest, ReplacementFailingDuringTheReloadKeepsThePreviousTree)
{
    replaceWithSample();
    // The group pin table becomes a view that takes inserts but fails when
    // its pin flag is read, so only the reload of the group list fails.
    const std::string path = lumo::testing::testHome() + "/Documents/Lumo/" + kMobile + "/db/cms.db";
    {
        CppSQLite3DB db;
        db.open(path);
        // The existing pin rows move to a plain table under another name, which the view then
        // reads from and the trigger writes to.
        db.execute("create table pins as select orgid,grpid,location from LumoGrpLocalTopSet;");
        db.execute("drop table LumoGrpLocalTopSet;");
        // SQLite raises an integer overflow for abs() of the smallest 64-bit integer. The error
        // appears when the top column is evaluated, so creating the view and inserting through it
        // still work.
        db.execute(
            "create view LumoGrpLocalTopSet as "
            "select orgid,grpid,location,abs(-9223372036854775808) as top from pins;");
        // A view takes no inserts by itself. The trigger passes them on to the pins table, so the
        // replacement gets past writing its pin rows and reaches the reload.
        db.execute(
            "create trigger pinsInsert instead of insert on LumoGrpLocalTopSet begin "
            "insert into pins values(new.orgid,new.grpid,new.location); end;");
    }
    std::list<CmsOrgInfo> newOrgs = {org(8, "new", "new")};
    std::list<CmsGroupInfo> newGroups = {group(8, 81, 1, "n1")};
    std::list<CmsMemberInfoEx> newMembers = {member(8, 81, 900, 1, "n")};
    EXPECT_FALSE(store.ReplaceOrgTree(newOrgs, newGroups, newMembers));

    // Looks at the tables directly, because a load through the store would read the failing view
    // too.
    CppSQLite3DB db;
    db.open(path);
    EXPECT_EQ(4, db.scalarInt("select count(*) from LumoOrg;"));
    EXPECT_EQ(0, db.scalarInt("select count(*) from LumoOrg where orgid = '8';"));
    EXPECT_EQ(4, db.scalarInt("select count(*) from LumoGrp;"));
    EXPECT_EQ(4, db.scalarInt("select count(*) from LumoOrgGrpMemb;"));
    EXPECT_EQ(4, db.scalarInt("select count(*) from LumoOrgLocalTopSet;"));
    // Still four: the pin row that the trigger wrote for group 81 was rolled back with the rest.
    EXPECT_EQ(4, db.scalarInt("select count(*) from pins;"));

    // Put the real table back for whatever runs next in this file.
    db.execute("drop view LumoGrpLocalTopSet;");
    db.execute("create table LumoGrpLocalTopSet (orgid VARCHAR,grpid VARCHAR,location VARCHAR,top int);");
    db.execute("insert into LumoGrpLocalTopSet(orgid,grpid,location) select orgid,grpid,location from pins;");
    db.execute("drop table pins;");
    db.close();
    // With the real table in place again, the store can show that the first tree is whole and in
    // its usual order.
    loadAll();
    EXPECT_EQ((Keys{"bing", "jia", "yi"}), keys(loadedOrgs));
    EXPECT_EQ((Keys{"g2", "g3", "g1"}), keys(loadedGroups));
}

// A replacement in steps: a step not run ends it, whichever step it is, no
// step runs after it, and the file keeps the previous tree and pins. The
// member rows go in more than one step.
TEST_F(CmsTreeTest, ReplacementStoppedAtAnyStepKeepsThePreviousTree)
{
    replaceWithSample();
    std::list<CmsOrgInfo> pinned;
    ASSERT_TRUE(store.SetOrgTop(2, 1, "2014-09-01T08:30:05.123Z", pinned));
    // Runs a replacement whose callback refuses step number stop by returning false without
    // running the work. The refused step is counted too. Steps are numbered from 1, so a stop of 0
    // refuses none. The lists are built anew per call, since a successful replacement rewrites
    // them.
    auto replaceStoppingAt = [&](int stop, int memberCount, int& steps) {
        std::list<CmsOrgInfo> o = {org(8, "new", "new")};
        std::list<CmsGroupInfo> g = {group(8, 81, 1, "n1"), group(8, 82, 2, "n2")};
        std::list<CmsMemberInfoEx> m;
        for (int i = 0; i < memberCount; ++i)
            m.push_back(member(8, 81 + i % 2, 10000 + i, i, "n" + std::to_string(i)));
        steps = 0;
        return store.ReplaceOrgTree(o, g, m, [&](const std::function<void()>& work) {
            if (++steps == stop)
                return false;
            work();
            return true;
        });
    };

    constexpr int kMembers = 2500;
    int stop = 1;
    int steps = 0;
    // Tries stop 1, 2, 3 and so on until a replacement succeeds. If the whole write takes N steps,
    // stops 1 to N fail and N + 1 lies beyond the last step, so that run stores the tree. After
    // each failure the old tree and its pin are checked.
    for (; !replaceStoppingAt(stop, kMembers, steps); ++stop) {
        EXPECT_EQ(stop, steps) << "a step ran after the one refused";
        loadAll();
        EXPECT_EQ((Keys{"jia", "bing", "yi"}), keys(loadedOrgs)) << "stopped at step " << stop;
        EXPECT_EQ(1, loadedOrgs.front().ntop);
        EXPECT_EQ((Keys{"g2", "g3", "g1"}), keys(loadedGroups));
        EXPECT_EQ((Keys{"a", "c", "b", "z"}), keys(loadedMembers));
        // Ends the loop if refusing a step never stops mattering.
        ASSERT_LT(stop, 100);
    }
    // Taken from the run that succeeded, so it is the number of steps for the full 2500 members.
    const int stepsWithMembers = steps;
    EXPECT_GT(stepsWithMembers, 3);
    loadAll();
    EXPECT_EQ(kMembers, static_cast<int>(loadedMembers.size())) << "once every step runs the tree is stored";

    // From the same previous tree, a fifth of the rows takes fewer steps.
    replaceWithSample();
    // 500 members instead of 2500, with the same organisations and groups and the same tree to
    // replace. A difference of two steps or more can therefore come only from the member rows
    // being split.
    int stepsWithFewer = 0;
    ASSERT_TRUE(replaceStoppingAt(0, kMembers / 5, stepsWithFewer));
    EXPECT_GE(stepsWithMembers - stepsWithFewer, 2) << "the member rows went in one step";
}

// The commit goes through a step of its own, the last: refused, the file
// keeps the previous tree; run, the file is free for the store's other
// operations as soon as its work is over, inside that step.
TEST_F(CmsTreeTest, TheCommitIsTheLastStepOfItsOwn)
{
    // The refused commit comes first, then the one that runs; each round starts from the sample
    // tree so that the expected result does not depend on the round before.
    for (const bool refuse : {true, false}) {
        replaceWithSample();
        std::list<CmsOrgInfo> o = {org(8, "new", "new")};
        std::list<CmsGroupInfo> g = {group(8, 81, 1, "n1")};
        std::list<CmsMemberInfoEx> m = {member(8, 81, 10000, 0, "n0")};
        int steps = 0;
        // Stays at -1 if the commit callback is not called at all, which the comparison with steps
        // then reports.
        int stepsAtCommit = -1;
        bool pinnedInside = false;
        const bool stored = store.ReplaceOrgTree(
            o, g, m,
            [&](const std::function<void()>& work) {
                ++steps;
                work();
                return true;
            },
            [&](const std::function<void()>& work) {
                // Notes how many ordinary steps had run by now; the later comparison shows that
                // none followed.
                stepsAtCommit = steps;
                if (refuse)
                    return false;
                work();
                std::list<CmsOrgInfo> pinned;
                // Pins the new organisation from inside the commit step, after the work has run.
                // The call can succeed only if the replacement no longer holds the file for
                // writing.
                pinnedInside = store.SetOrgTop(8, 1, "2014-09-01T08:30:05.123Z", pinned);
                return true;
            });
        EXPECT_EQ(stored, !refuse);
        EXPECT_EQ(stepsAtCommit, steps) << "a step ran after the commit's";
        loadAll();
        if (refuse) {
            EXPECT_EQ((Keys{"bing", "jia", "yi"}), keys(loadedOrgs)) << "a refused commit stored the tree";
        } else {
            // Two proofs that the pin went through: the call reported success inside the step, and
            // the load shows the flag on the new organisation.
            EXPECT_TRUE(pinnedInside) << "the file was still held after the commit";
            ASSERT_EQ((Keys{"new"}), keys(loadedOrgs));
            EXPECT_EQ(1, loadedOrgs.front().ntop);
        }
    }
}

// Three empty lists are a valid tree and a success, not a request to leave things alone. Pins are
// stored apart from the tree and outlive it.
TEST_F(CmsTreeTest, EmptyReplacementEmptiesTheTreeAndKeepsPins)
{
    replaceWithSample();
    std::list<CmsOrgInfo> o;
    std::list<CmsGroupInfo> g;
    std::list<CmsMemberInfoEx> m;
    ASSERT_TRUE(store.SetOrgTop(1, 1, "2014-09-01T08:30:05.123Z", o));
    // SetOrgTop has filled the list with the organisations; it must be cleared so that the
    // replacement really gets an empty tree.
    o.clear();
    ASSERT_TRUE(store.ReplaceOrgTree(o, g, m));
    EXPECT_TRUE(o.empty() && g.empty() && m.empty());

    // The pin survives: the organisation comes back pinned with the next tree.
    std::list<CmsOrgInfo> again = {org(4, "丙", "bing"), org(1, "乙", "yi")};
    ASSERT_TRUE(store.ReplaceOrgTree(again, g, m));
    // By pinyin "bing" would come first. "yi" leads because its pin from before the empty tree
    // still applies.
    EXPECT_EQ((Keys{"yi", "bing"}), keys(again));
    EXPECT_EQ(1, again.front().ntop);
    EXPECT_EQ(0, again.back().ntop);
}

// Among pinned organisations the one with the latest time leads, and the unpinned follow by
// pinyin. The list is cleared between calls because each call appends the full order.
TEST_F(CmsTreeTest, OrganisationPinsOrderAndUnpinAllowsPinningAgain)
{
    replaceWithSample();
    std::list<CmsOrgInfo> list;
    ASSERT_TRUE(store.SetOrgTop(1, 1, "2014-09-01T08:00:00.000Z", list));
    EXPECT_EQ((Keys{"yi", "bing", "jia"}), keys(list));
    list.clear();
    ASSERT_TRUE(store.SetOrgTop(4, 1, "2014-09-01T09:00:00.000Z", list));
    EXPECT_EQ((Keys{"bing", "yi", "jia"}), keys(list));
    // Pinning again with a later time moves it ahead of the ones in between.
    list.clear();
    ASSERT_TRUE(store.SetOrgTop(1, 1, "2014-09-01T10:00:00.000Z", list));
    EXPECT_EQ((Keys{"yi", "bing", "jia"}), keys(list));

    // Unpinned: back among the unpinned by pinyin, and shown as not pinned.
    list.clear();
    ASSERT_TRUE(store.SetOrgTop(1, 0, "2014-09-01T11:00:00.000Z", list));
    EXPECT_EQ((Keys{"bing", "jia", "yi"}), keys(list));
    // Organisation 4 was pinned at 09:00 and keeps its flag; organisation 1 has lost its own and
    // returns to the last place.
    EXPECT_EQ(1, list.front().ntop);
    EXPECT_EQ(0, list.back().ntop);

    list.clear();
    // Checks that unpinning leaves the organisation's pin row in a state where a later pin takes
    // effect again.
    ASSERT_TRUE(store.SetOrgTop(1, 1, "2014-09-01T12:00:00.000Z", list));
    EXPECT_EQ("yi", list.front().pyq_name);
    EXPECT_EQ(1, list.front().ntop);

    // The list is appended to.
    ASSERT_TRUE(store.SetOrgTop(1, 1, "2014-09-01T12:00:00.000Z", list));
    // Three entries from the call before plus three appended now.
    EXPECT_EQ(6u, list.size());
}

// The group id alone does not identify a group: the pin must follow the pair of organisation and
// group, both when it is set and when a new tree is stored.
TEST_F(CmsTreeTest, GroupPinsAreKeyedByOrganisationAndGroup)
{
    orgs = {org(1, "a", "a"), org(2, "b", "b")};
    // Group 50 exists in both organisations.
    groups = {group(1, 50, 1, "one50"), group(2, 50, 2, "two50"), group(1, 51, 9, "one51"), group(2, 52, 0, "two52")};
    ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
    // Without pins, the locations 9, 2, 1 and 0 decide the order.
    EXPECT_EQ((Keys{"one51", "two50", "one50", "two52"}), keys(groups));

    std::list<CmsGroupInfo> list;
    // Only organisation 1's group 50 moves to the front; the group 50 of organisation 2 keeps its
    // place behind "one51".
    ASSERT_TRUE(store.SetGrpTop(1, 50, 1, "2014-09-01T08:00:00.000Z", list));
    EXPECT_EQ((Keys{"one50", "one51", "two50", "two52"}), keys(list));
    EXPECT_EQ(1, list.front().ntop);
    EXPECT_EQ(1u, list.front().orgid);

    // Pinning another group: it leads with the flag, the earlier pin keeps its place.
    list.clear();
    ASSERT_TRUE(store.SetGrpTop(2, 52, 1, "2014-09-01T09:00:00.000Z", list));
    EXPECT_EQ((Keys{"two52", "one50", "one51", "two50"}), keys(list));
    std::vector<int> flags;
    for (const CmsGroupInfo& g : list) {
        flags.push_back(g.ntop);
    }
    // Unlike with the organisations above, the flag is on the latest pin alone. The earlier pin
    // still counts for the order but is shown as 0.
    EXPECT_EQ((std::vector<int>{1, 0, 0, 0}), flags);

    // Unpinned: back to the server's order.
    list.clear();
    ASSERT_TRUE(store.SetGrpTop(2, 52, 0, "2014-09-01T10:00:00.000Z", list));
    // Group 52 falls back to the end because its location is 0, while the earlier pin on "one50"
    // still holds the front.
    EXPECT_EQ((Keys{"one50", "one51", "two50", "two52"}), keys(list));

    // A new tree keeps the pin rows of both organisations' group 50.
    ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
    EXPECT_EQ((Keys{"one50", "one51", "two50", "two52"}), keys(groups));
}

// SQLite integers are signed 64-bit, so the two largest values here do not fit as positive
// numbers. They must still come back unchanged, as must a version that merely exceeds 32 bits.
TEST_F(CmsTreeTest, VersionsBeyondThirtyTwoBitsSurvive)
{
    CmsOrgInfo big = org(1, "a", "a");
    big.version = 0x123456789ABCull;
    CmsOrgInfo huge = org(2, "b", "b");
    huge.version = UINT64_MAX;
    orgs = {big, huge};
    CmsGroupInfo g = group(1, 11, 1, "g");
    g.version = (1ull << 63) + 5;
    groups = {g};
    ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
    EXPECT_EQ(0x123456789ABCull, orgs.front().version);
    EXPECT_EQ(UINT64_MAX, orgs.back().version);
    EXPECT_EQ((1ull << 63) + 5, groups.front().version);
}

// Goes from a file without invitations and account to one with both, and checks what the load does
// to the caller's counter and profile in each state.
TEST_F(CmsTreeTest, LoadAllReadsInvitationCountAndOwnProfile)
{
    replaceWithSample();
    // Starts the counter at 5, so the 0 that is expected shows that it is written even when there
    // are no invitations.
    loadAll(5);
    EXPECT_EQ(0, invitedCount);
    EXPECT_EQ("", loadedProfile.phone);  // no account row: profile as it came
    {
        std::list<CmsOrgInfo> o;
        std::list<CmsGroupInfo> g;
        std::list<CmsMemberInfoEx> m;
        // Filled in beforehand to show that without an account row the load leaves the caller's
        // profile alone and does not blank it.
        UserInfo kept;
        kept.phone = "keep";
        kept.userPswd = "keep";
        int count = 0;
        ASSERT_TRUE(store.LoadAll(o, g, m, kept, count));
        EXPECT_EQ("keep", kept.phone);
        EXPECT_EQ("keep", kept.userPswd);
    }

    OrgInvitedInfo invite;
    invite.orgid = "1";
    invite.grpid = "11";
    bool existed = true;
    ASSERT_TRUE(store.SaveOrgInvited(invite, &existed));
    EXPECT_FALSE(existed);
    // Another group makes another invitation, hence the count of two further down.
    invite.grpid = "12";
    ASSERT_TRUE(store.SaveOrgInvited(invite, &existed));

    RegCmsInfo account;
    // The row carries the number that the store was opened with, and the load finds the profile in
    // it.
    account.mobile = kMobile;
    account.deviceid = "PC|x";
    account.user_pswd = "0123456789abcdef0123456789abcdef";
    account.cms_user_info = "{\"uid\":11}";
    account.user_name = "张三";
    account.imjid = "11@im";
    account.imsignature = "sig";
    account.imappearurl = "http://a";
    account.imappearlocal = "/a";
    account.imremark = "rm";
    ASSERT_TRUE(store.InsertRegCmsInfo(account));

    loadAll();
    EXPECT_EQ(2, invitedCount);
    // The account's columns go into differently named profile fields: mobile into phone, user_name
    // into displayName, imjid into jid. The distinct values above make a crossed assignment
    // visible.
    EXPECT_EQ(kMobile, loadedProfile.phone);
    EXPECT_EQ(account.user_pswd, loadedProfile.userPswd);
    EXPECT_EQ(account.cms_user_info, loadedProfile.cmsUserInfo);
    EXPECT_EQ("张三", loadedProfile.displayName);
    EXPECT_EQ("11@im", loadedProfile.jid);
    EXPECT_EQ("sig", loadedProfile.signature);
    EXPECT_EQ("http://a", loadedProfile.photoUrl);
    EXPECT_EQ("/a", loadedProfile.photolocal);
    EXPECT_EQ("rm", loadedProfile.remark);
}

// Quotes, Chinese characters, a text of more than 50000 bytes and one that looks like SQL go
// through the replacement and must come back unchanged in the organisation's name and five member
// fields.
TEST_F(CmsTreeTest, MemberTextsRoundTripThroughTheTree)
{
    const std::string values[] = {"O'Brien \"q\"", "中文名字", std::string(50000, 'n') + "末",
                                  "x'); delete from LumoOrg; --"};
    for (const std::string& value : values) {
        orgs = {org(1, value, "a")};
        groups = {group(1, 11, 1, "g")};
        CmsMemberInfoEx m = member(1, 11, 501, 1, "m");
        m.name = value;
        m.email = value;
        m.invitedReason = value;
        m.udata_realname = value;
        m.udatapyq_name = value;
        // Each round replaces the tree of the one before, so one organisation and one member are
        // expected every time.
        members = {m};
        ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
        ASSERT_EQ(1u, orgs.size());
        EXPECT_EQ(value, orgs.front().name);
        ASSERT_EQ(1u, members.size());
        EXPECT_EQ(value, members.front().name);
        EXPECT_EQ(value, members.front().email);
        EXPECT_EQ(value, members.front().invitedReason);
        EXPECT_EQ(value, members.front().udata_realname);
        EXPECT_EQ(value, members.front().udatapyq_name);
    }
}

// Every field of a member record, so two lists compare field by field.
std::string describe(const CmsMemberInfoEx& m)
{
    // Flattens the record into one string: the unsigned ids first, then the signed numbers, then
    // the texts. A failed comparison prints the values that differ.
    std::string out;
    for (unsigned n : {m.orgid, m.grpid, m.pgrpid, m.uid, m.mid, m.invitedid, m.invitedfromuid}) {
        out += std::to_string(n) + "|";
    }
    for (int n : {m.invitedtag, m.grplocation, m.memblocation, m.open_mobile, m.sex, m.badmin, m.ntop, m.udata_sex,
                  m.photostatus, m.isAgreeInvited}) {
        out += std::to_string(n) + "|";
    }
    for (const std::string* t : {&m.email, &m.mobile, &m.name, &m.telphone, &m.position, &m.topdate, &m.udata_realname,
                                 &m.photourl, &m.photourllocalstore, &m.signature, &m.invitedReason, &m.pyq_name,
                                 &m.pyf_name, &m.udatapyq_name, &m.udatapyf_name}) {
        // The length in front keeps texts apart that contain the separator or a NUL. "ab" becomes
        // "2:ab|", so a character that moved from one field to the next changes the result.
        out += std::to_string(t->size()) + ":" + *t + "|";
    }
    return out;
}

// Keeps the order of the list, so comparing two results checks the order of the members as well as
// their fields.
std::vector<std::string> describe(const std::list<CmsMemberInfoEx>& members)
{
    std::vector<std::string> out;
    for (const CmsMemberInfoEx& m : members) {
        out.push_back(describe(m));
    }
    return out;
}

// Neighbouring members share some fields and differ in others, in runs that
// cross the write's steps: each row holds its own member's values.
TEST_F(CmsTreeTest, NeighbouringMembersSharingSomeFieldsAreEachStoredAsGiven)
{
    // One organisation and one group are enough here, as the test is about the values in
    // neighbouring member rows.
    orgs = {org(1, "o", "o")};
    groups = {group(1, 11, 1, "g")};
    std::map<unsigned, std::string> written;
    // The four fields that vary from row to row, joined into one string for comparison.
    auto fields = [](const CmsMemberInfoEx& m) {
        return m.pyq_name + "|" + m.email + "|" + m.position + "|" + std::to_string(m.sex);
    };
    members.clear();
    for (unsigned i = 0; i < 2500; ++i) {
        // The fields change at different rates: the key every 2 members, the email every 3 and the
        // sex every 7. Neighbours thus share changing sets of fields, and a value carried over
        // from the previous row would be noticed.
        CmsMemberInfoEx m = member(1, 11, 100 + i, 1, "m" + std::to_string(i / 2));
        m.email = "e" + std::to_string(i / 3);
        // The rare value stands at 0, 999, 1000, 1999 and 2000, on both sides of each multiple of
        // 1000.
        m.position = i % 1000 == 999 || i % 1000 == 0 ? "边" : "工程师";
        m.sex = static_cast<int>(i / 7 % 2);
        written[m.uid] = fields(m);
        members.push_back(m);
    }
    ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
    loadAll();
    // Keyed by uid, so the comparison does not depend on the order in which the load returns the
    // members.
    std::map<unsigned, std::string> loaded;
    for (const CmsMemberInfoEx& m : loadedMembers)
        loaded[m.uid] = fields(m);
    EXPECT_EQ(written, loaded);
}

// The replacement's returned member list must equal what a later load reads, including texts that
// are cut and fields that are dropped on the way through the file.
TEST_F(CmsTreeTest, ReturnedMembersAreWhatALoadReadsBack)
{
    // Ties on every sort key, keys ordered byte-wise past ASCII, ids beyond
    // 31 bits, a text with a NUL in it, and fields that are not stored.
    std::list<CmsMemberInfoEx> written;
    // Three members with equal sort keys and uids that are not ascending, so that sorting by uid
    // would show.
    for (unsigned uid : {7u, 3u, 9u}) {
        written.push_back(member(1, 11, uid, 4, "tie"));
    }
    // The key starts with byte 0xE4 and must sort behind the ASCII keys; with signed characters it
    // would come before them. The uid does not fit a signed 32-bit integer.
    written.push_back(member(1, 11, 0xFFFFFFF0u, 4, "\xE4\xB8\x80"));
    // A negative position sorts last, as positions are in descending order.
    written.push_back(member(1, 11, 20, -3, "neg"));
    // A tag of -1 puts this member ahead of all those with tag 0.
    written.push_back(member(1, 11, 21, 4, "tie", -1));
    // The explicit length keeps the NUL and the letter behind it in the string. Read back, the
    // text ends before the NUL.
    CmsMemberInfoEx odd = member(1, 12, 22, 4, std::string("ti\0e", 4));
    odd.name = std::string("na\0me", 5);
    odd.pgrpid = 77;
    odd.badmin = 1;
    odd.grplocation = 5;
    odd.signature = "sig";
    odd.invitedid = 0x80000001u;
    odd.photourl = std::string(300, 'u');
    written.push_back(odd);
    // Ties with the first three members but is written after the others, and so must come last
    // among the equals.
    written.push_back(member(1, 11, 5, 4, "tie"));

    const std::string path = lumo::testing::testHome() + "/Documents/Lumo/" + kMobile + "/db/cms.db";
    std::vector<std::string> first;
    // Once as the file comes, once with a trigger in the file, where the
    // replacement reads the members back instead.
    for (bool withTrigger : {false, true}) {
        SCOPED_TRACE(withTrigger ? "with a trigger" : "plain file");
        if (withTrigger) {
            CppSQLite3DB db;
            db.open(path);
            // The trigger changes nothing; its presence in the file is what matters.
            db.execute("create trigger keepInvites after delete on LumoOrgInvited begin select 1; end;");
        }
        orgs = {org(1, "a", "a")};
        groups = {group(1, 11, 1, "g")};
        members = written;
        ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
        loadAll();
        EXPECT_EQ(describe(loadedMembers), describe(members));
        // The first round keeps its result, the second is compared with it, so both ways of
        // building the returned list have to agree in every field that describe() covers.
        if (first.empty()) {
            first = describe(members);
        } else {
            EXPECT_EQ(first, describe(members));
        }
    }

    std::vector<unsigned> uids;
    for (const CmsMemberInfoEx& m : members) {
        uids.push_back(m.uid);
    }
    // Equal keys keep the order in which they were written.
    EXPECT_EQ((std::vector<unsigned>{21, 22, 7, 3, 9, 5, 0xFFFFFFF0u, 20}), uids);
    // The second entry is member 22, the one with the odd fields. Its parent, admin flag, group
    // position and signature come back empty, while the invitation id above 31 bits is kept.
    const CmsMemberInfoEx& read = *std::next(members.begin());
    EXPECT_EQ("na", read.name);
    EXPECT_EQ("ti", read.pyq_name);
    EXPECT_EQ(0u, read.pgrpid);
    EXPECT_EQ(0, read.badmin);
    EXPECT_EQ(0, read.grplocation);
    EXPECT_EQ("", read.signature);
    EXPECT_EQ(0x80000001u, read.invitedid);
}

// The sign-in panel reads the account's row (its sign-in options and
// remembered password) while the organisation's write holds the file from
// its first emptied row to its commit or rollback: at every step of that
// write the read ends without waiting for it and gives the row as last
// committed, another account's row comes from that account's own file, and
// once the write is over, committed, stopped midway or its commit refused, a
// change of the row reads back at once.
TEST_F(CmsTreeTest, TheAccountRowIsReadAtEveryStepOfAReplacement)
{
    // A second account with a database file of its own, written through a second store that is
    // gone before the replacements start.
    const char* const kOther = "13800000002";
    RegCmsInfo account;
    account.mobile = kMobile;
    account.uid = 11;
    account.savepswd = 1;
    account.autologin = 1;
    ASSERT_TRUE(store.InsertRegCmsInfo(account));
    {
        CSCmsDB other;
        ASSERT_TRUE(other.Init(kOther));
        RegCmsInfo row;
        row.mobile = kOther;
        row.uid = 22;
        ASSERT_TRUE(other.InsertRegCmsInfo(row));
    }
    // Old and new member rows far more than SQLite's page cache holds, so
    // the write spills into the file before its commit.
    auto tree = [](unsigned orgid, int count) {
        // The 200 extra bytes per name alone come to 4,000,000 bytes for 20000 members.
        std::list<CmsMemberInfoEx> m;
        for (int i = 0; i < count; ++i) {
            m.push_back(member(orgid, orgid * 10 + 1, 10000 + i, i, "m" + std::to_string(i)));
            m.back().name += std::string(200, 'x');
        }
        return m;
    };
    orgs = {org(1, "old", "old")};
    groups = {group(1, 11, 1, "g")};
    members = tree(1, 20000);
    ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));

    struct Case {
        const char* name;
        int stopAt;  // the step refused, 0 for none
        bool refuseCommit;
    };
    // In the second case the callback refuses step 40, in the third the commit is refused after
    // all steps have run.
    const Case cases[] = {{"committed", 0, false}, {"stopped midway", 40, false}, {"commit refused", 0, true}};
    // The name of the tree last committed. It becomes "committed" after the first case and keeps
    // that value through the next two, whose trees must not be stored.
    std::string stored = "old";
    unsigned orgid = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++orgid;
        const std::string name = c.name;
        // Committed before the replacement begins, so the reads made during it must see this name
        // and not the one from the case before.
        ASSERT_TRUE(store.UpdateUserName(kMobile, name));
        std::list<CmsOrgInfo> o = {org(orgid, name, name)};
        std::list<CmsGroupInfo> g = {group(orgid, orgid * 10 + 1, 1, "g")};
        std::list<CmsMemberInfoEx> m = tree(orgid, 20000);
        int steps = 0;
        int read = 0;
        // Runs the step's work and then reads both account rows before the step returns, while the
        // write is still open.
        auto readDuringStep = [&](const std::function<void()>& work) {
            if (++steps == c.stopAt)
                return false;
            work();
            // The read runs on a thread of its own, so the step can put a time limit on it instead
            // of hanging with it.
            auto reading = std::async(std::launch::async, [&] {
                RegCmsInfo row;
                RegCmsInfo others;
                // True only if both reads succeed and give the expected values: the current name
                // and flags for this account, and uid 22 from the other account's file.
                return store.SelectOtherRegCmsInfo(kMobile, row) && row.autologin == 1 && row.uid == 11 &&
                       row.user_name == name && store.SelectOtherRegCmsInfo(kOther, others) && others.uid == 22;
            });
            // Only a guard against a read that waits for the write: the write
            // then stops, and the read ends.
            if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                return false;
            read += reading.get() ? 1 : 0;
            return true;
        };
        auto commit = [&](const std::function<void()>& work) {
            if (c.refuseCommit)
                return false;
            work();
            return true;
        };
        const bool committed = c.stopAt == 0 && !c.refuseCommit;
        EXPECT_EQ(committed, store.ReplaceOrgTree(o, g, m, readDuringStep, commit));
        if (c.stopAt)
            EXPECT_EQ(c.stopAt, steps) << "a step ran after the one refused";
        else
            EXPECT_GT(steps, 40);
        // The refused step does no read, so stopping at step 40 leaves 39 good reads; otherwise
        // there is one for each step.
        EXPECT_EQ(read, c.stopAt ? c.stopAt - 1 : steps);
        if (committed)
            stored = name;
        loadAll();
        // After the two failed cases this is still the tree from the first one.
        EXPECT_EQ((Keys{stored}), keys(loadedOrgs));

        // Writes to the row directly after the replacement has ended, to show that neither a
        // commit nor a rollback leaves the reader with an outdated copy.
        ASSERT_TRUE(store.UpdateUserName(kMobile, name + " after"));
        RegCmsInfo after;
        ASSERT_TRUE(store.SelectOtherRegCmsInfo(kMobile, after));
        EXPECT_EQ(name + " after", after.user_name);
        EXPECT_EQ(11, after.uid);
    }
}

// One thread alternates between two trees while this one loads. A load that mixed them would show
// sizes belonging to neither.
TEST_F(CmsTreeTest, LoadsNeverSeeHalfAReplacement)
{
    // Two trees told apart by size: every load must see one of them whole.
    std::list<CmsOrgInfo> smallOrgs = {org(1, "a", "a")};
    std::list<CmsGroupInfo> smallGroups = {group(1, 11, 1, "g")};
    std::list<CmsMemberInfoEx> smallMembers = {member(1, 11, 1, 1, "m")};
    std::list<CmsOrgInfo> bigOrgs = {org(1, "a", "a"), org(2, "b", "b"), org(3, "c", "c")};
    std::list<CmsGroupInfo> bigGroups;
    std::list<CmsMemberInfoEx> bigMembers;
    // Thirty groups and thirty members spread over three organisations, against one of each in the
    // small tree.
    for (unsigned i = 0; i < 30; ++i) {
        bigGroups.push_back(group(1 + i % 3, 100 + i, 1, "g" + std::to_string(i)));
        bigMembers.push_back(member(1 + i % 3, 100 + i, 1000 + i, 1, "m" + std::to_string(i)));
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 10; ++i) {
            // Copies, because the replacement rewrites the lists it gets. Even rounds store the
            // small tree and odd ones the big tree.
            auto o = i % 2 ? bigOrgs : smallOrgs;
            auto g = i % 2 ? bigGroups : smallGroups;
            auto m = i % 2 ? bigMembers : smallMembers;
            EXPECT_TRUE(store.ReplaceOrgTree(o, g, m));
        }
        done = true;
    });
    int loads = 0;
    // The second condition makes sure of one load even if the writer finishes before the loop
    // begins.
    while (!done || loads == 0) {
        std::list<CmsOrgInfo> o;
        std::list<CmsGroupInfo> g;
        std::list<CmsMemberInfoEx> m;
        UserInfo profile;
        int count = 0;
        ASSERT_TRUE(store.LoadAll(o, g, m, profile, count));
        // Before the first replacement the file has no organisations, and such a load is left out
        // of the comparison.
        if (!o.empty()) {
            // The number of organisations tells which tree was read; the groups and members must
            // then match that same tree.
            bool small = o.size() == 1;
            EXPECT_EQ(small ? 1u : 30u, g.size());
            EXPECT_EQ(small ? 1u : 30u, m.size());
        }
        ++loads;
    }
    // The thread uses the local lists and the flag by reference, so it has to end before they go
    // out of scope.
    writer.join();
}

}  // namespace

namespace {

// Each case: the key columns of rows written straight into the file, in a
// form the program never writes itself, as SQL literals.
struct OddKeysCase {
    // Shown through SCOPED_TRACE when a check fails, to tell which set of keys caused it.
    const char* name;
    std::vector<std::string> rows;  // "invitedtag,memblocation,pyq_name"
};

// The member uids in the order SQLite itself sorts the load's keys.
std::vector<unsigned> uidsInFileOrder(const std::string& path)
{
    // Lets SQLite do the sorting, so the expected order follows its rules for mixed types. The
    // rowid comes last and settles ties by the order of writing.
    std::vector<unsigned> uids;
    CppSQLite3DB db;
    db.open(path);
    CppSQLite3Query row =
        db.query("select uid from LumoOrgGrpMemb order by invitedtag asc,memblocation desc,pyq_name asc,rowid asc;");
    while (!row.atEnd()) {
        uids.push_back(static_cast<unsigned>(row.getInt(0)));
        row.next();
    }
    return uids;
}

}  // namespace

// Writes rows past the store with key values of mixed types and expects the load to order them
// just as an ORDER BY in the file would.
TEST_F(CmsTreeTest, MemberLoadKeepsTheFileOrderForAnyStoredKeys)
{
    // SQLite sorts NULL before numbers, numbers before texts and texts before blobs, and compares
    // integers with reals by value. The cases cover these boundaries, repeated keys, and numbers
    // at the ends of the 64-bit range and beyond.
    const std::vector<OddKeysCase> cases = {
        {"NULL keys before numbers and texts", {"0,3,'b'", "NULL,3,'b'", "0,NULL,'a'", "0,3,NULL", "0,3,''"}},
        {"texts and reals in number columns",
         {"0,'x',''", "0,2.5,''", "0,2,''", "0,3,''", "'1',1,''", "0,'10',''", "0,-1,''", "0,2.0,''"}},
        {"blobs after texts, bytes past ASCII", {"0,1,x'61'", "0,1,'b'", "0,1,'\xE4\xB8\x80'", "0,1,'a'", "0,1,x'00'"}},
        {"ties keep the order of writing", {"0,1,'a'", "0,1,'a'", "1,1,'a'", "0,1,'a'", "1,1,'a'"}},
        {"large and negative numbers",
         {"0,9223372036854775807,''", "0,-9223372036854775808,''", "0,1e300,''", "0,-1e300,''", "0,0,''"}},
    };
    const std::string path = lumo::testing::testHome() + "/Documents/Lumo/" + kMobile + "/db/cms.db";
    for (const OddKeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CppSQLite3DB db;
            db.open(path);
            // Removes the rows of the previous case, so that the order depends on the current keys
            // alone.
            db.execute("delete from LumoOrgGrpMemb;");
            // Numbers the rows from 1 in the order of writing, which makes a uid list readable as
            // positions in the case's table.
            unsigned uid = 1;
            for (const std::string& keys : c.rows) {
                const std::string values = std::to_string(uid++) + "," + keys;
                db.execute("insert into LumoOrgGrpMemb(orgid,grpid,uid,invitedtag,memblocation,pyq_name) values(1,11," +
                           values + ");");
            }
        }
        // In the case with ties, rows 1, 2 and 4 have tag 0 and rows 3 and 5 have tag 1, so the
        // expected order is 1, 2, 4, 3, 5.
        const std::vector<unsigned> expected = uidsInFileOrder(path);
        loadAll();
        std::vector<unsigned> loaded;
        for (const CmsMemberInfoEx& m : loadedMembers) {
            loaded.push_back(m.uid);
        }
        EXPECT_EQ(expected, loaded);

        // The sign-in's two reads give what one load gives.
        std::list<CmsOrgInfo> o;
        std::list<CmsGroupInfo> g;
        std::list<CmsMemberInfoEx> m;
        UserInfo profile;
        int count = 0;
        // Organisations, groups, profile and count come from the first call and the members from
        // the second; together they must equal the single LoadAll above, member fields included.
        ASSERT_TRUE(store.LoadAllButMembers(o, g, profile, count));
        ASSERT_TRUE(store.LoadMembers(m));
        EXPECT_EQ(describe(loadedMembers), describe(m));
        EXPECT_EQ(keys(loadedOrgs), keys(o));
        EXPECT_EQ(keys(loadedGroups), keys(g));
        EXPECT_EQ(invitedCount, count);
    }
}

// Reading many members must neither lose nor repeat rows where one part ends and the next begins,
// and the sorting has to hold across the parts.
TEST_F(CmsTreeTest, MembersReadInPartsComeBackWholeAndInTheFileOrder)
{
    // More rows than one part holds, keys repeating, ids out of order.
    const std::string path = lumo::testing::testHome() + "/Documents/Lumo/" + kMobile + "/db/cms.db";
    {
        CppSQLite3DB db;
        db.open(path);
        // One transaction around all inserts; otherwise each of the 9001 rows would be committed
        // on its own, which is slow.
        db.execute("begin;");
        for (int i = 0; i < 9001; ++i) {
            // 9001 is prime and no divisor of 7919, so the uids are a permutation of 1 to 9001: 1,
            // then 7920, then 6838. No uid repeats, and they do not follow the order of writing.
            const int uid = (i * 7919) % 9001 + 1;
            // Two tags, five positions and eleven names give at most 110 different keys for 9001
            // rows, so most of the order is decided by the order of writing.
            db.execute("insert into LumoOrgGrpMemb(orgid,grpid,uid,invitedtag,memblocation,pyq_name) values(1,11," +
                       std::to_string(uid) + "," + std::to_string(i % 3 == 0 ? 1 : 0) + "," + std::to_string(i % 5) +
                       ",'p" + std::to_string(i % 11) + "');");
        }
        db.execute("commit;");
    }
    // Taken from the file before the store reads it, as the order to compare with.
    const std::vector<unsigned> expected = uidsInFileOrder(path);
    std::list<CmsMemberInfoEx> m;
    ASSERT_TRUE(store.LoadMembers(m));
    std::vector<unsigned> loaded;
    for (const CmsMemberInfoEx& member : m) {
        loaded.push_back(member.uid);
    }
    // Confirms first that all rows were written, so that two short but equal lists cannot pass.
    ASSERT_EQ(9001u, expected.size());
    EXPECT_EQ(expected, loaded);
}
