// rst.db: the roster table.
#include "store/CSRstDB.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "StoreDocsFixture.h"

namespace {

using storetest::StoreDocs;

const std::string kMobile = "13800000001";

RosterInfo item(const std::string& uid, const std::string& zmpyq)
{
    RosterInfo r;
    r.jid = uid + "@im.example";
    r.uid = uid;
    r.displayname = "name " + uid;
    r.remark = "signature " + uid;
    r.beizhu = "note " + uid;
    r.sub = "both";
    r.ask = "";
    r.show = "online";
    r.photourl = "http://files/" + uid;
    r.photourllocalstore = "/docs/" + uid + ".png";
    r.sex = "1";
    r.mobile = "1380000" + uid;
    r.startag = 0;
    r.photostatus = 0;
    r.ntop = 0;
    r.echo = "echo";
    r.zmpyq = zmpyq;
    // Takes the first byte, not the first character; an empty zmpyq gives an empty zmpyf.
    r.zmpyf = zmpyq.substr(0, 1);
    r.gqpyq = "gq";
    r.gqpyf = "g";
    r.bzpyq = "bz";
    r.bzpyf = "b";
    return r;
}

// Joins the uids, not the full jids, with commas and in list order, so one string comparison
// checks both content and order. An empty list gives an empty string.
std::string jids(const std::list<RosterInfo>& roster)
{
    std::string text;
    for (const RosterInfo& r : roster) {
        text += (text.empty() ? "" : ",") + r.uid;
    }
    return text;
}

class RstRosterTest : public StoreDocs {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on an
    // open store.
    void SetUp() override { ASSERT_TRUE(store.Init(kMobile)); }
    std::string path() const { return accountDb(kMobile, "rst.db"); }

    // Returns the roster as LoadRoster orders it and drops the requests loaded with it. EXPECT is
    // used because ASSERT only compiles in functions returning void; after a failed load the test
    // is marked failed but goes on.
    std::list<RosterInfo> load()
    {
        std::list<RosterInfo> roster;
        std::list<SubAskData> requests;
        EXPECT_TRUE(store.LoadRoster(roster, requests));
        return roster;
    }

    // Stores items 1..3 (zmpyq b, a, B).
    void storeThree()
    {
        // Byte order puts B (0x42) before a (0x61) and b (0x62), so these load as 3,2,1. An order
        // that ignored case would put 2 first.
        std::list<RosterInfo> roster{item("1", "b"), item("2", "a"), item("3", "B")};
        ASSERT_TRUE(store.ReplaceRoster(roster));
    }

    CSRstDB store;
};

TEST_F(RstRosterTest, ReplaceGivesBackTheStoredRowsOrderedByteWise)
{
    // The primary key on jid is what makes a repeated jid fail in the tests below.
    EXPECT_EQ(tableSql(path(), "LumoRosterInfo"),
              "CREATE TABLE LumoRosterInfo (jid VARCHAR PRIMARY KEY NOT NULL,uid VARCHAR,displayname VARCHAR,"
              "remark VARCHAR,sub VARCHAR,ask VARCHAR,show VARCHAR,photourl VARCHAR,photourllocalstore VARCHAR,"
              "sex VARCHAR,startag int,photostatus int,ntop int,topdate VARCHAR,echo VARCHAR,mobile VARCHAR,"
              "beizhu VARCHAR,zmpyq VARCHAR,zmpyf VARCHAR,gqpyq VARCHAR,gqpyf VARCHAR,bzpyq VARCHAR,bzpyf VARCHAR)");

    RosterInfo first = item("1", "b");
    // These five fields have no column in the table; they get values here so that their loss can
    // be seen after the replacement.
    first.oldphotourl = "unstored";
    first.oldphotourllocalstore = "unstored";
    first.photochanged = 1;
    first.isnew = 1;
    first.namechanged = 1;
    first.startag = 1;
    first.photostatus = 2;
    first.ntop = 1;
    first.topdate = "2014-01-01";
    std::list<RosterInfo> roster{first, item("2", "a"), item("3", "B")};
    ASSERT_TRUE(store.ReplaceRoster(roster));
    // ReplaceRoster refills the caller's list from the table, so the order changes from 1,2,3 to
    // 3,2,1.
    EXPECT_EQ(jids(roster), "3,2,1");

    // The item with zmpyq "b" sorts last, so first is now at the back.
    const RosterInfo& back = roster.back();
    EXPECT_EQ(back.jid, first.jid);
    EXPECT_EQ(back.beizhu, first.beizhu);
    EXPECT_EQ(back.mobile, first.mobile);
    EXPECT_EQ(back.startag, 1);
    EXPECT_EQ(back.photostatus, 2);
    EXPECT_EQ(back.ntop, 1);
    EXPECT_EQ(back.topdate, "2014-01-01");
    EXPECT_EQ(back.bzpyf, "b");
    // Empty and zero values show that the list was read back from the table and not merely sorted
    // in place.
    EXPECT_EQ(back.oldphotourl, "");
    EXPECT_EQ(back.oldphotourllocalstore, "");
    EXPECT_EQ(back.photochanged, 0);
    EXPECT_EQ(back.isnew, 0);
    EXPECT_EQ(back.namechanged, 0);
    EXPECT_EQ(jids(load()), "3,2,1");

    // An empty list is a valid roster: it clears the table and is not treated as an error.
    std::list<RosterInfo> empty;
    ASSERT_TRUE(store.ReplaceRoster(empty));
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoRosterInfo;"), 0);
}

TEST_F(RstRosterTest, ADuplicateJidLeavesThePreviousRosterWhole)
{
    storeThree();
    // The clash comes with the third item, after two that could be stored, so the replacement must
    // be undone as a whole. The caller's list also stays as passed, 4,5,4.
    std::list<RosterInfo> bad{item("4", "d"), item("5", "e"), item("4", "f")};
    EXPECT_FALSE(store.ReplaceRoster(bad));
    EXPECT_EQ(jids(bad), "4,5,4");
    EXPECT_EQ(jids(load()), "3,2,1");
}

TEST_F(RstRosterTest, AwkwardTextsRoundTripAndChangeNoOtherRow)
{
    storeThree();
    std::list<std::string> values(std::begin(storetest::kAwkwardValues), std::end(storetest::kAwkwardValues));
    values.push_back(storetest::longValue());
    values.push_back(std::string("\xD5\xC5\xC8\xFD"));  // GBK bytes, kept as they are
    // Spliced into the statement as text, this would end the value early and set the remark of
    // every row.
    values.push_back("x' where 1=1; --");
    for (const std::string& value : values) {
        ASSERT_TRUE(store.UpdateRosterRemark("2@im.example", value));
        // All three rows are read after each update, so a change that reached a neighbour shows at
        // once.
        for (const RosterInfo& r : load()) {
            EXPECT_EQ(r.remark, r.uid == "2" ? value : "signature " + r.uid);
        }
    }
    // The same check for the path that inserts rows, with quotes in two columns and a multi-byte
    // character.
    std::list<RosterInfo> roster{item("9", "x' or '1'='1")};
    roster.front().displayname = "O'Brien 王";
    ASSERT_TRUE(store.ReplaceRoster(roster));
    EXPECT_EQ(roster.front().displayname, "O'Brien 王");
    EXPECT_EQ(roster.front().zmpyq, "x' or '1'='1");
}

TEST_F(RstRosterTest, SingleColumnUpdates)
{
    storeThree();
    const std::string jid = "1@im.example";
    // The star is stored as a flag: 5 becomes 1.
    ASSERT_TRUE(store.SetRosterStar(jid, 5));
    EXPECT_EQ(countRaw(path(), "select startag from LumoRosterInfo where uid='1';"), 1);
    ASSERT_TRUE(store.SetRosterStar(jid, 0));
    EXPECT_EQ(countRaw(path(), "select startag from LumoRosterInfo where uid='1';"), 0);

    ASSERT_TRUE(store.UpdateRosterPhoto(jid, "/docs/new.png", 0));
    ASSERT_TRUE(store.SetRosterTop(jid, 1, "2014-05-05"));
    ASSERT_TRUE(store.UpdateRosterSub(jid, "from"));
    ASSERT_TRUE(store.UpdateRosterDisplayName(jid, "renamed"));
    ASSERT_TRUE(store.UpdateRosterShow(jid, "away"));
    // One read after all five updates also shows that no later update undid an earlier one.
    RosterInfo r;
    ASSERT_TRUE(store.SelectRosterByUid(1, r));
    EXPECT_EQ(r.photourllocalstore, "/docs/new.png");
    EXPECT_EQ(r.ntop, 1);
    EXPECT_EQ(r.topdate, "2014-05-05");
    EXPECT_EQ(r.sub, "from");
    EXPECT_EQ(r.displayname, "renamed");
    EXPECT_EQ(r.show, "away");

    // With ntop 0 the date argument is not stored and topdate ends up empty, as checked below.
    ASSERT_TRUE(store.SetRosterTop(jid, 0, "ignored"));
    ASSERT_TRUE(store.SetAllRosterShow("offline"));
    RosterInfo item1 = item("1", "b");
    item1.displayname = "item update";
    item1.photourl = "http://p2";
    item1.photostatus = 1;
    ASSERT_TRUE(store.UpdateRosterItem(item1));
    // With photostatus 7 the call still returns true but writes nothing, so the name and status of
    // the update before it remain.
    item1.photostatus = 7;
    item1.displayname = "not written";
    ASSERT_TRUE(store.UpdateRosterItem(item1));
    ASSERT_TRUE(store.SelectRosterByUid(1, r));
    EXPECT_EQ(r.ntop, 0);
    EXPECT_EQ(r.topdate, "");
    EXPECT_EQ(r.show, "offline");
    EXPECT_EQ(r.displayname, "item update");
    EXPECT_EQ(r.photourl, "http://p2");
    EXPECT_EQ(r.photostatus, 1);
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoRosterInfo where show='offline';"), 3);

    // No row has uid 77. The call still returns true and leaves the struct as it was, so true
    // means the query ran, not that a row was found.
    RosterInfo untouched = item("77", "z");
    ASSERT_TRUE(store.SelectRosterByUid(77, untouched));
    EXPECT_EQ(untouched.displayname, "name 77");
}

TEST_F(RstRosterTest, DeleteAndSelectBySelector)
{
    std::list<RosterInfo> roster{item("1", "b"), item("2", "a"), item("3", "B")};
    // Item 1 alone gets photostatus 1 and item 3 alone gets startag 1, so selectors 11 and 12
    // match one different row each.
    roster.front().photostatus = 1;
    roster.back().startag = 1;
    ASSERT_TRUE(store.ReplaceRoster(roster));

    struct Case {
        int selector;
        std::string value;
        bool ok;
        size_t matched;
    };
    // Selector 0 takes all rows; 1 matches jid, 2 uid, 5 sub, 10 sex, 11 photostatus and 12
    // startag. Text that is not a number is refused for selector 11, and 13 is unknown, so both
    // return false with an empty list.
    const Case cases[] = {{0, "", true, 3},     {1, "2@im.example", true, 1}, {2, "3", true, 1},
                          {5, "both", true, 3}, {10, "1", true, 3},           {11, "1", true, 1},
                          {12, "1", true, 1},   {11, "1 or 1=1", false, 0},   {13, "x", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        std::list<RosterInfo> found;
        EXPECT_EQ(store.SelectRosters(c.selector, c.value, found), c.ok);
        EXPECT_EQ(found.size(), c.matched);
    }

    // Unlike SelectRosters, a delete with an unknown selector returns true, and it removes
    // nothing.
    EXPECT_TRUE(store.DeleteRosterBy(13, "x"));
    EXPECT_FALSE(store.DeleteRosterBy(11, "1 or 1=1"));
    // The quote is part of the value compared, so no jid matches; that still counts as success,
    // and all three rows stay.
    EXPECT_TRUE(store.DeleteRosterBy(1, "2@im.example' or '1'='1"));
    EXPECT_EQ(jids(load()), "3,2,1");
    EXPECT_TRUE(store.DeleteRosterBy(11, "1"));
    EXPECT_EQ(jids(load()), "3,2");
    EXPECT_TRUE(store.DeleteRosterBy(12, "1"));
    EXPECT_EQ(jids(load()), "2");
    EXPECT_TRUE(store.DeleteRosterBy(1, "2@im.example"));
    EXPECT_EQ(jids(load()), "");
    storeThree();
    EXPECT_TRUE(store.DeleteRosterBy(0, ""));
    EXPECT_EQ(jids(load()), "");
}

TEST_F(RstRosterTest, MobilesAreSetByUid)
{
    // The uids share leading digits, so a match on part of the uid would also change 4 or 420.
    std::list<RosterInfo> roster{item("42", "a"), item("4", "b"), item("420", "c")};
    ASSERT_TRUE(store.ReplaceRoster(roster));
    CmsMemberInfo member;
    member.uid = 42;
    member.mobile = "13912345678";
    CmsMemberInfo unknown;
    unknown.uid = 7;
    unknown.mobile = "1";
    // Uid 7 has no row; it is passed over without failing the call.
    ASSERT_TRUE(store.UpdateRosterMobiles({member, unknown}));
    for (const RosterInfo& r : load()) {
        EXPECT_EQ(r.mobile, r.uid == "42" ? "13912345678" : "1380000" + r.uid);
    }
}

TEST_F(RstRosterTest, InsertedRowsAreSelectedUnordered)
{
    ASSERT_TRUE(store.InsertRoster(item("5", "e")));
    // The second insert has the same jid and is refused; the zmpyq "e" found below shows that the
    // first row was not overwritten.
    EXPECT_FALSE(store.InsertRoster(item("5", "f")));
    std::list<RosterInfo> found;
    ASSERT_TRUE(store.SelectRosters(0, "", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().zmpyq, "e");
}

TEST_F(RstRosterTest, ConcurrentReplacementsNeverInterleave)
{
    // Each writer stores rosters whose items all carry its own mark; a reader
    // must only ever see one writer's roster whole.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 3; ++writer) {
        threads.emplace_back([&, writer] {
            CSRstDB& shared = store;
            for (int round = 0; round < 10; ++round) {
                std::list<RosterInfo> roster;
                for (int i = 0; i < 5; ++i) {
                    // Writer 2 uses uids 200 to 204, for example, so jids of different writers do
                    // not clash and a duplicate key cannot be the cause of a failure.
                    RosterInfo r = item(std::to_string(writer * 100 + i), "k" + std::to_string(i));
                    r.echo = "writer " + std::to_string(writer);
                    roster.push_back(r);
                }
                // The list comes back refilled from the table, so a size other than 5 means
                // another writer's rows were lost or mixed in.
                if (!shared.ReplaceRoster(roster) || roster.size() != 5) {
                    ++failures;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 20; ++round) {
            std::list<RosterInfo> roster = load();
            // An empty roster passes, since the reader may run before the first replacement; any
            // other must have five rows with one mark.
            for (const RosterInfo& r : roster) {
                if (r.echo != roster.front().echo || roster.size() != 5) {
                    ++failures;
                }
            }
        }
    });
    // The threads use the store and the counter by reference, so they must end before the count is
    // read and the fixture is destroyed.
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
