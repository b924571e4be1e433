/*
 * Checks how applyRosterChanges carries friends added (operation 1), removed (2) or modified (3)
 * into the data cache and the rows on screen. Cache and rows share one record per friend: the
 * cache makes it and finds it by uid, the rows hold the pointer. ListedRows takes the place of the
 * friend tree with plain vectors, so that order, stars, requests and refreshes can be compared
 * directly. All tests but the last fill the list first, because a cache without friend records
 * takes another path.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>

#include "../../shell/ShellTestApp.h"
#include "../ContactsTestWorld.h"
#include "ui/contacts/logic/OrgDataCache.h"
#include "ui/contacts/logic/RosterChanges.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/Singleton.h"

using namespace contactstest;

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(
    new shelltest::AppEnvironment<QGuiApplication>({}, [] { Singleton<AvatarCache>::destroyInstance(); }));

// The friend tree's groups as plain lists of records, the requests by
// sender uid.
class ListedRows : public FriendRows {
public:
    explicit ListedRows(OrgDataCache& cache) : cache(cache) {}
    // Appends, so the rows take the order of friendList(). Going through insertFriend also fills
    // the starred group.
    void fillFriends() override
    {
        cache.loadFriends();
        for (RosterInfo& roster : cache.friendList())
            insertFriend(static_cast<int>(all.size()), cache.addFriendItem(&roster, nullptr));
    }
    // A uid without a request is no error: friends such as 2201 are added without having asked.
    void removeRequest(const std::string& uid) override
    {
        auto it = std::find(requests.begin(), requests.end(), uid);
        if (it != requests.end())
            requests.erase(it);
    }
    // Returns a copy of the pointers, so a caller can insert and remove rows while holding it.
    std::vector<const FRIENDITEMSTRUCT*> friendRows() const override { return {all.begin(), all.end()}; }
    // The index counts places in all and may equal its size, which appends. A starred friend goes
    // to the end of starred whatever its place in all, so that group keeps the order of insertion.
    void insertFriend(int index, FRIENDITEMSTRUCT* record) override
    {
        all.insert(all.begin() + index, record);
        if (record->info->startag == 1)
            starred.push_back(record);
    }
    // Compares pointers without reading the record. For a friend without a star the second group
    // simply has nothing to erase.
    void removeFriend(const FRIENDITEMSTRUCT* record) override
    {
        for (auto* group : {&all, &starred})
            group->erase(std::remove(group->begin(), group->end(), record), group->end());
    }
    void refresh() override { ++refreshes; }

    // Names are read through the records at the time of the call, so a modified friend shows its
    // new name without its row being touched.
    static std::vector<std::string> names(const std::vector<FRIENDITEMSTRUCT*>& group)
    {
        std::vector<std::string> out;
        for (const FRIENDITEMSTRUCT* record : group)
            out.push_back(record->info->displayname);
        return out;
    }

    OrgDataCache& cache;
    std::vector<FRIENDITEMSTRUCT*> all;
    std::vector<FRIENDITEMSTRUCT*> starred;
    std::vector<std::string> requests{"2101", "2102"};
    int refreshes = 0;
};

RosterChange change(int operation, const RosterInfo& roster)
{
    RosterChange made;
    made.roster = roster;
    made.operation = operation;
    return made;
}

class RosterChangesTest : public ::testing::Test {
protected:
    // The list must be filled here, or the first change in a test would fill it from the engine
    // instead of being applied. A failed ASSERT keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(demo.opened);
        rows.fillFriends();
        ASSERT_EQ(ListedRows::names(rows.all), (std::vector<std::string>{"陈思远", "李娜", "王芳", "杨帆", "张伟"}));
    }

    // Looks in the cache's friend list, which is separate from the records friendItem finds; a
    // change has to reach both.
    bool inFriendList(const std::string& uid)
    {
        for (const RosterInfo& roster : cache.friendList())
            if (roster.uid == uid)
                return true;
        return false;
    }

    // The order of declaration matters: contacts takes the address of demo.engine and rows a
    // reference to cache, so each is built after what it uses and destroyed before it.
    DemoEngine demo;
    RecordingContacts contacts{&demo.engine};
    OrgDataCache cache;
    ListedRows rows{cache};
};

// A new friend's row goes before the first unstarred friend whose pinyin
// sorts after the new one's: starred rows are passed over, whatever their
// names.
TEST_F(RosterChangesTest, AnAddedFriendTakesItsPlaceByPinyinAndItsRequestGoes)
{
    struct Case {
        const char* uid;
        const char* name;
        const char* pinyin;
        int star;
        std::vector<std::string> after;
        std::vector<std::string> starredAfter;
    };
    // The cases build on each other. liubei passes the starred 王芳 and stops before 杨帆; aiqing goes
    // before chensiyuan, at place 0; zhulin finds no later name and goes to the end. In
    // starredAfter 艾青 comes last although its pinyin sorts first, since starred friends are
    // appended.
    const Case cases[] = {
        {"2101", "刘备", "liubei", 0, {"陈思远", "李娜", "王芳", "刘备", "杨帆", "张伟"}, {"王芳", "张伟"}},
        {"2201",
         "艾青",
         "aiqing",
         1,
         {"艾青", "陈思远", "李娜", "王芳", "刘备", "杨帆", "张伟"},
         {"王芳", "张伟", "艾青"}},
        {"2202",
         "朱琳",
         "zhulin",
         0,
         {"艾青", "陈思远", "李娜", "王芳", "刘备", "杨帆", "张伟", "朱琳"},
         {"王芳", "张伟", "艾青"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        applyRosterChanges({change(1, demoFriend(c.uid, c.name, c.pinyin, "", c.star))}, cache, rows);
        EXPECT_EQ(ListedRows::names(rows.all), c.after);
        EXPECT_EQ(ListedRows::names(rows.starred), c.starredAfter);
        FRIENDITEMSTRUCT* record = cache.friendItem(std::stoi(c.uid));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->type, 1);
        EXPECT_TRUE(inFriendList(c.uid));
        EXPECT_GT(cache.pinyinIndex().search(c.pinyin), 0) << "found by the search at once";
    }
    EXPECT_EQ(rows.requests, (std::vector<std::string>{"2102"})) << "the accepted request went";

    // Told again (a roster push after the comparison): still one row.
    applyRosterChanges({change(1, demoFriend("2101", "刘备", "liubei", ""))}, cache, rows);
    EXPECT_EQ(std::count(rows.all.begin(), rows.all.end(), cache.friendItem(2101)), 1);
}

TEST_F(RosterChangesTest, AModifiedFriendGetsTheNewDetailsAndAnUnknownOneChangesNothing)
{
    // Taken before the change to show that the record is updated in place: the rows hold this very
    // pointer, and a new record would leave them showing the old one.
    FRIENDITEMSTRUCT* record = cache.friendItem(2002);
    applyRosterChanges({change(3, demoFriend("2002", "李娜娜", "linana", "lnn", 0, "出差中")),
                        change(3, demoFriend("2999", "无名", "wuming", "wm"))},
                       cache, rows);
    EXPECT_EQ(cache.friendItem(2002), record) << "the rows keep their record";
    EXPECT_EQ(record->info->displayname, "李娜娜");
    EXPECT_EQ(record->info->remark, "出差中");
    // One refresh for a list of two changes, the second of which found no friend.
    EXPECT_EQ(rows.refreshes, 1);
    EXPECT_EQ(cache.friendItem(2999), nullptr);
    EXPECT_EQ(rows.all.size(), 5u);
}

// A starred friend who left loses both rows, the record, the place in the
// friend list and in the search; somebody who was no friend changes nothing.
TEST_F(RosterChangesTest, ARemovedFriendLeavesRowsListAndSearch)
{
    // Makes sure the empty result below comes from the removal and not from a search that never
    // found him.
    ASSERT_GT(cache.pinyinIndex().search("zhangwei"), 0);
    applyRosterChanges({change(2, demoFriend("2001", "张伟", "zhangwei", "zw", 1)),
                        change(2, demoFriend("2999", "无名", "wuming", "wm"))},
                       cache, rows);
    EXPECT_EQ(ListedRows::names(rows.all), (std::vector<std::string>{"陈思远", "李娜", "王芳", "杨帆"}));
    EXPECT_EQ(ListedRows::names(rows.starred), (std::vector<std::string>{"王芳"}));
    EXPECT_EQ(cache.friendItem(2001), nullptr);
    EXPECT_FALSE(inFriendList("2001"));
    // The sections describe the last search, so it has to run again after the change.
    cache.pinyinIndex().search("zhangwei");
    EXPECT_FALSE(cache.pinyinIndex().friendSection().visible);
}

// The changes of one event apply in their order: a friend added, renamed
// and removed again in one list is gone at its end.
TEST_F(RosterChangesTest, ChangesOfOneEventApplyInTheirOrder)
{
    // 2101 is added and then renamed, while the removal concerns 2002. Applied first, the rename
    // would meet no record, as with 2999 above, and the row would read 刘备.
    applyRosterChanges({change(1, demoFriend("2101", "刘备", "liubei", "lb")),
                        change(3, demoFriend("2101", "刘玄德", "liuxuande", "lxd")),
                        change(2, demoFriend("2002", "李娜", "lina", "ln"))},
                       cache, rows);
    EXPECT_EQ(ListedRows::names(rows.all), (std::vector<std::string>{"陈思远", "王芳", "刘玄德", "杨帆", "张伟"}));
    // In the reverse order 2101 would be gone at the end.
    applyRosterChanges({change(2, demoFriend("2101", "刘玄德", "liuxuande", "lxd")),
                        change(1, demoFriend("2101", "刘备", "liubei", "lb"))},
                       cache, rows);
    EXPECT_EQ(ListedRows::names(rows.all), (std::vector<std::string>{"陈思远", "王芳", "刘备", "杨帆", "张伟"}))
        << "removed and added again: one row, the new details";
    EXPECT_NE(cache.friendItem(2101), nullptr);
}

// While the cache holds no friend record (a session that started without
// friends, or whose list was not filled yet) the first event fills the
// list from the engine instead; of its changes only the added friends'
// requests go.
TEST(RosterChangesFirst, TheFirstEventFillsTheListAndDropsTheAcceptedRequests)
{
    DemoEngine demo;
    ASSERT_TRUE(demo.opened);
    RecordingContacts contacts{&demo.engine};
    OrgDataCache cache;
    ListedRows rows{cache};
    // The missing fillFriends before this point is what selects the path under test.
    ASSERT_FALSE(cache.hasFriendItems());
    applyRosterChanges(
        {change(1, demoFriend("2101", "刘备", "liubei", "lb")), change(2, demoFriend("2002", "李娜", "lina", "ln"))},
        cache, rows);
    // Neither change shows in the rows: 李娜 stays in spite of her removal and 刘备 is not added,
    // because the list is taken from the engine.
    EXPECT_EQ(ListedRows::names(rows.all), (std::vector<std::string>{"陈思远", "李娜", "王芳", "杨帆", "张伟"}))
        << "the list as the engine holds it";
    EXPECT_EQ(rows.requests, (std::vector<std::string>{"2102"}));
    EXPECT_TRUE(cache.hasFriendItems());
}

}  // namespace
