// sysset.db: the settings row of an account on a connection kept open.
#include "store/CSSysSetDB.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "StoreDocsFixture.h"

namespace {

using storetest::StoreDocs;

// Tests CSSysSetDB, which holds one connection open for the signed-in account and one settings row
// in that account's sysset.db. Init must come first: it opens the file and drops the connection of
// an earlier account. EnsureSettingsRow then inserts the defaults if there is no row yet, and each
// update rewrites one column of the open account's row. The tests look at the files by raw SQL and
// at this process's open descriptors to see which file the store is using.
const std::string kMobile = "13800000001";

// Only three groups have default texts, and the rest stay empty. mobile is not set here, yet the
// stored row carries the number given to Init.
BaseSetInfo defaults()
{
    BaseSetInfo d;
    d.mainpain = "{\"top\":0,\"close\":1}";
    d.filemanager = "{\"defalt_save_folder\":\"/home/u/Lumo\"}";
    d.status = "{\"deflt_reply\":[],\"quick_reply\":[],\"deflt_reply_select\":0}";
    return d;
}

// How many descriptors of this process are open on `path`.
int openDescriptorsOn(const std::string& path)
{
    // The links under /proc/self/fd show resolved paths, so the wanted path must be resolved too,
    // or a symlink in it would hide a match. A path that cannot be resolved counts as 0.
    char wanted[PATH_MAX];
    if (::realpath(path.c_str(), wanted) == nullptr) {
        return 0;
    }
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(dir)) {
        // readlink writes no terminating zero. The zeroed buffer and the size reduced by one
        // supply it.
        char target[PATH_MAX] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // The entries "." and ".." are not links, so readlink fails on them and they are skipped.
        // The descriptor opendir itself uses points at the directory and does not match.
        if (::readlink(link.c_str(), target, sizeof(target) - 1) > 0 && std::string(target) == wanted) {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
}

class SysSetDBTest : public StoreDocs {
protected:
    std::string path(const std::string& mobile = kMobile) const { return accountDb(mobile, "sysset.db"); }
    // Not opened in a SetUp, because the tests differ in when they call Init and one needs a store
    // that never had it.
    CSSysSetDB store;
};

TEST_F(SysSetDBTest, FirstSignInStoresTheDefaultsUnderTheAccount)
{
    ASSERT_TRUE(store.Init(kMobile));
    EXPECT_EQ(fileMode(path()), 0600);
    EXPECT_EQ(tableSql(path(), "LumoBaseSet"),
              "CREATE TABLE LumoBaseSet (mobile VARCHAR NOT NULL,login VARCHAR,mainpain VARCHAR ,chatwnd VARCHAR,"
              "msgshow VARCHAR,remind VARCHAR,hotkey VARCHAR,sound VARCHAR,updateset VARCHAR,filemanager VARCHAR,"
              "av VARCHAR,status VARCHAR,primary key(mobile))");

    BaseSetInfo d = defaults();
    ASSERT_TRUE(store.EnsureSettingsRow(&d));
    BaseSetInfo row;
    ASSERT_TRUE(store.SelectSettings(&row));
    EXPECT_EQ(row.mobile, kMobile);
    EXPECT_EQ(row.mainpain, d.mainpain);
    EXPECT_EQ(row.filemanager, d.filemanager);
    EXPECT_EQ(row.status, d.status);
    for (const std::string* empty :
         {&row.login, &row.chatwnd, &row.msgshow, &row.remind, &row.hotkey, &row.sound, &row.updateset, &row.av}) {
        EXPECT_EQ(*empty, "");
    }

    // A later sign-in reads the stored row and inserts nothing.
    BaseSetInfo other = defaults();
    // Differs from the stored text, so the row would show it if a second sign-in wrote its
    // defaults over the user's settings.
    other.mainpain = "{\"top\":1}";
    ASSERT_TRUE(store.Init(kMobile));
    ASSERT_TRUE(store.EnsureSettingsRow(&other));
    ASSERT_TRUE(store.SelectSettings(&row));
    EXPECT_EQ(row.mainpain, d.mainpain);
    EXPECT_EQ(countRaw(path(), "select count(*) from LumoBaseSet;"), 1);
}

TEST_F(SysSetDBTest, EachUpdateChangesOnlyItsGroupAndKeepsLongAndAwkwardTexts)
{
    ASSERT_TRUE(store.Init(kMobile));
    BaseSetInfo d = defaults();
    ASSERT_TRUE(store.EnsureSettingsRow(&d));

    // Pairs an update with the column it owns, through member pointers, so one loop body checks
    // all three.
    struct Case {
        bool (CSSysSetDB::*update)(const std::string&);
        std::string BaseSetInfo::*column;
    };
    const Case cases[] = {{&CSSysSetDB::UpdateMainPain, &BaseSetInfo::mainpain},
                          {&CSSysSetDB::UpdateFileManager, &BaseSetInfo::filemanager},
                          {&CSSysSetDB::UpdateStatus, &BaseSetInfo::status}};
    std::list<std::string> values(std::begin(storetest::kAwkwardValues), std::end(storetest::kAwkwardValues));
    values.push_back(storetest::longValue());
    values.push_back("{\"quick_reply\":[\"x'; update LumoBaseSet set mainpain = 'gone'; --\"]}");
    for (const Case& c : cases) {
        for (const std::string& value : values) {
            // Read anew for each value, because the row still holds what the previous round wrote.
            BaseSetInfo before;
            ASSERT_TRUE(store.SelectSettings(&before));
            ASSERT_TRUE((store.*c.update)(value));
            BaseSetInfo after;
            ASSERT_TRUE(store.SelectSettings(&after));
            EXPECT_EQ(after.*c.column, value);
            // The updated column has been checked by now. Putting its old text back lets the
            // comparisons below treat all columns alike, so a change in any other group they name
            // shows up.
            after.*c.column = before.*c.column;
            EXPECT_EQ(after.mobile, before.mobile);
            EXPECT_EQ(after.mainpain, before.mainpain);
            EXPECT_EQ(after.filemanager, before.filemanager);
            EXPECT_EQ(after.status, before.status);
            EXPECT_EQ(after.login, "");
        }
    }
}

TEST_F(SysSetDBTest, OperationsBeforeInitFail)
{
    BaseSetInfo row;
    BaseSetInfo d = defaults();
    EXPECT_FALSE(store.SelectSettings(&row));
    EXPECT_FALSE(store.EnsureSettingsRow(&d));
    EXPECT_FALSE(store.UpdateMainPain("{}"));
    EXPECT_FALSE(store.UpdateStatus("{}"));
    // A refused empty account leaves the store without a connection, so the update after it still
    // fails.
    EXPECT_FALSE(store.Init(""));
    EXPECT_FALSE(store.UpdateFileManager("{}"));
}

TEST_F(SysSetDBTest, SigningInAnotherAccountClosesTheFirstConnection)
{
    ASSERT_TRUE(store.Init(kMobile));
    BaseSetInfo d = defaults();
    ASSERT_TRUE(store.EnsureSettingsRow(&d));
    // Exactly one descriptor proves that the store keeps its connection between calls, and gives
    // meaning to the 0 after the switch.
    EXPECT_EQ(openDescriptorsOn(path()), 1);

    const std::string second = "13900000002";
    ASSERT_TRUE(store.Init(second));
    EXPECT_EQ(openDescriptorsOn(path()), 0);
    BaseSetInfo d2 = defaults();
    ASSERT_TRUE(store.EnsureSettingsRow(&d2));
    ASSERT_TRUE(store.UpdateMainPain("{\"top\":1}"));

    BaseSetInfo row;
    ASSERT_TRUE(store.SelectSettings(&row));
    EXPECT_EQ(row.mobile, second);
    EXPECT_EQ(row.mainpain, "{\"top\":1}");
    // The first account's file is read directly, since the store now works on the second. Its text
    // must still be the default, which shows that the update went to the second file alone.
    EXPECT_EQ(textRaw(path(), "select mainpain from LumoBaseSet;"), d.mainpain);
}

TEST_F(SysSetDBTest, ReInitWaitsForTheWriterAndKeepsItWorking)
{
    const std::string second = "13900000002";
    // Both accounts get their row first, because the writer can find either one open at any
    // moment. kMobile comes last and is the open one when the thread starts.
    for (const std::string& mobile : {second, kMobile}) {
        ASSERT_TRUE(store.Init(mobile));
        BaseSetInfo d = defaults();
        ASSERT_TRUE(store.EnsureSettingsRow(&d));
    }
    std::atomic<int> failedUpdates{0};
    // Runs 30 updates while the main thread switches accounts 10 times. An update landing between
    // the closing of one connection and the opening of the next would fail and be counted.
    std::thread writer([&] {
        for (int i = 0; i < 30; ++i) {
            if (!store.UpdateStatus("{\"deflt_reply_select\":" + std::to_string(i) + "}")) {
                ++failedUpdates;
            }
        }
    });
    for (int i = 0; i < 10; ++i) {
        // EXPECT and not ASSERT: returning early would destroy a thread that has not been joined,
        // and that ends the process.
        EXPECT_TRUE(store.Init(i % 2 == 0 ? second : kMobile));
    }
    writer.join();
    EXPECT_EQ(failedUpdates.load(), 0);
    // Summed over both files, so a connection left behind by any switch would push the total above
    // 1.
    EXPECT_LE(openDescriptorsOn(path(second)) + openDescriptorsOn(path()), 1);
}

}  // namespace
