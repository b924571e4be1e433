// rst.db: the pending friend requests.
#include "store/CSRstDB.h"

#include <gtest/gtest.h>

#include "StoreDocsFixture.h"

namespace {

using storetest::StoreDocs;

// Exercises the pending-request half of CSRstDB against a real rst.db: saving, inserting, listing,
// deleting and the combined sign-in load. Each test starts from its own fixture, whose SetUp opens
// the store for one account, then checks the outcome through the lists the store fills and, where
// the row count matters, by raw SQL on the file. The store appends to the lists it is given, so
// the tests either start them non-empty to prove that or clear them between calls.
const std::string kMobile = "13800000001";

// Leaves nsub at the default of SubAskData, which the merge test relies on when it expects 0 in
// the stored row. The sender's uid is worked into the jid, name and echo, so a row can be traced
// back to its sender.
SubAskData request(const std::string& fromuid, const std::string& date)
{
    SubAskData r;
    r.fromjid = fromuid + "@im.example";
    r.tojid = "100@im.example";
    r.fromuid = fromuid;
    r.touid = "100";
    r.fromname = "name " + fromuid;
    r.fromecho = "hello from " + fromuid;
    r.toname = "me";
    r.fromdate = date;
    return r;
}

class RstSubAskTest : public StoreDocs {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a store
    // that did not open.
    void SetUp() override { ASSERT_TRUE(store.Init(kMobile)); }
    std::string path() const { return accountDb(kMobile, "rst.db"); }
    CSRstDB store;
};

TEST_F(RstSubAskTest, ARepeatedRequestMergesIntoTheStoredRow)
{
    std::list<SubAskData> all;
    // Starts at the opposite of the expected answer, so the check passes only if the call writes
    // the flag. The second save does the same with false.
    bool existed = true;
    ASSERT_TRUE(store.SaveSubAsk(request("7", "2014-01-01"), all, existed));
    EXPECT_FALSE(existed);
    ASSERT_EQ(all.size(), 1u);

    SubAskData second = request("7", "2014-02-02");
    // The recipient fields, the sender's jid and nsub are changed here only to show that a merge
    // ignores them. Just the date, name and echo of the second request reach the stored row.
    second.fromjid = "other@im.example";
    second.tojid = "other";
    second.touid = "other";
    second.toname = "other";
    second.fromname = "renamed";
    second.fromecho = "again";
    second.nsub = 3;
    // One blank element is there beforehand, so a size of 2 proves the call appends, and the
    // stored row has to be read from the back.
    std::list<SubAskData> listed(1);
    existed = false;
    ASSERT_TRUE(store.SaveSubAsk(second, listed, existed));
    EXPECT_TRUE(existed);
    ASSERT_EQ(listed.size(), 2u);  // appended after what the list held
    const SubAskData& row = listed.back();
    EXPECT_EQ(row.fromdate, "2014-02-02");
    EXPECT_EQ(row.fromname, "renamed");
    EXPECT_EQ(row.fromecho, "again");
    EXPECT_EQ(row.fromjid, "7@im.example");
    EXPECT_EQ(row.tojid, "100@im.example");
    EXPECT_EQ(row.touid, "100");
    EXPECT_EQ(row.toname, "me");
    EXPECT_EQ(row.nsub, 0);
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoSubAskTable;"), 1);
}

TEST_F(RstSubAskTest, AwkwardTextsRoundTripAndChangeNoOtherRow)
{
    std::list<SubAskData> all;
    bool existed = false;
    ASSERT_TRUE(store.SaveSubAsk(request("1", "d1"), all, existed));
    std::list<std::string> values(std::begin(storetest::kAwkwardValues), std::end(storetest::kAwkwardValues));
    values.push_back(storetest::longValue());
    // The quote in this value would end a string literal if it were pasted into the SQL text, so
    // it has to come back as plain text.
    values.push_back("x', fromname = 'hijacked");
    for (const std::string& value : values) {
        // Uid 2 is new for the first value and already stored for each later one, so the values
        // pass through both the insert and the merge. The table stays at two rows, and uid 1 is
        // the control that must not change.
        SubAskData r = request("2", "d2");
        r.fromname = value;
        r.fromecho = value;
        all.clear();
        ASSERT_TRUE(store.SaveSubAsk(r, all, existed));
        std::list<SubAskData> requests;
        ASSERT_TRUE(store.SelectSubAsks(requests));
        ASSERT_EQ(requests.size(), 2u);
        for (const SubAskData& got : requests) {
            EXPECT_EQ(got.fromname, got.fromuid == "2" ? value : "name 1");
            EXPECT_EQ(got.fromecho, got.fromuid == "2" ? value : "hello from 1");
        }
    }
}

TEST_F(RstSubAskTest, DeleteRemovesEveryRowOfTheUid)
{
    ASSERT_TRUE(store.InsertSubAsk(request("7", "a")));
    // InsertSubAsk does not merge as SaveSubAsk does: the same uid gives a second row, which the
    // delete below must remove as well.
    ASSERT_TRUE(store.InsertSubAsk(request("7", "b")));
    ASSERT_TRUE(store.InsertSubAsk(request("8", "c")));
    // The whole text is compared as a uid and matches none, so all three rows stay. A delete that
    // matches nothing still returns true, as with "nobody" below.
    ASSERT_TRUE(store.DeleteSubAsk("7' or '1'='1"));
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoSubAskTable;"), 3);
    ASSERT_TRUE(store.DeleteSubAsk("7"));
    ASSERT_TRUE(store.DeleteSubAsk("nobody"));
    std::list<SubAskData> requests;
    ASSERT_TRUE(store.SelectSubAsks(requests));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().fromuid, "8");
}

TEST_F(RstSubAskTest, SignInLoadReadsRosterAndRequests)
{
    // Both lists hold one blank element while the tables are still empty, so an unchanged size of
    // 1 shows that loading neither clears them nor adds to them.
    std::list<RosterInfo> roster(1);
    std::list<SubAskData> requests(1);
    ASSERT_TRUE(store.LoadRoster(roster, requests));
    EXPECT_EQ(roster.size(), 1u);
    EXPECT_EQ(requests.size(), 1u);
    ASSERT_TRUE(store.SelectSubAsks(requests));
    EXPECT_EQ(requests.size(), 1u);

    RosterInfo a;
    a.jid = "1@im";
    a.uid = "1";
    a.zmpyq = "zhang";
    RosterInfo b = a;
    b.jid = "2@im";
    b.uid = "2";
    // "li" sorts before "zhang", so uid 2 is expected at the front of the loaded roster although
    // it is second in the list handed to ReplaceRoster.
    b.zmpyq = "li";
    std::list<RosterInfo> replace{a, b};
    ASSERT_TRUE(store.ReplaceRoster(replace));
    SubAskData r = request("9", "d");
    r.fromname = "张三";
    ASSERT_TRUE(store.InsertSubAsk(r));

    roster.clear();
    requests.clear();
    ASSERT_TRUE(store.LoadRoster(roster, requests));
    ASSERT_EQ(roster.size(), 2u);
    EXPECT_EQ(roster.front().uid, "2");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().fromname, "张三");
}

TEST_F(RstSubAskTest, AFailedWriteIsReportedAndLeavesTheListAlone)
{
    // A trigger makes the insert fail inside the transaction.
    execRaw(path(),
            "create trigger refuse before insert on LumoSubAskTable begin select raise(abort, 'refused'); end;");
    std::list<SubAskData> all;
    bool existed = true;
    // The trigger aborts the insert, so the save must return false, add nothing to the list and
    // leave the table empty.
    EXPECT_FALSE(store.SaveSubAsk(request("7", "d"), all, existed));
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoSubAskTable;"), 0);
}

}  // namespace
