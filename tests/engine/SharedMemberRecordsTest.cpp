/*
 * Checks that the member cache can hand out its records by pointer with the same content and order
 * as copies, and that a change to the cache leaves a record already held as it was. The fixture
 * fills a small world of two organisations and reads it through GetOrgContent with sharing on.
 * Text summaries then compare content, and addresses tell whether two asks got the same record.
 * The last test takes another path: it installs a prepared list and checks whom the cache reports
 * as renamed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "ContactsTestSupport.h"

using namespace contactstest;

namespace {

// Flattens the fields these tests look at into one text, so whole lists compare with == and a
// failure prints readably. A field left out here is not compared: 101's entry in group 11 begins
// "1/11/101 b101".
std::string sharedSummary(const CmsMemberInfoEx& m)
{
    return std::to_string(m.orgid) + "/" + std::to_string(m.grpid) + "/" + std::to_string(m.uid) + " " + m.name + " " +
           m.udata_realname + " " + m.pyq_name + " " + m.email + " " + m.telphone + " " + m.photourllocalstore;
}

// Uid 101 sits in two groups of organisation 1 and in organisation 2; 104 is
// invited.
class SharedMemberRecordsTest : public ::testing::Test {
protected:
    // Also called in the middle of tests to put the starting list back, so it has to work on a
    // world that is already filled.
    void SetUp() override
    {
        ASSERT_TRUE(world.opened);
        // Order matters: group 1/11 must list 101 first and 102 second, and 101's entry in group
        // 11 must precede his others, since the first entry gives his shown name.
        world.caches.SetMemberList({member(1, 10, 100, "a100"), member(1, 11, 101, "b101"), member(1, 11, 102, "c102"),
                                    member(1, 12, 101, "b101"), member(2, 20, 101, "b101"),
                                    member(1, 11, 104, "e104", 1)});
    }

    // Expects success for a group without members too, such as 9/9: the answer is then an empty
    // list, not a failure.
    std::vector<SharedMemberInfo> records(int orgid, int grpid, int skipInvited = 0)
    {
        OrgContent content;
        // Asks for records instead of copies. Without it the members list is filled and records
        // stays empty.
        content.shareMembers = true;
        EXPECT_TRUE(world.caches.GetOrgContent(orgid, grpid, content, skipInvited));
        EXPECT_TRUE(content.members.empty()) << "no copies beside the records";
        return content.records;
    }

    // Keeps the order of the list, so comparing two results also compares their order.
    static std::vector<std::string> summaries(const std::vector<SharedMemberInfo>& list)
    {
        std::vector<std::string> out;
        for (const SharedMemberInfo& m : list)
            out.push_back(sharedSummary(*m));
        return out;
    }

    ContactsWorld world;
};

TEST_F(SharedMemberRecordsTest, SharedRecordsAreWhatTheCopiesAre)
{
    // The last two keys match no entry: 9/9 is unknown altogether, and group 11 exists only under
    // organisation 1, so 2/11 must not find it by group alone.
    for (const auto& key : std::vector<std::pair<int, int>>{{1, 10}, {1, 11}, {1, 12}, {2, 20}, {9, 9}, {2, 11}}) {
        for (int skip : {0, 1}) {
            OrgContent copies;
            world.caches.GetOrgContent(key.first, key.second, copies, skip);
            std::vector<std::string> want;
            for (const CmsMemberInfoEx& m : copies.members)
                want.push_back(sharedSummary(m));
            EXPECT_TRUE(copies.records.empty());
            EXPECT_EQ(summaries(records(key.first, key.second, skip)), want)
                << key.first << "/" << key.second << " skip " << skip;
        }
    }
    // Two asks share one record.
    EXPECT_EQ(records(1, 11).front().get(), records(1, 11).front().get());
}

TEST_F(SharedMemberRecordsTest, AChangeMakesNewRecordsAndLeavesHeldOnesAsTheyWere)
{
    struct Change {
        const char* name;
        std::function<void(ContactCaches&)> apply;
        // A plain function pointer, so the lambdas given for it in the table must not capture.
        std::string (*field)(const CmsMemberInfoEx&);
        std::string value;
        bool otherOrgToo;  // the change is not bound to organisation 1
    };
    // The first three changes name organisation 1 and must leave 101's record in organisation 2
    // alone. The last two go by person only and reach it as well. A roster name lands in
    // udata_realname, not in name.
    const std::vector<Change> changes{
        {"member changes",
         [](ContactCaches& c) {
             CmsMemberInfo info;
             info.orgid = 1;
             info.uid = 101;
             info.email = "new@x";
             info.emailChanged = true;
             c.ApplyMemberChanges(info);
         },
         [](const CmsMemberInfoEx& m) { return m.email; }, "new@x", false},
        {"member info",
         [](ContactCaches& c) {
             CmsMemberInfo info;
             info.orgid = 1;
             info.uid = 101;
             info.name = "renamed";
             c.ApplyMemberInfoToCache(info);
         },
         [](const CmsMemberInfoEx& m) { return m.name; }, "renamed", false},
        {"cached name", [](ContactCaches& c) { c.SetCachedMemberName(1, 101, "short"); },
         [](const CmsMemberInfoEx& m) { return m.name; }, "short", false},
        {"own profile",
         [](ContactCaches& c) {
             UserInfoMask mask;
             mask.telphone = true;
             UserInfo info;
             info.tel = "010-1";
             c.ApplyOwnProfileToMembers(101, mask, info);
         },
         [](const CmsMemberInfoEx& m) { return m.telphone; }, "010-1", true},
        {"roster names", [](ContactCaches& c) { c.ApplyRosterNamesToMembers({rosterItem("101", "both", "friend")}); },
         [](const CmsMemberInfoEx& m) { return m.udata_realname; }, "friend", true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Undoes the previous change, so no expectation rests on what an earlier row of the table
        // left behind.
        SetUp();
        const std::vector<SharedMemberInfo> held = records(1, 11);
        // Taken as text before the change: the held pointers alone could not show later whether
        // their records had been edited in place.
        const std::vector<std::string> before = summaries(held);
        const SharedMemberInfo otherOrg = records(2, 20).front();
        const std::string otherBefore = sharedSummary(*otherOrg);

        change.apply(world.caches);

        EXPECT_EQ(summaries(held), before) << "a held record is not changed under its reader";
        const std::vector<SharedMemberInfo> now = records(1, 11);
        ASSERT_EQ(now.size(), held.size());
        EXPECT_EQ(now[0]->uid, 101u);
        EXPECT_EQ(change.field(*now[0]), change.value);
        // The old record is still held, so its address cannot have been reused; a different
        // address proves a new record.
        EXPECT_NE(now[0].get(), held[0].get());
        EXPECT_EQ(now[1].get(), held[1].get()) << "another person's record stays shared";
        EXPECT_EQ(change.field(*records(1, 12).front()), change.value) << "every entry of the person";
        EXPECT_EQ(sharedSummary(*otherOrg), otherBefore);
        // Covers both outcomes: after "renamed" in organisation 1, the entry in 2/20 is still
        // "b101", so false must equal false; after the roster change both sides are true.
        EXPECT_EQ(change.field(*records(2, 20).front()) == change.value, change.otherOrgToo);

        CmsMemberInfoEx copy;
        ASSERT_TRUE(world.caches.GetMemberInfo(1, 101, copy));
        EXPECT_EQ(change.field(copy), change.value) << "the copies follow the cache";
    }
}

TEST_F(SharedMemberRecordsTest, OnlyRecordsWhoseAvatarTheRuleChangesAreCopied)
{
    const std::string dir = world.folders.GetAppearDir();
    ASSERT_TRUE(world.folders.CreateAppearDir());
    const std::string own = writeFile(dir + "own.png");
    const std::string mapped = writeFile(dir + "map.png");
    // 1 in the map without a path, 2 its own file gone, 3 its own file
    // there, 4 no picture at all, 5 invited with a path.
    const std::vector<std::string> paths{"", dir + "gone.png", own, "", own};
    std::list<CmsMemberInfoEx> list;
    for (unsigned uid = 1; uid <= 5; ++uid) {
        // 3 and 5 have the same existing file as their path, so only the invitation tells them
        // apart.
        list.push_back(member(7, 70, uid, "m", uid == 5 ? 1 : 0));
        list.back().photourllocalstore = paths[uid - 1];
    }
    world.caches.SetMemberList(list);
    std::map<int, UidAppearInfo> map;
    map[1].uid = 1;
    map[1].photourllocalstore = mapped;
    world.caches.SetUidAppearMap(map);

    OrgContent copies;
    world.caches.GetOrgContent(7, 70, copies, 0);
    std::vector<std::string> want;
    for (const CmsMemberInfoEx& m : copies.members)
        want.push_back(sharedSummary(m));
    const std::vector<SharedMemberInfo> first = records(7, 70);
    EXPECT_EQ(summaries(first), want);
    const std::vector<SharedMemberInfo> second = records(7, 70);
    ASSERT_EQ(second.size(), 5u);
    // True where the avatar rule alters the path: the altered copy is made anew on each ask, so
    // two asks give different addresses. 3 and 4 need no alteration and come straight from the
    // cache.
    const std::vector<bool> changed{true, true, false, false, true};
    for (size_t i = 0; i < changed.size(); ++i)
        EXPECT_EQ(first[i].get() != second[i].get(), changed[i]) << "uid " << first[i]->uid;
}

TEST_F(SharedMemberRecordsTest, ReadersKeepTheirRecordsWhileTheCacheChanges)
{
    // A reader thread holds and reads records while the cache renames,
    // merges and replaces members under it: every record it reads is whole.
    std::atomic<bool> done{false};
    // Lets the writer see that the reader is really running; otherwise its rounds could be over
    // before the thread has read anything.
    std::atomic<int> reads{0};
    // Needs no lock: only the reader writes it, and the test looks at it after the join.
    std::vector<std::string> seen;
    std::thread reader([&] {
        while (!done.load()) {
            for (const SharedMemberInfo& m : records(1, 11)) {
                const std::string name = m->name;
                // Allows the starting names of 101, 102 and 104, and whatever begins with "name ",
                // as the writer's renames do. Anything else is a damaged record.
                if (name != "b101" && name != "c102" && name != "e104" && name.rfind("name ", 0) != 0)
                    seen.push_back(name);
            }
            world.caches.ReadFirstMember(101, [&](const CmsMemberInfoEx& m) {
                if (m.uid != 101)
                    seen.push_back("uid " + std::to_string(m.uid));
            });
            reads.fetch_add(1);
        }
    });
    // Runs at least 300 rounds and goes on until the reader has finished 20 passes.
    for (int round = 0; round < 300 || reads.load() < 20; ++round) {
        world.caches.SetCachedMemberName(1, 101, "name " + std::to_string(round));
        if (round % 50 == 0) {
            std::list<CmsMemberInfoEx> merged{member(2, 20, 101, "b101")};
            world.caches.MergeMemberList({org(2, 20, "b-org")}, merged);
        }
        // Replaces the whole list at rounds 0, 100 and 200, which brings "b101" back among the
        // renamed ones.
        if (round % 100 == 0)
            SetUp();
    }
    // Must come before the join, as the reader loops until it sees this.
    done.store(true);
    reader.join();
    // The front is read only when the check fails, so an empty list is no problem here.
    EXPECT_TRUE(seen.empty()) << seen.front();
}

}  // namespace

// A list put in place names the people whose shown name (their first
// entry's) it changed, and whether the cache listed them before: the rest,
// however their entries moved, are left out.
TEST_F(SharedMemberRecordsTest, AListPutInPlaceNamesThePeopleItRenamed)
{
    // With no name of its own, an entry is shown under udata_realname. 102 thus stays "c102" and
    // must not be reported.
    CmsMemberInfoEx ownNameOnly = member(1, 11, 102, "");
    ownNameOnly.udata_realname = "c102";
    CmsMemberInfoEx profileOnly = member(3, 30, 106, "");
    profileOnly.udata_realname = "g106";
    std::list<CmsMemberInfoEx> next = {
        member(1, 10, 100, "a100"),             // unchanged
        member(1, 12, 101, "b101"),             // moved to another group, the same name
        member(2, 20, 101, "other org's"),      // a later entry renamed: not shown
        ownNameOnly,                            // his own profile's name, the same text
        member(1, 11, 103, "d103"),             // new
        member(1, 11, 104, "invited anew", 1),  // renamed
        profileOnly,                            // new, named by his profile
    };
    // Preparing works from the list alone and takes it over, so next is not to be used afterwards.
    // The comparison with the names held so far comes with the install.
    MemberCache::Prepared prepared = ContactCaches::PrepareMemberList(std::move(next));
    std::vector<MemberCache::NameChange> renamed;
    world.caches.InstallMemberList(prepared, &renamed);

    std::vector<std::pair<unsigned, bool>> got;
    for (const MemberCache::NameChange& change : renamed)
        got.emplace_back(change.uid, change.wasListed);
    // Ordered by uid, which the comparison checks too. 101 is missing because his first entry, now
    // in group 12, still says "b101".
    const std::vector<std::pair<unsigned, bool>> want = {{103, false}, {104, true}, {106, false}};
    EXPECT_EQ(got, want);

    // Everybody leaves: each is renamed, from a name the cache gave him.
    MemberCache::Prepared nobody = ContactCaches::PrepareMemberList({});
    // Emptied so that the second answer cannot mix with the first.
    renamed.clear();
    world.caches.InstallMemberList(nobody, &renamed);
    got.clear();
    for (const MemberCache::NameChange& change : renamed)
        got.emplace_back(change.uid, change.wasListed);
    // 103 and 106 now count as listed, because the first install put them in the cache.
    const std::vector<std::pair<unsigned, bool>> gone = {{100, true}, {101, true}, {102, true},
                                                         {103, true}, {104, true}, {106, true}};
    EXPECT_EQ(got, gone);
}
