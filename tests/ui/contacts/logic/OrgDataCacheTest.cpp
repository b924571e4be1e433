/*
 * Checks how OrgDataCache turns the engine's data into the group tree, the friend records and the
 * search index that the views share. The cache reads through the registered contacts engine, so
 * each test has a RecordingContacts in place before it loads anything. Tests then load at once or
 * in slices and look at the result through the tree, the nodes and the index. Many checks compare
 * addresses instead of values, because the views hold pointers into these records and need them to
 * stay put.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>

#include "../../shell/ShellTestApp.h"
#include "../ContactsTestWorld.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(
    new shelltest::AppEnvironment<QGuiApplication>({}, [] { Singleton<AvatarCache>::destroyInstance(); }));

// Keeps the order and any repeats, so a comparison also catches a member listed twice.
std::vector<unsigned> uids(const std::list<CmsMemberInfoEx>& members)
{
    std::vector<unsigned> out;
    for (const CmsMemberInfoEx& m : members)
        out.push_back(m.uid);
    return out;
}

class OrgDataCacheTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on stores that did
    // not open.
    void SetUp() override { ASSERT_TRUE(demo.opened); }

    // The order of these three matters. Each uses the one before it, and destruction runs
    // backwards: the cache goes first, then the wrapper, then the engine it points to.
    DemoEngine demo;
    RecordingContacts contacts{&demo.engine};
    OrgDataCache cache;
};

TEST_F(OrgDataCacheTest, OneLoadReadsEveryOrganisationsWholeTreeOnce)
{
    EXPECT_TRUE(cache.noOrganisations());
    cache.loadOrganisations();
    ASSERT_FALSE(cache.noOrganisations());
    ASSERT_EQ(cache.orgList().size(), 3u);
    // The key is the id of the organisation's top group, 10, and not the organisation's own id, 1.
    ORGNODESTRUCT* node = cache.orgNode(10);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, 0);
    EXPECT_EQ(node->org->name, "示例科技");
    // An unknown id gives null here and enters nothing, unlike groupContent, which answers with an
    // empty content.
    EXPECT_EQ(cache.orgNode(999), nullptr);

    OrgGroupContent& top = cache.groupContent(10);
    // Groups 11 and 12 only; 13 lies one level deeper and belongs to the content of 11.
    ASSERT_EQ(top.groups.size(), 2u);
    EXPECT_EQ(uids(top.members), (std::vector<unsigned>{1001, 3001}));
    std::vector<unsigned> grandchild = uids(cache.groupContent(13).members);
    // Sorted because this check is about who is in the group, not about the order.
    std::sort(grandchild.begin(), grandchild.end());
    EXPECT_EQ(grandchild, (std::vector<unsigned>{3003, 3004})) << "a grandchild group";

    // Loading again reads nothing new: the organisation list keeps its records.
    const CmsOrgInfo* first = &cache.orgList().front();
    cache.loadOrganisations();
    EXPECT_EQ(&cache.orgList().front(), first);
}

TEST_F(OrgDataCacheTest, AnUnknownGroupGetsAnEmptyContent)
{
    cache.loadOrganisations();
    OrgGroupContent& unknown = cache.groupContent(4242);
    EXPECT_TRUE(unknown.groups.empty() && unknown.members.empty());
    EXPECT_EQ(&cache.groupContent(4242), &unknown) << "the lookup enters the empty content";
}

// The search's entries of a person, friend and member alike.
std::vector<PYItem*> entriesOf(PinyinIndex& index, unsigned uid)
{
    // Friends come first, then members. A roster uid is text and a member's uid is a number, hence
    // the two kinds of comparison.
    std::vector<PYItem*> out;
    for (PYItem* entry : index.friends())
        if (entry->roster->uid == std::to_string(uid))
            out.push_back(entry);
    for (PYItem* entry : index.members())
        if (entry->member->uid == uid)
            out.push_back(entry);
    return out;
}

TEST_F(OrgDataCacheTest, ANewPictureReachesEveryRowOfThePersonButNotInvitedOnes)
{
    cache.loadOrganisations();
    cache.loadFriends();
    // 3003 sits in two groups; 3002 is also a friend.
    CmsMemberInfoEx* inResearch = nullptr;
    // Takes the address of the record inside the cache's own list, not of a copy, since the nodes
    // made below point at it.
    for (CmsMemberInfoEx& m : cache.groupContent(11).members)
        if (m.uid == 3003)
            inResearch = &m;
    CmsMemberInfoEx* inClient = nullptr;
    for (CmsMemberInfoEx& m : cache.groupContent(13).members)
        if (m.uid == 3003)
            inClient = &m;
    ASSERT_TRUE(inResearch && inClient);
    MEMBNODESTRUCT* a = cache.newMemberNode(inResearch, 2);
    MEMBNODESTRUCT* b = cache.newMemberNode(inClient, 3);
    // 3006 is expected to be the last member of group 12; the check that follows stops the test if
    // another record is there.
    CmsMemberInfoEx* invited = &cache.groupContent(12).members.back();
    ASSERT_EQ(invited->invitedtag, 1);
    MEMBNODESTRUCT* pending = cache.newMemberNode(invited, 2);
    FRIENDITEMSTRUCT* chen = nullptr;
    for (RosterInfo& r : cache.friendList())
        if (r.uid == "3002")
            chen = cache.addFriendItem(&r, nullptr);
    ASSERT_TRUE(chen);

    // Only the address of this image is compared, so its pixels are left unset. The rows store the
    // pointer they are given, so an image passed in has to live as long as they show it.
    QImage picture(36, 36, QImage::Format_ARGB32);
    cache.updateAvatar(3003, &picture);
    EXPECT_EQ(a->picture, &picture);
    EXPECT_EQ(b->picture, &picture);
    cache.updateAvatar(3006, &picture);
    EXPECT_EQ(pending->picture, nullptr) << "invited members keep their picture";
    cache.updateAvatar(3002, &picture);
    EXPECT_EQ(chen->picture, &picture);
    // The search's rows too: the friend's entry and the member's.
    cache.pinyinIndex().search("");
    const std::vector<PYItem*> searched = entriesOf(cache.pinyinIndex(), 3002);
    // One entry comes from the friends' roster and one from group 11, and both have to receive the
    // picture.
    ASSERT_EQ(searched.size(), 2u) << "3002 is indexed as a friend and as a member";
    for (const PYItem* entry : searched)
        EXPECT_EQ(entry->picture, &picture) << "type " << entry->type;
    const std::vector<PYItem*> invitedEntries = entriesOf(cache.pinyinIndex(), 3006);
    ASSERT_FALSE(invitedEntries.empty());
    for (const PYItem* entry : invitedEntries)
        EXPECT_NE(entry->picture, &picture) << "an invited member's entry keeps its picture";

    // The avatar cache reaches the data cache the same way.
    Singleton<AvatarCache>::getInstance(true)->setAvatar(3003, "");
    // Compares with the address of the image the avatar cache holds, so the row has to point at
    // that very image and not at a copy.
    EXPECT_EQ(a->picture, &Singleton<AvatarCache>::getInstance(true)->getAvatar(3003, ""));
}

TEST_F(OrgDataCacheTest, FriendRecordsAreKeptByUidAndGivenUpOnce)
{
    cache.loadFriends();
    ASSERT_EQ(cache.friendList().size(), 5u);
    EXPECT_FALSE(cache.hasFriendItems());
    RosterInfo& zhang = cache.friendList().front();
    FRIENDITEMSTRUCT* record = cache.addFriendItem(&zhang, nullptr);
    EXPECT_EQ(cache.addFriendItem(&zhang, nullptr), record) << "a second call reuses the record";
    EXPECT_EQ(cache.friendItem(std::stoi(zhang.uid)), record);
    // Taking a record removes it from the cache and hands it to the caller. The second take
    // therefore gives null, and the test has to delete the record itself.
    FRIENDITEMSTRUCT* taken = cache.takeFriendItem(std::stoi(zhang.uid));
    EXPECT_EQ(taken, record);
    EXPECT_EQ(cache.takeFriendItem(std::stoi(zhang.uid)), nullptr);
    delete taken;
}

TEST(OrgDataCacheEmptyTest, AUserWithoutOrganisationsStaysEmptyAndTriesAgain)
{
    CSLMWork engine;
    // Another number than the demo account's, with no organisations or friends written for it, so
    // both loads below find nothing.
    ASSERT_TRUE(engine.SetPhone("13900000000"));
    engine.Caches().LoadCaches();
    RecordingContacts contacts(&engine);
    OrgDataCache cache;
    cache.loadOrganisations();
    EXPECT_TRUE(cache.noOrganisations());
    EXPECT_TRUE(cache.orgList().empty());
    cache.loadFriends();
    EXPECT_TRUE(cache.friendList().empty());
}

}  // namespace

namespace {

// Every group's content (its groups' ids and its members' uids, in order),
// walking from each organisation's top group.
std::vector<std::vector<unsigned>> wholeTree(OrgDataCache& cache)
{
    // Walks with a stack, so the group pushed last is read first: top groups pushed as 10, 20, 30
    // are read as 30, 20, 10. Each row starts with the group's id, followed by its child groups
    // and its members; group 11 gives 11, 13 and then its members' uids. Two caches compare equal
    // only if their order agrees as well. The walk ends because the groups form a tree; a cycle
    // would keep it going.
    std::vector<std::vector<unsigned>> out;
    std::vector<unsigned> pending;
    for (const CmsOrgInfo& org : cache.orgList())
        pending.push_back(org.root_grpid);
    while (!pending.empty()) {
        const unsigned grpid = pending.back();
        pending.pop_back();
        OrgGroupContent& content = cache.groupContent(grpid);
        std::vector<unsigned> row{grpid};
        for (const CmsGroupInfo& g : content.groups) {
            row.push_back(g.grpid);
            pending.push_back(g.grpid);
        }
        std::vector<unsigned> members = uids(content.members);
        row.insert(row.end(), members.begin(), members.end());
        out.push_back(row);
    }
    return out;
}

// The index's member entries (the group of the record each one points
// at, and the uid) and what a search marks.
std::vector<std::pair<unsigned, unsigned>> indexed(PinyinIndex& index, const std::string& keyword)
{
    // An entry the search did not mark gets group 0, an id no demo group has. A marked 3004 is
    // {13, 3004} and an unmarked one {0, 3004}, so one comparison covers the order, the records
    // and the marks.
    std::vector<std::pair<unsigned, unsigned>> out;
    // Has to run before the loop, because it sets the matched flags the loop reads.
    index.search(keyword);
    for (const PYItem* item : index.members())
        out.push_back({item->matched ? item->member->grpid : 0u, item->member->uid});
    return out;
}

TEST_F(OrgDataCacheTest, ALoadInSlicesEndsWithWhatOneLoadGives)
{
    // A second cache beside the fixture's, reading the same engine, so that the two ways of
    // loading can be compared.
    OrgDataCache sliced;
    QObject receiver;
    int told = 0;
    // The shortest slices: a slice ends after every group read.
    sliced.loadOrganisationsInSlices(
        &receiver, [&] { ++told; }, std::chrono::microseconds(0));
    EXPECT_TRUE(sliced.loading());
    EXPECT_EQ(told, 0) << "nothing is read before the event loop runs";
    QElapsedTimer clock;
    // The limit of 30 seconds turns a load that never ends into a failed check instead of a
    // hanging test.
    clock.start();
    int turns = 0;
    while (told == 0 && clock.elapsed() < 30000) {
        QCoreApplication::processEvents();
        ++turns;
    }
    ASSERT_EQ(told, 1);
    EXPECT_GT(turns, 3) << "more than one slice";
    EXPECT_FALSE(sliced.loading());

    cache.loadOrganisations();
    ASSERT_EQ(sliced.orgList().size(), cache.orgList().size());
    EXPECT_EQ(wholeTree(sliced), wholeTree(cache));
    // Covers the empty keyword, the beginnings of pinyin names, a Chinese character and a word
    // that matches nobody.
    for (const char* keyword : {"", "zh", "陈", "li", "nobody"}) {
        SCOPED_TRACE(keyword);
        EXPECT_EQ(indexed(sliced.pinyinIndex(), keyword), indexed(cache.pinyinIndex(), keyword));
    }

    // Once loaded, the next ask is answered at once.
    sliced.loadOrganisationsInSlices(&receiver, [&] { ++told; });
    // Counted without another turn of the event loop, so the callback ran inside the call itself.
    // A caller has to be ready for that.
    EXPECT_EQ(told, 2);
}

TEST_F(OrgDataCacheTest, ALoadInSlicesIsFinishedOnAskAndTellsOnlyLiveReceivers)
{
    int toldLive = 0;
    int toldGone = 0;
    QObject live;
    // On the heap so that it can be destroyed while the load it waits for is still running.
    auto* gone = new QObject;
    cache.loadOrganisationsInSlices(
        &live, [&] { ++toldLive; }, std::chrono::microseconds(0));
    // This ask comes while the first load is under way and brings its own receiver. One load has
    // to serve both.
    cache.loadOrganisationsInSlices(
        gone, [&] { ++toldGone; }, std::chrono::microseconds(0));
    delete gone;
    // Reads all that remains before it returns, but leaves the callbacks to the event loop. A
    // caller can use the data at once and is still told later.
    cache.finishLoading();
    EXPECT_FALSE(cache.loading());
    ASSERT_EQ(cache.groupContent(10).groups.size(), 2u) << "all there without the event loop";
    EXPECT_EQ(toldLive, 0) << "told from the event loop";
    QElapsedTimer clock;
    clock.start();
    while (toldLive == 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents();
    EXPECT_EQ(toldLive, 1);
    EXPECT_EQ(toldGone, 0);

    // A cache that goes while loading leaves nothing queued behind.
    {
        // Destroyed at the end of this block with its load barely begun. The turn of the event
        // loop after it would run any slice or callback left behind, and toldLive would then go
        // past 1.
        OrgDataCache going;
        going.loadOrganisationsInSlices(
            &live, [&] { ++toldLive; }, std::chrono::microseconds(0));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(toldLive, 1);
}

}  // namespace

namespace {

// The members a search marks, as uid and name.
std::vector<std::string> markedMembers(PinyinIndex& index, const std::string& keyword)
{
    // Returns only marked entries, one string for each, so a person marked twice would show up
    // twice.
    std::vector<std::string> out;
    index.search(keyword);
    for (const PYItem* item : index.members())
        if (item->matched)
            out.push_back(std::to_string(item->member->uid) + " " + item->member->name);
    return out;
}

std::vector<std::string> namesOf(const std::list<CmsMemberInfoEx>& members, unsigned uid)
{
    // An empty result means the uid is missing, and two names mean it is listed twice; comparing
    // with a one-element list rules out both.
    std::vector<std::string> out;
    for (const CmsMemberInfoEx& m : members)
        if (m.uid == uid)
            out.push_back(m.name);
    return out;
}

TEST_F(OrgDataCacheTest, AMemberChangedByTheEngineAfterTheLoadShowsAtTheNextLoad)
{
    cache.loadOrganisations();
    // Marked once although 3003 sits in two groups: the search has a single member entry for this
    // person.
    ASSERT_EQ(markedMembers(cache.pinyinIndex(), "zhaomin"), (std::vector<std::string>{"3003 赵敏"}));
    const PYItem* entry = nullptr;
    for (const PYItem* item : cache.pinyinIndex().members())
        if (item->matched)
            entry = item;
    ASSERT_NE(entry, nullptr);

    // The change names an organisation and a person but no group, so it has to reach the records
    // in both 11 and 13. The flag says that the name is the changed field.
    CmsMemberInfo info;
    info.orgid = 1;
    info.uid = 3003;
    info.name = "赵敏敏";
    info.nameChanged = true;
    // Changes the engine's caches only; the OrgDataCache loaded before is not told.
    demo.engine.Caches().ApplyMemberChanges(info);

    EXPECT_EQ(entry->member->name, "赵敏") << "what the views loaded is not changed under them";
    EXPECT_EQ(namesOf(cache.groupContent(11).members, 3003), (std::vector<std::string>{"赵敏"}));
    EXPECT_TRUE(markedMembers(cache.pinyinIndex(), "赵敏敏").empty());

    // A new cache is needed to see the change, because a second loadOrganisations on a loaded one
    // keeps the records it has.
    OrgDataCache reloaded;
    reloaded.loadOrganisations();
    EXPECT_EQ(namesOf(reloaded.groupContent(11).members, 3003), (std::vector<std::string>{"赵敏敏"}));
    EXPECT_EQ(namesOf(reloaded.groupContent(13).members, 3003), (std::vector<std::string>{"赵敏敏"}));
    EXPECT_EQ(markedMembers(reloaded.pinyinIndex(), "赵敏敏"), (std::vector<std::string>{"3003 赵敏敏"}));
    // The entry still points at the first cache's record, so a reload elsewhere must neither
    // rewrite nor free it.
    EXPECT_EQ(entry->member->name, "赵敏") << "the first load's records stay while it holds them";
}

}  // namespace

namespace {

TEST_F(OrgDataCacheTest, TheTreeAndTheSearchPointAtTheSameRecords)
{
    cache.loadOrganisations();
    ASSERT_EQ(cache.childGroups(10).size(), 2u);
    // Equal addresses mean that both calls give the same list, not two lists with equal content.
    EXPECT_EQ(&cache.childGroups(10), &cache.groupContent(10).groups);
    // A plain pointer without ownership; it stays good because the cache goes on holding the
    // shared record.
    const CmsMemberInfoEx* inGroup = nullptr;
    for (const SharedMemberInfo& m : cache.groupMembers(11))
        if (m->uid == 3002)
            inGroup = m.get();
    ASSERT_NE(inGroup, nullptr);
    const PYItem* indexed = nullptr;
    // The matched flags belong to the latest search, so this has to come before the loop that
    // reads them.
    cache.pinyinIndex().search("chensiyuan");
    for (const PYItem* item : cache.pinyinIndex().members())
        if (item->matched)
            indexed = item;
    ASSERT_NE(indexed, nullptr);
    // With one record behind both, a row and a search entry cannot show different data for the
    // same member.
    EXPECT_EQ(indexed->member, inGroup) << "one record for the row and the search entry";
    EXPECT_EQ(cache.newMemberNode(inGroup, 2)->member, inGroup);
    EXPECT_TRUE(cache.groupMembers(4242).empty());
}

// A friend made during the session is searched like the friends of the
// sign-in, without a restart.
TEST_F(OrgDataCacheTest, AFriendWhoArrivesAfterTheLoadIsFoundAtOnce)
{
    cache.loadOrganisations();
    cache.loadFriends();
    // The returned pointer is the cache's own record, not the temporary passed in. Uid 5001 also
    // belongs to a member with another name, so the loop below looks only at friends.
    RosterInfo* kept = cache.appendFriend(demoFriend("5001", "孙新", "sunxin", "sx"));
    // The full name, the whole pinyin and the initials each have to find the new friend.
    for (const std::string keyword : {"孙新", "sunxin", "sx"}) {
        SCOPED_TRACE(keyword);
        cache.pinyinIndex().search(keyword);
        EXPECT_TRUE(cache.pinyinIndex().friendSection().visible);
        std::vector<const RosterInfo*> found;
        for (const PYItem* item : cache.pinyinIndex().friends())
            if (item->matched)
                found.push_back(item->roster);
        // Comparing the whole list of pointers proves two things: nobody else is marked, and the
        // index points at the record the cache kept.
        EXPECT_EQ(found, std::vector<const RosterInfo*>{kept});
    }
}

}  // namespace
