// hk.db: the account store frame (folders, file, tables) and the hot keys.
#include "store/CSHkDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StoreDocsFixture.h"

namespace {

using storetest::StoreDocs;

// Names the account folder: the tests expect the file at Lumo/13800000001/db/hk.db under the
// documents folder.
const std::string kMobile = "13800000001";

// GoogleTest builds a new fixture for each test, so the store starts without an account and each
// test calls Init itself. Results are checked twice over: through the store, and by raw SQL on the
// file at path(), which does not depend on the store's own reading code.
class HkDBTest : public StoreDocs {
protected:
    std::string path() const { return accountDb(kMobile, "hk.db"); }
    CSHkDB store;
};

TEST_F(HkDBTest, InitCreatesFolderChainOwnerOnlyFileAndTable)
{
    ASSERT_TRUE(store.Init(kMobile));
    EXPECT_EQ(fileMode(path()), 0600);
    EXPECT_EQ(tableSql(path(), "LumoHotKey"), "CREATE TABLE LumoHotKey (hkname VARCHAR,hkval int)");
    // A second Init on the complete file changes nothing.
    EXPECT_TRUE(store.Init(kMobile));
    // sqlite_master holds one row per table or index, so 1 means the second Init added neither.
    EXPECT_EQ(countRaw(path(), "select count(*) from sqlite_master;"), 1);
}

TEST_F(HkDBTest, InitRefusesIdsThatCannotNameAFolderAndKeepsTheAccount)
{
    ASSERT_TRUE(store.Init(kMobile));
    // Used as a folder name, these would give no folder, the current one, its parent, or a path of
    // several parts.
    for (const char* bad : {"", ".", "..", "../escape", "a/b", "a\\b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(store.Init(bad));
    }
    // The row lands in the first account's file, which shows that the refused Inits did not detach
    // or redirect the store.
    HotKeyInfo key;
    key.hkname = "ENTER";
    key.hkval = 1;
    ASSERT_TRUE(store.SaveHotKeys(&key));
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoHotKey;"), 1);
    // "../escape" taken from inside Lumo would resolve to this folder.
    struct stat st {};
    EXPECT_NE(::stat((docs.path() + "/escape").c_str(), &st), 0);
}

TEST_F(HkDBTest, InitFailsWhenTheFileCannotBeOpened)
{
    // The parent folders are made by hand so that opening the file is the step that fails.
    ASSERT_EQ(::mkdir((docs.path() + "/Lumo").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((docs.path() + "/Lumo/" + kMobile).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((docs.path() + "/Lumo/" + kMobile + "/db").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);  // a folder where the file should be
    EXPECT_FALSE(store.Init(kMobile));
}

TEST_F(HkDBTest, AnEmptyFileMadeByAnotherGetsItsTableToo)
{
    ASSERT_FALSE(store.DbFileExists(""));
    ASSERT_TRUE(store.Init(kMobile));
    // Only the file goes; the folder chain stays, so the raw helper can create a new file in it.
    ASSERT_EQ(::unlink(path().c_str()), 0);
    EXPECT_FALSE(store.DbFileExists(kMobile));
    execRaw(path(), "");  // an empty file, as a racing creator leaves it
    ASSERT_TRUE(store.DbFileExists(kMobile));
    ASSERT_TRUE(store.Init(kMobile));
    EXPECT_EQ(tableSql(path(), "LumoHotKey"), "CREATE TABLE LumoHotKey (hkname VARCHAR,hkval int)");
}

TEST_F(HkDBTest, InitLeavesAnExistingTableAsItIs)
{
    ASSERT_TRUE(store.Init(kMobile));
    // The new table lacks hkval on purpose, so a rebuilt or altered table would show in its SQL.
    execRaw(path(), "drop table LumoHotKey; create table LumoHotKey (hkname VARCHAR);");
    EXPECT_TRUE(store.Init(kMobile));
    EXPECT_EQ(tableSql(path(), "LumoHotKey"), "CREATE TABLE LumoHotKey (hkname VARCHAR)");
}

TEST_F(HkDBTest, LoadIsMinusOneUntilSavedThenReadsTheSavedValue)
{
    ASSERT_TRUE(store.Init(kMobile));
    HotKeyInfo key;
    key.hkname = "ENTER";
    // -1 means the name has no row, as against 0 for a value read and -2 for a database error.
    EXPECT_EQ(store.LoadHotKeys(&key), -1);
    EXPECT_EQ(key.hkval, 0);

    HotKeyInfo enter;
    enter.hkname = "ENTER";
    enter.hkval = 1;
    ASSERT_TRUE(store.SaveHotKeys(&enter));
    EXPECT_EQ(store.LoadHotKeys(&key), 0);
    EXPECT_EQ(key.hkval, 1);

    // The table has no unique key on hkname, so it is the save that must replace the row; the
    // count of 1 below checks this.
    enter.hkval = 0;
    ASSERT_TRUE(store.SaveHotKeys(&enter));
    // 7 is not stored anywhere, so getting 0 proves that the load wrote the field.
    key.hkval = 7;
    EXPECT_EQ(store.LoadHotKeys(&key), 0);
    EXPECT_EQ(key.hkval, 0);
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoHotKey where hkname='ENTER';"), 1);
}

TEST_F(HkDBTest, AwkwardNamesRoundTripAndChangeNothingElse)
{
    ASSERT_TRUE(store.Init(kMobile));
    std::list<std::string> names(std::begin(storetest::kAwkwardValues), std::end(storetest::kAwkwardValues));
    names.push_back(storetest::longValue());
    names.push_back("x'; drop table LumoHotKey; --");
    // Values run 10, 11, 12 and so on, giving each name its own number.
    int value = 10;
    for (const std::string& name : names) {
        HotKeyInfo key;
        key.hkname = name;
        key.hkval = value++;
        ASSERT_TRUE(store.SaveHotKeys(&key));
    }
    // Reading starts after the last save, so a name that had hit another name's row would return
    // the wrong number here.
    value = 10;
    for (const std::string& name : names) {
        HotKeyInfo key;
        key.hkname = name;
        ASSERT_EQ(store.LoadHotKeys(&key), 0);
        EXPECT_EQ(key.hkname, name);
        EXPECT_EQ(key.hkval, value++);
    }
    std::list<HotKeyInfo> all;
    ASSERT_TRUE(store.LoadAllHotKeys(all));
    EXPECT_EQ(all.size(), names.size());
}

TEST_F(HkDBTest, DatabaseErrorsAreReportedNotSwallowed)
{
    ASSERT_TRUE(store.Init(kMobile));
    // The file stays and only the table goes, so the statements themselves fail.
    execRaw(path(), "drop table LumoHotKey;");
    HotKeyInfo key;
    key.hkname = "ENTER";
    key.hkval = 5;
    EXPECT_FALSE(store.SaveHotKeys(&key));
    EXPECT_EQ(store.LoadHotKeys(&key), -2);
    // A failed load leaves the caller's value alone.
    EXPECT_EQ(key.hkval, 5);
    bool exists = true;
    EXPECT_FALSE(store.HasHotKeys(exists));
}

TEST_F(HkDBTest, SingleStatementOperations)
{
    ASSERT_TRUE(store.Init(kMobile));
    // Starts as true so that the false below must come from the call.
    bool exists = true;
    ASSERT_TRUE(store.HasHotKeys(exists));
    EXPECT_FALSE(exists);

    HotKeyInfo key;
    key.hkname = "CTRL+ENTER";
    key.hkval = 1;
    ASSERT_TRUE(store.InsertHotKey(key));
    key.hkval = 0;
    ASSERT_TRUE(store.UpdateHotKey(key));
    ASSERT_TRUE(store.HasHotKeys(exists));
    EXPECT_TRUE(exists);
    std::list<HotKeyInfo> all;
    ASSERT_TRUE(store.LoadAllHotKeys(all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().hkname, "CTRL+ENTER");
    EXPECT_EQ(all.front().hkval, 0);

    ASSERT_TRUE(store.DeleteHotKey("CTRL+ENTER"));
    // -1 and not -2: the row is gone but the table still answers.
    EXPECT_EQ(store.LoadHotKeys(&key), -1);
}

// Before any Init an account store has no account: its operations find no
// file, fail, and leave nothing behind in the documents folder.
TEST_F(HkDBTest, OperationsBeforeAnyInitFailAndMakeNoFile)
{
    HotKeyInfo key;
    key.hkname = "ENTER";
    key.hkval = 1;
    EXPECT_FALSE(store.SaveHotKeys(&key));
    EXPECT_EQ(store.LoadHotKeys(&key), -2);

    // The other account stores must obey the same rule.
    CSRstDB rst;
    RosterInfo item;
    item.jid = "a@im";
    std::list<RosterInfo> roster;
    EXPECT_FALSE(rst.InsertRoster(item));
    EXPECT_FALSE(rst.SelectRosters(0, "", roster));

    CSUhaDB uha;
    std::map<int, UidAppearInfo> appears;
    bool exists = false;
    EXPECT_FALSE(uha.LoadUidAppears(&appears));
    EXPECT_FALSE(uha.HasUid(7, &exists));

    // Not even the top folder of the chain may appear.
    struct stat st {};
    EXPECT_NE(::stat((docs.path() + "/Lumo").c_str(), &st), 0);
}

}  // namespace
