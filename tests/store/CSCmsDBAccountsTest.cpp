// cms.db: file creation and the cached sign-in accounts.
#include "store/CSCmsDB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "foundation/CSMd5.h"
#include "foundation/CppSQLite3.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"

namespace {

// The tables that Init has to make. Another test drops the last of them to see it come back.
const char* const kTables[] = {"LumoRegCmsInfo",     "LumoOrg",           "LumoGrp", "LumoOrgGrpMemb", "LumoOrgInvited",
                               "LumoOrgLocalTopSet", "LumoGrpLocalTopSet"};

// Every mobile has its own folder and its own cms.db, so rows of one account are never found in
// the file of another.
std::string dbPath(const std::string& mobile)
{
    return lumo::testing::testHome() + "/Documents/Lumo/" + mobile + "/db/cms.db";
}

// Reads the raw file rather than its rows, so text left behind in unused parts of the database is
// seen as well.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes a copy because md5HexLowerTriple replaces its argument with the hash.
std::string hashOf(std::string password)
{
    md5HexLowerTriple(password);
    return password;
}

// Both passwords are already hashes, because the store hashes a typed password but keeps a hash as
// it is; only so can a row read back equal what was inserted. Neighbouring fields mostly differ,
// such as savepswd 1 and autologin 0, so swapped columns show up.
RegCmsInfo sampleAccount(const std::string& mobile, int uid)
{
    RegCmsInfo info;
    info.mobile = mobile;
    info.deviceid = "PC|{device}";
    info.validid = 7;
    info.validid_expires = 600;
    info.validcode = "1234";
    info.uid = uid;
    info.cms_make_pswd = hashOf("pw");
    info.user_pswd = hashOf("pw");
    info.token = "token-" + mobile;
    info.token_expires = 86400;
    info.country = "86";
    info.language = "zh_CN";
    info.pswd_chg_count = 2;
    info.cms_user_info = "{\"realname\":\"张三\"}";
    info.upgrade = "{}";
    info.allocations = "[]";
    info.user_name = "张三";
    info.savepswd = 1;
    info.autologin = 0;
    info.imjid = std::to_string(uid) + "@im.example";
    info.imjidfull = info.imjid + "/pc_1";
    info.imsignature = "hello";
    info.imappearurl = "http://files.example/a.png";
    info.imappearlocal = "/home/u/a.png";
    info.imrosterver = "0";
    info.imremark = "remark";
    return info;
}

// Uses EXPECT throughout, so one run reports every field that differs and not just the first.
void expectSameAccount(const RegCmsInfo& a, const RegCmsInfo& b)
{
    EXPECT_EQ(a.mobile, b.mobile);
    EXPECT_EQ(a.deviceid, b.deviceid);
    EXPECT_EQ(a.validid, b.validid);
    EXPECT_EQ(a.validid_expires, b.validid_expires);
    EXPECT_EQ(a.validcode, b.validcode);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.cms_make_pswd, b.cms_make_pswd);
    EXPECT_EQ(a.user_pswd, b.user_pswd);
    EXPECT_EQ(a.token, b.token);
    EXPECT_EQ(a.token_expires, b.token_expires);
    EXPECT_EQ(a.country, b.country);
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.pswd_chg_count, b.pswd_chg_count);
    EXPECT_EQ(a.cms_user_info, b.cms_user_info);
    EXPECT_EQ(a.upgrade, b.upgrade);
    EXPECT_EQ(a.allocations, b.allocations);
    EXPECT_EQ(a.user_name, b.user_name);
    EXPECT_EQ(a.savepswd, b.savepswd);
    EXPECT_EQ(a.autologin, b.autologin);
    EXPECT_EQ(a.imjid, b.imjid);
    EXPECT_EQ(a.imjidfull, b.imjidfull);
    EXPECT_EQ(a.imsignature, b.imsignature);
    EXPECT_EQ(a.imappearurl, b.imappearurl);
    EXPECT_EQ(a.imappearlocal, b.imappearlocal);
    EXPECT_EQ(a.imrosterver, b.imrosterver);
    EXPECT_EQ(a.imremark, b.imremark);
}

class CmsAccountsTest : public ::testing::Test {
protected:
    // Selector 0 with an empty key gives all rows, 1 matches the mobile and 2 the uid. A false
    // result already fails the test here, so cases that expect a refusal call the store directly.
    // Finding no row is not a failure: the list is just empty, and callers that use front() rely
    // on the row being there.
    std::list<RegCmsInfo> select(int selector, const std::string& key)
    {
        std::list<RegCmsInfo> rows;
        EXPECT_TRUE(store.SelectRegCmsInfo(selector, key, rows));
        return rows;
    }

    // Starts out bound to no account; each test calls Init to bind it to one mobile's file.
    CSCmsDB store;
};

TEST_F(CmsAccountsTest, InitCreatesFolderChainFileAndTablesOwnerOnly)
{
    ASSERT_TRUE(store.Init("13800000001"));
    std::string path = dbPath("13800000001");
    ASSERT_TRUE(fileExists(path));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(0600u, st.st_mode & 0777u);

    CppSQLite3DB db;
    db.open(path);
    for (const char* table : kTables) {
        EXPECT_TRUE(db.hasTable(table)) << table;
    }
    EXPECT_FALSE(db.hasTable("LumoOrgMemb"));
}

TEST_F(CmsAccountsTest, SecondInitKeepsRowsAndAddsMissingTables)
{
    ASSERT_TRUE(store.Init("13800000001"));
    RegCmsInfo info = sampleAccount("13800000001", 11);
    ASSERT_TRUE(store.InsertRegCmsInfo(info));
    {
        // The inner scope closes this raw connection before the second Init works on the file.
        CppSQLite3DB db;
        db.open(dbPath("13800000001"));
        db.execute("drop table LumoGrpLocalTopSet;");
    }
    CSCmsDB again;
    ASSERT_TRUE(again.Init("13800000001"));
    std::list<RegCmsInfo> rows;
    ASSERT_TRUE(again.SelectRegCmsInfo(0, "", rows));
    EXPECT_EQ(1u, rows.size());
    CppSQLite3DB db;
    db.open(dbPath("13800000001"));
    EXPECT_TRUE(db.hasTable("LumoGrpLocalTopSet"));
}

// A file left with a write-ahead log goes back to the rollback journal at the
// next Init, rows kept: its writes are no longer paid twice.
TEST_F(CmsAccountsTest, InitTurnsAFileWithAWriteAheadLogBackToTheJournal)
{
    ASSERT_TRUE(store.Init("13800000001"));
    RegCmsInfo info = sampleAccount("13800000001", 11);
    ASSERT_TRUE(store.InsertRegCmsInfo(info));
    // Opens a new connection for each call, so it reports the mode recorded in the file and not
    // one connection's setting. The text is copied into a string before the query and the database
    // close.
    auto journalMode = [] {
        CppSQLite3DB db;
        db.open(dbPath("13800000001"));
        CppSQLite3Query mode = db.query("PRAGMA journal_mode;");
        return std::string(mode.getText(0));
    };
    {
        CppSQLite3DB db;
        db.open(dbPath("13800000001"));
        // Write-ahead mode is stored in the database file, so it outlives this connection. The
        // connection still has to be closed here, because SQLite can't leave that mode while
        // another one is open.
        db.execute("PRAGMA journal_mode=WAL;");
    }
    ASSERT_EQ(journalMode(), "wal");
    CSCmsDB again;
    ASSERT_TRUE(again.Init("13800000001"));
    // "delete" is SQLite's name for the default rollback journal, which is removed at the end of
    // each transaction.
    EXPECT_EQ(journalMode(), "delete");
    std::list<RegCmsInfo> rows;
    ASSERT_TRUE(again.SelectRegCmsInfo(1, "13800000001", rows));
    ASSERT_EQ(1u, rows.size());
    expectSameAccount(info, rows.front());
}

TEST_F(CmsAccountsTest, InitRefusesIdsThatAreNoFolderName)
{
    // Each id is empty, a dot name or contains a slash of either kind. As a folder name it would
    // lead to another place than a folder of its own: "" and "." would both put the file at
    // Lumo/db/cms.db, which is checked below.
    for (const char* id : {"", ".", "..", "../13800000001", "a/b", "a\\b"}) {
        EXPECT_FALSE(store.Init(id)) << id;
    }
    EXPECT_FALSE(fileExists(lumo::testing::testHome() + "/Documents/Lumo/db/cms.db"));
    // Not bound to any account: operations find no file.
    std::list<RegCmsInfo> rows;
    EXPECT_FALSE(store.SelectRegCmsInfo(0, "", rows));

    // A refused id leaves the store bound to the account it had.
    ASSERT_TRUE(store.Init("13800000001"));
    RegCmsInfo info = sampleAccount("13800000001", 11);
    ASSERT_TRUE(store.InsertRegCmsInfo(info));
    EXPECT_FALSE(store.Init(""));
    EXPECT_FALSE(store.Init("../x"));
    // The row is still found, so both refusals came before the binding to 13800000001 was changed.
    EXPECT_EQ(1u, select(0, "").size());
}

TEST_F(CmsAccountsTest, InitFailsWhenTheFileCannotBeMade)
{
    // A plain file where the account folder should be.
    ASSERT_TRUE(createDirectoryPath(lumo::testing::testHome() + "/Documents/Lumo"));
    // With a file of that name in place, the account folder and its db folder can't be created.
    std::ofstream(lumo::testing::testHome() + "/Documents/Lumo/13800000009") << "x";
    EXPECT_FALSE(store.Init("13800000009"));

    // A cms.db that is no database at all cannot be opened for its tables.
    ASSERT_TRUE(createDirectoryPath(lumo::testing::testHome() + "/Documents/Lumo/13800000008/db"));
    // These 4096 bytes lack the SQLite header. SQLite reads the header only when the first
    // statement runs, so opening alone would not show the problem; Init has to report the failure
    // of its table statements.
    std::ofstream(dbPath("13800000008")) << std::string(4096, 'g');
    EXPECT_FALSE(store.Init("13800000008"));
    std::list<RegCmsInfo> rows;
    EXPECT_FALSE(store.SelectRegCmsInfo(0, "", rows));
}

TEST_F(CmsAccountsTest, InsertedAccountReadsBackFieldByField)
{
    ASSERT_TRUE(store.Init("13800000001"));
    RegCmsInfo info = sampleAccount("13800000001", 11);
    info.imappearurl = "http://files.example/other.png";
    info.imappearlocal = "/home/u/local.png";
    ASSERT_TRUE(store.InsertRegCmsInfo(info));

    std::list<RegCmsInfo> byMobile = select(1, "13800000001");
    ASSERT_EQ(1u, byMobile.size());
    expectSameAccount(info, byMobile.front());

    std::list<RegCmsInfo> byUid;
    // This overload takes the list first and the selector last, and must find the same row as a
    // lookup by mobile.
    ASSERT_TRUE(store.SelectRegCmsInfo(byUid, "11", 2));
    ASSERT_EQ(1u, byUid.size());
    expectSameAccount(info, byUid.front());

    EXPECT_TRUE(select(2, "12").empty());
}

TEST_F(CmsAccountsTest, SelectorsAndKeysThatWouldBreakTheStatement)
{
    ASSERT_TRUE(store.Init("13800000001"));
    RegCmsInfo a = sampleAccount("13800000001", 11);
    RegCmsInfo b = sampleAccount("13800000002", 12);
    ASSERT_TRUE(store.InsertRegCmsInfo(a));
    ASSERT_TRUE(store.InsertRegCmsInfo(b));

    EXPECT_EQ(2u, select(0, "").size());
    // Pasted between quotes, this key would turn the condition into mobile='x' or '1'='1' and
    // return both accounts. As a plain value it matches none.
    EXPECT_TRUE(select(1, "x' or '1'='1").empty());

    // The uid selector takes a number only.
    std::list<RegCmsInfo> rows;
    // The uid is compared as a number, so text that is not wholly numeric, the empty key included,
    // is an error and not an empty result. An unknown selector fails in the same way.
    EXPECT_FALSE(store.SelectRegCmsInfo(2, "11 or 1=1", rows));
    EXPECT_FALSE(store.SelectRegCmsInfo(2, "", rows));
    EXPECT_FALSE(store.SelectRegCmsInfo(3, "11", rows));
    EXPECT_TRUE(rows.empty());

    // A quoted value is stored literally and touches no other row or table.
    ASSERT_TRUE(store.UpdateUserName("13800000001", "x'; delete from LumoRegCmsInfo; --"));
    EXPECT_EQ("x'; delete from LumoRegCmsInfo; --", select(1, "13800000001").front().user_name);
    EXPECT_EQ("张三", select(1, "13800000002").front().user_name);
    // Read as SQL, this key would set savepswd to 0 in every row. As a value it matches no row,
    // which still counts as success, and the first account keeps its 1.
    ASSERT_TRUE(store.SetSavePswd("13800000002' or '1'='1", 0));
    EXPECT_EQ(1, select(1, "13800000001").front().savepswd);
}

TEST_F(CmsAccountsTest, TypedPasswordsAreKeptOnlyAsTheSignInHash)
{
    ASSERT_TRUE(store.Init("13800000001"));
    RegCmsInfo info = sampleAccount("13800000001", 11);
    info.user_pswd = "Typed-Secret-1";
    ASSERT_TRUE(store.InsertRegCmsInfo(info));
    // InsertRegCmsInfo was given the typed text and stored its hash.
    EXPECT_EQ(hashOf("Typed-Secret-1"), select(1, "13800000001").front().user_pswd);

    // The first password is already the hash and goes to cms_make_pswd as given; the second is the
    // typed one and is hashed for user_pswd. Both columns therefore end up equal.
    ASSERT_TRUE(store.UpdatePassword(11, hashOf("Typed-Secret-2"), "Typed-Secret-2"));
    RegCmsInfo row = select(1, "13800000001").front();
    EXPECT_EQ(hashOf("Typed-Secret-2"), row.user_pswd);
    EXPECT_EQ(hashOf("Typed-Secret-2"), row.cms_make_pswd);

    CmsCodeLoginParams code;
    code.mobile = "13800000001";
    code.passwd = hashOf("Typed-Secret-3");
    code.user_pswd = "Typed-Secret-3";
    code.token = "t3";
    // This update finds its row by the mobile in the parameters, while the one below goes by uid
    // and takes the mobile as its own argument. Each path has to hash user_pswd.
    ASSERT_TRUE(store.UpdateRegCmsLogin(code));
    EXPECT_EQ(hashOf("Typed-Secret-3"), select(1, "13800000001").front().user_pswd);

    CmsPswdLoginParams pswd;
    pswd.uid = 11;
    pswd.passwd = hashOf("Typed-Secret-4");
    pswd.user_pswd = "Typed-Secret-4";
    ASSERT_TRUE(store.UpdateRegCmsLoginByUid("13800000001", pswd));
    // A remembered hash handed back in stays as it is.
    EXPECT_EQ(hashOf("Typed-Secret-4"), select(1, "13800000001").front().user_pswd);
    // A client that remembers the password holds only its hash. Hashing that again would store the
    // hash of a hash, and each further sign-in would change it once more.
    pswd.user_pswd = hashOf("Typed-Secret-4");
    ASSERT_TRUE(store.UpdateRegCmsLoginByUid("13800000001", pswd));
    EXPECT_EQ(hashOf("Typed-Secret-4"), select(1, "13800000001").front().user_pswd);

    // Each typed password was replaced by the next, but SQLite can leave old bytes in the file
    // after an update. Searching the whole file shows that none was ever written, not just that no
    // row holds one now.
    std::string bytes = fileBytes(dbPath("13800000001"));
    for (const char* typed : {"Typed-Secret-1", "Typed-Secret-2", "Typed-Secret-3", "Typed-Secret-4"}) {
        EXPECT_EQ(std::string::npos, bytes.find(typed)) << typed;
    }
}

TEST_F(CmsAccountsTest, SignInUpdatesAndChoices)
{
    ASSERT_TRUE(store.Init("13800000001"));
    RegCmsInfo info = sampleAccount("13800000001", 11);
    ASSERT_TRUE(store.InsertRegCmsInfo(info));

    CmsCodeLoginParams code;
    code.mobile = "13800000001";
    code.token = "code-token";
    code.expires = 99;
    code.passwd_chg_count = 5;
    code.userinfo = "{\"u\":1}";
    code.upgrade = "up";
    code.realname = "李四";
    ASSERT_TRUE(store.UpdateRegCmsLogin(code));
    RegCmsInfo row = select(1, "13800000001").front();
    EXPECT_EQ("code-token", row.token);
    EXPECT_EQ(99, row.token_expires);
    EXPECT_EQ(5, row.pswd_chg_count);
    EXPECT_EQ("{\"u\":1}", row.cms_user_info);
    EXPECT_EQ("up", row.upgrade);
    EXPECT_EQ("李四", row.user_name);
    // The sign-in parameters set here carry no device id, so the value from the insert has to
    // survive the update.
    EXPECT_EQ(info.deviceid, row.deviceid);

    // The same uid signing in with another number moves the row.
    CmsPswdLoginParams pswd;
    pswd.uid = 11;
    pswd.token = "pswd-token";
    // The row is found by uid 11 and its mobile is rewritten from 13800000001 to 13900000001. From
    // here on, calls that go by mobile must use the new number.
    ASSERT_TRUE(store.UpdateRegCmsLoginByUid("13900000001", pswd));
    EXPECT_TRUE(select(1, "13800000001").empty());
    ASSERT_EQ(1u, select(1, "13900000001").size());
    EXPECT_EQ("pswd-token", select(2, "11").front().token);

    ASSERT_TRUE(store.SetSavePswd("13900000001", 0));
    ASSERT_TRUE(store.SetAutoLogin("13900000001", 1));
    ASSERT_TRUE(store.ClearPassword(11));
    row = select(2, "11").front();
    EXPECT_EQ(0, row.savepswd);
    EXPECT_EQ(1, row.autologin);
    EXPECT_EQ("", row.cms_make_pswd);
    EXPECT_EQ("", row.user_pswd);
    // Clearing the password leaves the remember choice as it was.
    ASSERT_TRUE(store.SetSavePswd("13900000001", 1));
    // Fills both password columns again, so that the second clearing has something to remove.
    ASSERT_TRUE(store.UpdatePassword(11, hashOf("again"), hashOf("again")));
    ASSERT_TRUE(store.ClearPassword(11));
    row = select(2, "11").front();
    EXPECT_EQ(1, row.savepswd);
    EXPECT_EQ("", row.cms_make_pswd);
    EXPECT_EQ("", row.user_pswd);
    ASSERT_TRUE(store.SetSavePswd("13900000001", 0));

    // Only the four profile fields are set and the rest keep their defaults. The row is still
    // found by uid 11 afterwards, so UpdateImProfile does not write those defaults over the
    // account.
    RegCmsInfo profile;
    profile.user_name = "王五";
    profile.imsignature = "签名 'quoted'";
    profile.imappearurl = "http://a/b.png";
    profile.imappearlocal = "/tmp/b.png";
    ASSERT_TRUE(store.UpdateImProfile("13900000001", profile));
    ASSERT_TRUE(store.UpdateCmsUserInfo("13900000001", "{\"new\":true}"));
    row = select(2, "11").front();
    EXPECT_EQ("王五", row.user_name);
    EXPECT_EQ("签名 'quoted'", row.imsignature);
    EXPECT_EQ("http://a/b.png", row.imappearurl);
    EXPECT_EQ("/tmp/b.png", row.imappearlocal);
    EXPECT_EQ("{\"new\":true}", row.cms_user_info);

    // Updates that match nothing are no failure.
    EXPECT_TRUE(store.SetAutoLogin("nobody", 1));
    // A deletion with an unknown selector succeeds and removes nothing, whereas SelectRegCmsInfo
    // reports an unknown selector as a failure.
    EXPECT_TRUE(store.DeleteRegCmsInfo(5, "13900000001"));
    EXPECT_EQ(1u, select(0, "").size());
    EXPECT_TRUE(store.DeleteRegCmsInfo(1, "13900000001"));
    EXPECT_TRUE(select(0, "").empty());
}

TEST_F(CmsAccountsTest, LongAndUnusualTextsRoundTrip)
{
    ASSERT_TRUE(store.Init("13800000001"));
    // The values cover quotes, a backslash, multi-byte text, SQL and printf directives. The long
    // one ends in a different character, so a cut at any length is noticed.
    const std::string values[] = {
        "it's \"quoted\" \\ back",    "中文名字：测试", std::string(100000, 'x') + "尾",
        "'); drop table LumoOrg; --", "%s%d%n",
    };
    for (const std::string& value : values) {
        RegCmsInfo info = sampleAccount("13800000001", 11);
        info.cms_user_info = value;
        info.allocations = value;
        // Selector 0 empties the table, so the lookup below finds this round's row and not an
        // earlier one with the same mobile. In the first round there is nothing to delete, and
        // that is no failure.
        ASSERT_TRUE(store.DeleteRegCmsInfo(0, ""));
        ASSERT_TRUE(store.InsertRegCmsInfo(info));
        RegCmsInfo row = select(1, "13800000001").front();
        EXPECT_EQ(value, row.cms_user_info);
        EXPECT_EQ(value, row.allocations);
    }
    CppSQLite3DB db;
    db.open(dbPath("13800000001"));
    // One of the values stored above tries to drop this table.
    EXPECT_TRUE(db.hasTable("LumoOrg"));
}

TEST_F(CmsAccountsTest, AccountCacheWorksAcrossTwoAccountFolders)
{
    ASSERT_TRUE(store.Init("13800000001"));
    RegCmsInfo first = sampleAccount("13800000001", 11);
    ASSERT_TRUE(store.InsertRegCmsInfo(first));
    // A second Init moves the same store object to the other account's file; the first file keeps
    // its row.
    ASSERT_TRUE(store.Init("13800000002"));
    RegCmsInfo second = sampleAccount("13800000002", 12);
    ASSERT_TRUE(store.InsertRegCmsInfo(second));

    // Bound to the second account: its file holds only its own row.
    std::list<RegCmsInfo> rows = select(0, "");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("13800000002", rows.front().mobile);

    RegCmsInfo other;
    ASSERT_TRUE(store.SelectOtherRegCmsInfo("13800000001", other));
    expectSameAccount(first, other);
    // Reading the other account's file must not rebind the store, so a plain select still gives
    // the second account.
    EXPECT_EQ("13800000002", select(0, "").front().mobile);

    RegCmsInfo untouched;
    // A marker to show that a failed lookup leaves the caller's record unwritten.
    untouched.mobile = "keep";
    EXPECT_FALSE(store.SelectOtherRegCmsInfo("13800000003", untouched));
    EXPECT_EQ("keep", untouched.mobile);
    // Looking up an account that was never here must not leave a database behind for it.
    EXPECT_FALSE(fileExists(dbPath("13800000003")));
    // The mobile becomes part of a path here too, so a name with a separator is refused as in
    // Init, although this one would lead to an existing account.
    EXPECT_FALSE(store.SelectOtherRegCmsInfo("../13800000001", untouched));
    EXPECT_EQ("keep", untouched.mobile);

    // A folder without a cms.db: no file is made there.
    ASSERT_TRUE(createDirectoryPath(lumo::testing::testHome() + "/Documents/Lumo/13800000004/db"));
    EXPECT_FALSE(store.SelectOtherRegCmsInfo("13800000004", untouched));
    EXPECT_FALSE(fileExists(dbPath("13800000004")));
}

TEST_F(CmsAccountsTest, OperationsFailWhenTheFileIsGone)
{
    ASSERT_TRUE(store.Init("13800000001"));
    // The store stays bound to the path after the file is gone. A default SQLite open would
    // quietly make a new empty database there, so the operations have to fail and the file has to
    // stay absent.
    ASSERT_TRUE(deleteFile(dbPath("13800000001")));
    RegCmsInfo info = sampleAccount("13800000001", 11);
    EXPECT_FALSE(store.InsertRegCmsInfo(info));
    EXPECT_FALSE(store.SetSavePswd("13800000001", 1));
    EXPECT_FALSE(fileExists(dbPath("13800000001")));
}

}  // namespace
