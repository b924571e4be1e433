// rst.db: the file with its three tables, and the user cards.
#include "store/CSRstDB.h"

#include <gtest/gtest.h>

#include "StoreDocsFixture.h"

namespace {

using storetest::StoreDocs;

// Covers the rst.db file itself and the user card functions of CSRstDB: creating the tables,
// inserting, selecting and deleting by a numbered selector, and the two updates that each own
// different columns. The tests write through the store and check through it or by raw SQL on the
// same file, so a wrong result cannot hide behind a matching read. Cards are keyed by jid, while
// the updates find their row by uid.
const std::string kMobile = "13800000001";

// Each text is derived from uid except hobby, sex and birthday, which are the same on every card
// so that a select on them finds several rows. jidFull and userPswd have no column and must come
// back empty. photostate is 2 so that it differs from the 0 a null column reads as.
UserInfo card(const std::string& jid, const std::string& uid, const std::string& phone)
{
    UserInfo c;
    c.email = uid + "@mail.example";
    c.jid = jid;
    c.phone = phone;
    c.hobby = "chess";
    c.signature = "sig " + uid;
    c.sex = "1";
    c.birthday = "1990-01-01";
    c.photoUrl = "http://files/" + uid + ".png";
    c.displayName = "name " + uid;
    c.pinYinName = "py" + uid;
    c.simplePYName = "p" + uid;
    c.uid = uid;
    c.photolocal = "/docs/" + uid + ".png";
    c.photostate = 2;
    c.tel = "010-" + uid;
    c.jidFull = "not stored";
    c.userPswd = "not stored";
    return c;
}

class RstDBTest : public StoreDocs {
protected:
    void SetUp() override { ASSERT_TRUE(store.Init(kMobile)); }
    std::string path() const { return accountDb(kMobile, "rst.db"); }
    CSRstDB store;
};

TEST_F(RstDBTest, InitCreatesTheThreeTablesInOrder)
{
    // Only the owner may read or write the file.
    EXPECT_EQ(fileMode(path()), 0600);
    // Rowids in sqlite_master grow as objects are added, so sorting by them gives the order in
    // which the tables were created.
    EXPECT_EQ(textRaw(path(),
                      "select group_concat(name, ',') from (select name from sqlite_master "
                      "where type='table' order by rowid);"),
              "LumoUserInfo,LumoRosterInfo,LumoSubAskTable");
    EXPECT_EQ(tableSql(path(), "LumoUserInfo"),
              "CREATE TABLE LumoUserInfo (email VARCHAR,jid VARCHAR PRIMARY KEY NOT NULL,phone VARCHAR,hobby VARCHAR,"
              "signature VARCHAR,sex VARCHAR,birthday VARCHAR,photoUrl VARCHAR,displayName VARCHAR,"
              "pinYinName VARCHAR,simplePYName VARCHAR,uid VARCHAR,photolocal VARCHAR,photostate int,tel VARCHAR)");
    EXPECT_EQ(tableSql(path(), "LumoSubAskTable"),
              "CREATE TABLE LumoSubAskTable (fromjid VARCHAR,tojid VARCHAR,fromuid VARCHAR,touid VARCHAR,"
              "fromname VARCHAR,fromecho VARCHAR,toname VARCHAR,fromdate VARCHAR,nsub int)");
    // The tables already exist from Init, so creating them again has to succeed without adding
    // anything.
    EXPECT_TRUE(store.CreateTables());
    // SQLite adds an index of its own for a text primary key. LumoSubAskTable has no key and so
    // adds none, which makes 3 + 2 = 5.
    EXPECT_EQ(countRaw(path(), "select count(*) from sqlite_master;"), 5);  // three tables, two key indexes
}

TEST_F(RstDBTest, InsertStopsAtTheFirstCardThatFails)
{
    // An empty list counts as a failure, not as a success with nothing to do.
    EXPECT_FALSE(store.InsertUserInfos({}));
    ASSERT_TRUE(store.InsertUserInfos({card("1@im", "1", "138")}));
    // The third card repeats the stored jid 1@im and fails on the primary key. The two cards
    // before it stay, since the batch is not rolled back, and 4@im is never tried, so the table
    // ends with 1, 2 and 3.
    EXPECT_FALSE(store.InsertUserInfos(
        {card("2@im", "2", "139"), card("3@im", "3", "137"), card("1@im", "9", "1"), card("4@im", "4", "136")}));
    EXPECT_EQ(textRaw(path(), "select group_concat(jid, ',') from (select jid from LumoUserInfo order by jid);"),
              "1@im,2@im,3@im");
}

TEST_F(RstDBTest, SelectorsNameOneColumnEach)
{
    UserInfo a = card("1@im", "1", "138");
    UserInfo b = card("2@im", "2", "139");
    ASSERT_TRUE(store.InsertUserInfos({a, b}));
    struct Case {
        int selector;
        std::string value;
        size_t expected;
    };
    // The selector picks the column that is compared with the value, and 0 ignores the value and
    // returns all rows. Two rows are expected where the cards share a text, such as "chess" for 3,
    // and one where it carries the uid. The last entry uses selector 1 again with quotes in the
    // value, which must match no jid.
    const Case cases[] = {{0, "ignored", 2},
                          {1, "2@im", 1},
                          {2, "139", 1},
                          {3, "chess", 2},
                          {4, "sig 1", 1},
                          {5, "1", 2},
                          {6, "1990-01-01", 2},
                          {7, b.photoUrl, 1},
                          {8, "name 2", 1},
                          {9, "py1", 1},
                          {10, "p2", 1},
                          {11, "2", 1},
                          {12, "1@mail.example", 1},
                          {1, "1@im' or '1'='1", 0}};
    for (const Case& c : cases) {
        // Adds the selector to a failure message, because the loop would otherwise not tell which
        // entry failed.
        SCOPED_TRACE(c.selector);
        std::list<UserInfo> found;
        ASSERT_TRUE(store.SelectUserInfos(c.value, c.selector, &found));
        EXPECT_EQ(found.size(), c.expected);
    }
    // Selectors outside 0 to 12 return false and leave the list as it was. The one blank element
    // stays for the next select, which appends to it and so gives two.
    std::list<UserInfo> found(1);
    EXPECT_FALSE(store.SelectUserInfos("x", 13, &found));
    EXPECT_FALSE(store.SelectUserInfos("x", -1, &found));
    EXPECT_EQ(found.size(), 1u);

    ASSERT_TRUE(store.SelectUserInfos("2", 11, &found));
    ASSERT_EQ(found.size(), 2u);
    const UserInfo& got = found.back();
    EXPECT_EQ(got.email, b.email);
    EXPECT_EQ(got.jid, b.jid);
    EXPECT_EQ(got.tel, b.tel);
    EXPECT_EQ(got.photostate, 2);
    EXPECT_EQ(got.photolocal, b.photolocal);
    EXPECT_EQ(got.jidFull, "");
    EXPECT_EQ(got.userPswd, "");
}

TEST_F(RstDBTest, NullColumnsReadAsEmptyAndZero)
{
    // Only the key is given, so the other columns are null. They must read as an empty string and
    // 0 instead of failing the select.
    execRaw(path(), "insert into LumoUserInfo(jid) values('bare@im');");
    std::list<UserInfo> found;
    ASSERT_TRUE(store.SelectUserInfos("", 0, &found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().photostate, 0);
    EXPECT_EQ(found.front().signature, "");
}

TEST_F(RstDBTest, UpdatesRewriteTheirColumnsOfTheUidOnly)
{
    // With no row for the uid the update still returns true, and it must not insert one.
    EXPECT_TRUE(store.UpdateUserInfoPhoto("7", "7@im", "http://x", "/x", 0));
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoUserInfo;"), 0);

    UserInfo a = card("1@im", "1", "138");
    UserInfo b = card("2@im", "2", "139");
    ASSERT_TRUE(store.InsertUserInfos({a, b}));
    ASSERT_TRUE(store.UpdateUserInfoPhoto("1", "1@im", "http://new.png", "/docs/new.png", 0));

    UserInfo changed = a;
    // The quote and the statement after it must be stored as part of the signature. The later
    // check on uid 2 would fail if the delete ran.
    changed.signature = "it's a 新 signature'); delete from LumoUserInfo; --";
    // The photo columns and tel are set here to show that UpdateUserInfo does not write them.
    // After both updates the photo texts are those given to UpdateUserInfoPhoto, and tel is still
    // the inserted one.
    changed.photoUrl = "http://ignored";
    changed.photolocal = "/ignored";
    changed.tel = "ignored";
    changed.hobby = "go";
    ASSERT_TRUE(store.UpdateUserInfo(changed));

    std::list<UserInfo> found;
    ASSERT_TRUE(store.SelectUserInfos("1", 11, &found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().signature, changed.signature);
    EXPECT_EQ(found.front().hobby, "go");
    EXPECT_EQ(found.front().photoUrl, "http://new.png");
    EXPECT_EQ(found.front().photolocal, "/docs/new.png");
    EXPECT_EQ(found.front().photostate, 2);
    EXPECT_EQ(found.front().tel, a.tel);
    found.clear();
    ASSERT_TRUE(store.SelectUserInfos("2", 11, &found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().signature, b.signature);
}

TEST_F(RstDBTest, PhotoByPhoneTakesTheLastRow)
{
    UserInfo a = card("1@im", "1", "138");
    // The same phone as the first card, so the lookup has two matches and the later row must win.
    UserInfo b = card("2@im", "2", "138");
    ASSERT_TRUE(store.InsertUserInfos({a, b}));
    // A phone without a match returns true and leaves the output alone, so a caller can preset a
    // fallback. True therefore does not mean that a photo was found.
    std::string photo = "before";
    ASSERT_TRUE(store.GetUserPhotoByPhone("999", &photo));
    EXPECT_EQ(photo, "before");
    ASSERT_TRUE(store.GetUserPhotoByPhone("138", &photo));
    EXPECT_EQ(photo, b.photolocal);
}

TEST_F(RstDBTest, DeleteBySelector)
{
    ASSERT_TRUE(store.InsertUserInfos({card("1@im", "1", "138"), card("2@im", "2", "139"), card("3@im", "3", "137")}));
    // An unknown selector returns true and deletes nothing, unlike SelectUserInfos, which returns
    // false for the same number.
    EXPECT_TRUE(store.DeleteUserInfoBy("x", 13));
    EXPECT_TRUE(store.DeleteUserInfoBy("1@im' or '1'='1", 1));
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoUserInfo;"), 3);
    EXPECT_TRUE(store.DeleteUserInfoBy("139", 2));
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoUserInfo;"), 2);
    // Selector 0 has no condition and empties the table, whatever the value is.
    EXPECT_TRUE(store.DeleteUserInfoBy("", 0));
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoUserInfo;"), 0);
}

TEST_F(RstDBTest, ClearTableTakesOnlyThisStoresTables)
{
    CppSQLite3DB db;
    db.open(path());
    // The name has to be one of the store's own tables. Text that merely starts with such a name
    // is refused as a whole, so LumoRosterInfo must still exist at the end.
    EXPECT_FALSE(store.ClearTable("sqlite_master", &db));
    EXPECT_FALSE(store.ClearTable("LumoUserInfo; drop table LumoRosterInfo", &db));
    EXPECT_TRUE(store.ClearTable("LumoSubAskTable", &db));
    db.close();
    EXPECT_EQ(countRaw(path(), "select count(*) from sqlite_master where name='LumoRosterInfo';"), 1);
}

}  // namespace
