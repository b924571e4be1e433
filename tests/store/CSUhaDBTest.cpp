// uha.db: other users' avatars and signatures by uid.
#include "store/CSUhaDB.h"

#include <gtest/gtest.h>

#include "StoreDocsFixture.h"

namespace {

using storetest::StoreDocs;

// Tests CSUhaDB, which stores one row per uid with that user's signature and photo data.
// SaveUidAppears takes one list of changed entries and one of new ones, and the loads fill a map
// keyed by the numeric uid. The tests save through the store, read back into a map and use raw SQL
// where the stored form or null columns matter. Much of what they fix is how the two lists differ
// when a uid is already known.
const std::string kMobile = "13800000001";

// oldphotourllocalstore has no column, so its text must be gone after a load. photosize and
// photostatus keep the defaults of the type.
UidAppearInfo appear(int uid, const std::string& signature)
{
    UidAppearInfo a;
    a.uid = uid;
    a.signature = signature;
    a.photourl = "http://files/" + std::to_string(uid);
    a.photourllocalstore = "/docs/" + std::to_string(uid) + ".png";
    a.oldphotourllocalstore = "not stored";
    return a;
}

class UhaDBTest : public StoreDocs {
protected:
    void SetUp() override { ASSERT_TRUE(store.Init(kMobile)); }
    std::string path() const { return accountDb(kMobile, "uha.db"); }

    // Starts from an empty map, since loading keeps entries that are already there and would hide
    // the stored ones. EXPECT is used because gtest's ASSERT macros need a function that returns
    // void.
    std::map<int, UidAppearInfo> load()
    {
        std::map<int, UidAppearInfo> appears;
        EXPECT_TRUE(store.LoadUidAppears(&appears));
        return appears;
    }

    CSUhaDB store;
};

TEST_F(UhaDBTest, InitCreatesTheTable)
{
    EXPECT_EQ(fileMode(path()), 0600);
    EXPECT_EQ(tableSql(path(), "LumoUidAppearTable"),
              "CREATE TABLE LumoUidAppearTable (uid VARCHAR PRIMARY KEY NOT NULL,signature VARCHAR,photourl VARCHAR,"
              "photourllocalstore VARCHAR,photosize int,photostatus int)");
}

TEST_F(UhaDBTest, SavedUidsAreStoredAsTextAndLoadedByNumber)
{
    std::list<UidAppearInfo> changed;
    std::list<UidAppearInfo> added{appear(42, "hi")};
    // The changed list comes first and the added list second. Swapping them compiles but alters
    // what happens to a uid that is already stored.
    ASSERT_TRUE(store.SaveUidAppears(&changed, &added));
    // The uid is an int in memory and text in the column, so 42 is stored as "42" and turned back
    // into the number that keys the map.
    EXPECT_EQ(textRaw(path(), "select typeof(uid) || ':' || uid from LumoUidAppearTable;"), "text:42");
    std::map<int, UidAppearInfo> appears = load();
    ASSERT_EQ(appears.count(42), 1u);
    EXPECT_EQ(appears[42].signature, "hi");
    EXPECT_EQ(appears[42].photourllocalstore, "/docs/42.png");
    EXPECT_EQ(appears[42].oldphotourllocalstore, "");
}

TEST_F(UhaDBTest, KnownUidsAreUpdatedAndARepeatedNewOneIsReported)
{
    std::list<UidAppearInfo> none;
    std::list<UidAppearInfo> added{appear(1, "first"), appear(2, "two")};
    ASSERT_TRUE(store.SaveUidAppears(&none, &added));

    // uid 1 again as new fails on its key; the other rows are still written.
    std::list<UidAppearInfo> again{appear(1, "second"), appear(3, "three")};
    // Uid 2 is known and gets updated, while uid 4 is unknown and gets inserted. With uid 1
    // refused and 3 added from the other list, the table ends with four rows although the call
    // returns false.
    std::list<UidAppearInfo> changed{appear(2, "changed 'two'"), appear(4, "unknown so inserted")};
    EXPECT_FALSE(store.SaveUidAppears(&changed, &again));
    std::map<int, UidAppearInfo> appears = load();
    ASSERT_EQ(appears.size(), 4u);
    EXPECT_EQ(appears[1].signature, "first");
    EXPECT_EQ(appears[2].signature, "changed 'two'");
    EXPECT_EQ(appears[3].signature, "three");
    EXPECT_EQ(appears[4].signature, "unknown so inserted");

    // The same uid that failed as new goes through once it is passed as changed.
    std::list<UidAppearInfo> update{appear(1, "updated")};
    ASSERT_TRUE(store.SaveUidAppears(&update, &none));
    EXPECT_EQ(load()[1].signature, "updated");
}

TEST_F(UhaDBTest, AwkwardSignaturesRoundTrip)
{
    std::list<UidAppearInfo> none;
    std::list<UidAppearInfo> added;
    // Numbers the values from 100 upwards. The check below restarts at 100 and walks the list in
    // the same order, so each value meets its own uid.
    int uid = 100;
    std::list<std::string> values(std::begin(storetest::kAwkwardValues), std::end(storetest::kAwkwardValues));
    values.push_back(storetest::longValue());
    for (const std::string& v : values) {
        added.push_back(appear(uid++, v));
    }
    ASSERT_TRUE(store.SaveUidAppears(&none, &added));
    std::map<int, UidAppearInfo> appears = load();
    uid = 100;
    for (const std::string& v : values) {
        EXPECT_EQ(appears[uid++].signature, v);
    }
}

TEST_F(UhaDBTest, LoadKeepsEntriesTheMapAlreadyHoldsAndReadsNullsAsEmpty)
{
    // Only the uid is given, which leaves the other columns null.
    execRaw(path(),
            "insert into LumoUidAppearTable(uid) values('7'); insert into LumoUidAppearTable(uid) values('8');");
    std::map<int, UidAppearInfo> appears;
    // Stands for an entry the caller already has in memory. Loading must not replace it with the
    // empty row stored for 7, but must still add 8.
    appears[7] = appear(7, "cached");
    ASSERT_TRUE(store.LoadUidAppears(&appears));
    EXPECT_EQ(appears[7].signature, "cached");
    EXPECT_EQ(appears[8].signature, "");
    EXPECT_EQ(appears[8].photosize, 0);
    std::map<int, UidAppearInfo> selected;
    ASSERT_TRUE(store.SelectUidAppears(&selected));
    EXPECT_EQ(selected.size(), 2u);
}

TEST_F(UhaDBTest, SingleRowOperations)
{
    bool exists = false;
    // The return value tells whether the query worked and the flag holds the answer, so an unknown
    // uid gives true with the flag false.
    ASSERT_TRUE(store.HasUid(5, &exists));
    EXPECT_FALSE(exists);
    UidAppearInfo a = appear(5, "five");
    ASSERT_TRUE(store.InsertUidAppear(&a));
    // The uid is the primary key, so a second insert of it is refused and does not overwrite the
    // row.
    EXPECT_FALSE(store.InsertUidAppear(&a));
    a.signature = "five again";
    ASSERT_TRUE(store.UpdateUidAppear(&a));
    // Sets the status column alone. The signature written just before must still be there when the
    // row is loaded.
    ASSERT_TRUE(store.UpdatePhotoStatus(5, 3));
    ASSERT_TRUE(store.HasUid(5, &exists));
    EXPECT_TRUE(exists);
    std::map<int, UidAppearInfo> appears = load();
    EXPECT_EQ(appears[5].signature, "five again");
    EXPECT_EQ(appears[5].photostatus, 3);
}

}  // namespace
