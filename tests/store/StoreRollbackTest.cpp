// The multi-step writes of the account stores that open a connection per call:
// with one step refused (a trigger in the real file), the call reports false
// and the file is exactly as it was before it.
#include <gtest/gtest.h>

#include <functional>

#include "StoreDocsFixture.h"
#include "store/CSCmsDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"

namespace {

using storetest::StoreDocs;

const std::string kMobile = "13800000001";

// Every row of every table of the file, in a fixed order.
std::string contents(const std::string& path)
{
    CppSQLite3DB db;
    db.open(path);
    // The table names are copied out first, so the query on sqlite_master is finished before the
    // tables themselves are read.
    std::list<std::string> tables;
    for (CppSQLite3Query q = db.query("select name from sqlite_master where type='table' order by name;"); !q.atEnd();
         q.next()) {
        tables.push_back(q.getText(0, ""));
    }
    std::string all;
    for (const std::string& table : tables) {
        all += table + ":\n";
        for (CppSQLite3Query q = db.query("select * from " + table + " order by rowid;"); !q.atEnd(); q.next()) {
            for (int i = 0; i < q.columnCount(); ++i) {
                // A NULL is written as a word of its own, so a column that changed between NULL
                // and the empty string still changes the text.
                all += std::string(q.getText(i, "<null>")) + "|";
            }
            all += "\n";
        }
    }
    db.close();
    return all;
}

UidAppearInfo appear(int uid, const std::string& signature)
{
    UidAppearInfo a;
    a.uid = uid;
    a.signature = signature;
    return a;
}

RosterInfo rosterItem(const std::string& uid)
{
    RosterInfo r;
    r.jid = uid + "@im.example";
    r.uid = uid;
    r.zmpyq = "n" + uid;
    // The stored mobile is "old1" for uid 1, so the refresh to "new1" in a case below is a real
    // change that a rollback has to undo.
    r.mobile = "old" + uid;
    return r;
}

CmsMemberInfo memberMobile(unsigned uid, const std::string& mobile)
{
    CmsMemberInfo m;
    m.uid = uid;
    m.mobile = mobile;
    return m;
}

// Gives three stores of one account rows to lose, since a rollback on empty tables would prove
// little. Each store keeps its own file, which the test also opens directly to set triggers and
// read contents.
class StoreRollbackTest : public StoreDocs {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(uha.Init(kMobile));
        ASSERT_TRUE(rst.Init(kMobile));
        ASSERT_TRUE(cms.Init(kMobile));
        std::list<UidAppearInfo> none;
        // The second list holds the new entries and the first the changed ones, so this stores
        // uids 1 and 2 as the rows that the cases later try to change.
        std::list<UidAppearInfo> stored{appear(1, "one"), appear(2, "two")};
        ASSERT_TRUE(uha.SaveUidAppears(&none, &stored));
        std::list<RosterInfo> roster{rosterItem("1"), rosterItem("2"), rosterItem("3")};
        ASSERT_TRUE(rst.ReplaceRoster(roster));
        CmsOrgInfo org;
        org.orgid = 7;
        org.name = "org";
        CmsGroupInfo group;
        group.orgid = 7;
        group.grpid = 70;
        // The member hangs on group 70 of organisation 7. SQLite triggers fire per row, so without
        // this row the refused deletion in the last case would not be triggered at all.
        CmsMemberInfoEx member;
        member.orgid = 7;
        member.grpid = 70;
        member.uid = 700;
        std::list<CmsOrgInfo> orgs{org};
        std::list<CmsGroupInfo> groups{group};
        std::list<CmsMemberInfoEx> members{member};
        ASSERT_TRUE(cms.ReplaceOrgTree(orgs, groups, members));
    }

    CSUhaDB uha;
    CSRstDB rst;
    CSCmsDB cms;
};

TEST_F(StoreRollbackTest, ARefusedStepLeavesTheFileAsItWas)
{
    // One refused write: the label goes into failure messages, the file selects the database to
    // compare, the condition is spliced into CREATE TRIGGER, and the function makes the call that
    // must fail.
    struct Case {
        const char* name;
        const char* file;
        // Trigger condition: "<when> ON <table> [WHEN ...]".
        const char* refused;
        std::function<bool()> run;
    };
    std::list<UidAppearInfo> none;
    const Case cases[] = {
        {"uha.db: a changed entry's update refused after new ones were inserted", "uha.db",
         "BEFORE UPDATE ON LumoUidAppearTable",
         [&] {
             // The trigger stops updates but lets inserts through, so uid 3 can be written before
             // the change to uid 1 is refused, and must then disappear.
             std::list<UidAppearInfo> added{appear(3, "three")};
             std::list<UidAppearInfo> changed{appear(1, "changed")};
             return uha.SaveUidAppears(&changed, &added);
         }},
        {"uha.db: the second new entry's insert refused", "uha.db",
         "BEFORE INSERT ON LumoUidAppearTable WHEN NEW.uid = '5'",
         [&] {
             // Uid 4 passes the trigger and uid 5 does not, so the file matches its earlier
             // contents only if the row for 4 is undone.
             std::list<UidAppearInfo> added{appear(4, "four"), appear(5, "five")};
             return uha.SaveUidAppears(&none, &added);
         }},
        {"uha.db: a changed entry without a row, its insert refused", "uha.db",
         "BEFORE INSERT ON LumoUidAppearTable WHEN NEW.uid = '6'",
         [&] {
             // Uid 2 has a row and can be updated. Uid 6 has none, so saving it as changed turns
             // into the insert that the trigger refuses, and the update of 2 must go back too.
             std::list<UidAppearInfo> changed{appear(2, "changed"), appear(6, "six")};
             return uha.SaveUidAppears(&changed, &none);
         }},
        {"rst.db: the second member's mobile refused", "rst.db",
         "BEFORE UPDATE OF mobile ON LumoRosterInfo WHEN OLD.uid = '2'",
         [&] {
             // Member 1 is accepted and member 2 refused, so uid 1 must be back at "old1"
             // afterwards.
             return rst.UpdateRosterMobiles({memberMobile(1, "new1"), memberMobile(2, "new2")});
         }},
        {"rst.db: a roster item of the replacement refused", "rst.db",
         "BEFORE INSERT ON LumoRosterInfo WHEN NEW.uid = '9'",
         [&] {
             // Replacing means the stored items 1, 2 and 3 give way to 8 and 9. When 9 is refused,
             // the old three must still be there and 8 must not.
             std::list<RosterInfo> roster{rosterItem("8"), rosterItem("9")};
             return rst.ReplaceRoster(roster);
         }},
        {"cms.db: the organisation's members refused on removal", "cms.db", "BEFORE DELETE ON LumoOrgGrpMemb",
         [&] { return cms.DeleteOrg(7); }},
    };
    // The cases share the same files and run in turn. That works because each is expected to leave
    // the contents unchanged and its trigger is dropped before the next.
    for (const Case& c : cases) {
        const std::string path = accountDb(kMobile, c.file);
        const std::string before = contents(path);
        // RAISE(ABORT) undoes just the statement that fired the trigger and leaves an open
        // transaction open. Undoing the earlier steps is therefore up to the store's call, which
        // is what the comparison below tests.
        execRaw(path, std::string("CREATE TRIGGER refused ") + c.refused +
                          " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
        // A failed expectation does not end the test, so the trigger is still dropped and the
        // remaining cases still run.
        EXPECT_FALSE(c.run()) << c.name;
        execRaw(path, "DROP TRIGGER refused;");
        EXPECT_EQ(before, contents(path)) << c.name;
    }
}

class StoreRollbackFiles : public StoreDocs {};

// Creating the tables is one step too: a file on which the last table cannot
// be made is left without the first ones.
TEST_F(StoreRollbackFiles, RstInitThatCannotMakeEveryTableMakesNone)
{
    const std::string other = "13800000002";
    CSRstDB store;
    // The first Init makes a complete file; its tables are then dropped, so the second Init has to
    // create them anew on a file that already exists.
    ASSERT_TRUE(store.Init(other));
    const std::string path = accountDb(other, "rst.db");
    execRaw(path,
            "DROP TABLE LumoUserInfo; DROP TABLE LumoRosterInfo; DROP TABLE LumoSubAskTable;"
            "CREATE VIEW LumoSubAskTable AS SELECT 1;");
    EXPECT_FALSE(store.Init(other));
    // The query joins all the schema entries of the file into one text, so a single table or index
    // left behind by the failed Init would show beside the view.
    EXPECT_EQ("view:LumoSubAskTable", textRaw(path, "select group_concat(type || ':' || name) from sqlite_master;"));
}

}  // namespace
