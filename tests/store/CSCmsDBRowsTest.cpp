// cms.db: single organisation, group, member and invitation rows.
#include "store/CSCmsDB.h"

#include <gtest/gtest.h>

#include "foundation/CppSQLite3.h"
#include "support/TempDir.h"

namespace {

// Google Test cases drive one CSCmsDB through its single-row calls and check the outcome twice:
// through the store's own selects and through a second, direct SQLite connection. The fixture
// opens the store for kMobile before a test body runs, and the row builders supply texts with
// quotes and Chinese characters so that a wrongly quoted statement shows up as a failure. Several
// select calls append to the list they are given, so the expected sizes include what was already
// there. The exact counts rely on the tables starting empty.
const char* const kMobile = "13800000001";

// Has to name the file that Init(kMobile) opens. With another path the direct checks and the
// dropped or added tables would apply to a different database than the store's.
std::string dbPath()
{
    return lumo::testing::testHome() + "/Documents/Lumo/" + kMobile + "/db/cms.db";
}

// Opens a connection of its own for the one query and closes it on return, so it sees what the
// store has committed and not what is still held in an open transaction. The sql must yield a
// number in its first column.
int count(const char* sql)
{
    CppSQLite3DB db;
    db.open(dbPath());
    return db.scalarInt(sql);
}

// The two ids are the key the tests vary; the rest is the same from call to call, so a test can
// change single fields on a second copy and see which of them reach the row. The field orgadmin
// keeps its default.
OrgInvitedInfo invitation(const std::string& orgid, const std::string& grpid)
{
    OrgInvitedInfo info;
    info.orgid = orgid;
    info.grpid = grpid;
    // The single quotes here and in the two JSON texts would end a literal early if the values
    // were pasted into a statement.
    info.orgname = "公司 'A'";
    info.grpname = "研发部";
    info.orgjson = "{\"name\":\"公司 'A'\"}";
    info.grpjson = "{}";
    info.fromjson = "{\"realname\":\"O'Neil\"}";
    info.tojson = "{\"realname\":\"张三\"}";
    info.giveorgname = "first";
    info.myrealname = "张三";
    info.date = "2014-09-01 08:00:00";
    info.tag = 1;
    return info;
}

// Similar fields get different values, so that two swapped columns are noticed: sex is 1 but
// udata_sex is 2, name differs from udata_realname, and invitedid 77 sits next to invitedfromuid
// 78.
CmsMemberInfoEx groupMember(unsigned orgid, unsigned grpid, unsigned uid, unsigned mid)
{
    CmsMemberInfoEx m;
    m.orgid = orgid;
    m.grpid = grpid;
    m.uid = uid;
    m.mid = mid;
    m.memblocation = 3;
    m.name = "李 '四'";
    m.email = "li@example.com";
    m.mobile = "13900000000";
    m.telphone = "010-1";
    m.sex = 1;
    m.position = "工程师";
    m.udata_sex = 2;
    m.udata_realname = "李四";
    m.photourl = "http://a/p.png";
    m.photourllocalstore = "/p.png";
    m.photostatus = 1;
    m.invitedid = 77;
    m.invitedfromuid = 78;
    m.invitedReason = "join us";
    m.isAgreeInvited = 1;
    return m;
}

// Google Test builds a new fixture object per test, so the store is opened anew for each one. A
// fatal failure in SetUp keeps the test body from running against a store that did not open.
class CmsRowsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.Init(kMobile)); }

    // Uses EXPECT_TRUE because the ASSERT macros need a function returning void. After a failed
    // select the caller still gets the list, so a test that goes on to use front() depends on a
    // row being there.
    std::list<CmsMemberInfoEx> groupMembers(int orgid, int grpid)
    {
        std::list<CmsMemberInfoEx> list;
        EXPECT_TRUE(store.SelectOrgGrpMembs(orgid, grpid, &list));
        return list;
    }

    CSCmsDB store;
};

// The pair of orgid and grpid identifies an invitation: a second save of the pair updates the row
// in place, while another grpid under the same orgid makes a new one.
TEST_F(CmsRowsTest, SavingAnInvitationTwiceKeepsOneRow)
{
    OrgInvitedInfo first = invitation("5", "51");
    // Starts as true so that the check below proves the call wrote false for a new pair.
    bool existed = true;
    ASSERT_TRUE(store.SaveOrgInvited(first, &existed));
    EXPECT_FALSE(existed);

    OrgInvitedInfo second = invitation("5", "51");
    second.date = "2014-09-02 09:00:00";
    second.giveorgname = "second";
    // Differs from the stored name on purpose; the row must keep the first name, which tells a
    // partial update from a full overwrite.
    second.orgname = "changed";
    ASSERT_TRUE(store.SaveOrgInvited(second, &existed));
    EXPECT_TRUE(existed);
    // A second group in the same organisation, so that two rows are expected. Had the match been
    // made on orgid alone, this save would have changed the first row and left one.
    ASSERT_TRUE(store.SaveOrgInvited(invitation("5", "52"), &existed));

    std::list<OrgInvitedInfo> list;
    ASSERT_TRUE(store.SelectOrgInviteds(list));
    ASSERT_EQ(2u, list.size());
    // The invitation for group 51 was written first and is expected at the front, although it was
    // updated in between.
    const OrgInvitedInfo& row = list.front();
    EXPECT_EQ("2014-09-02 09:00:00", row.date);
    EXPECT_EQ("second", row.giveorgname);
    EXPECT_EQ(first.orgname, row.orgname);  // only date and giveorgname change
    EXPECT_EQ(first.fromjson, row.fromjson);
    EXPECT_EQ(first.tojson, row.tojson);
    EXPECT_EQ(first.orgjson, row.orgjson);
    EXPECT_EQ(1, row.tag);

    OrgInvitedInfo one;
    ASSERT_TRUE(store.SelectOrgInvited("5", "52", one));
    EXPECT_EQ("52", one.grpid);

    // Deleting a pair that is not stored still reports success. The next key holds a quote and a
    // condition that is true for all rows; it has to be compared as plain text, match nothing and
    // leave both rows.
    EXPECT_TRUE(store.DeleteOrgInvited("5", "99"));
    EXPECT_TRUE(store.DeleteOrgInvited("5' or '1'='1", "51"));
    EXPECT_EQ(2, count("select count(*) from LumoOrgInvited;"));
    EXPECT_TRUE(store.DeleteOrgInvited("5", "51"));
    EXPECT_EQ(1, count("select count(*) from LumoOrgInvited;"));
}

// Each value goes into all ten text fields of a row, is read back and compared as bytes, and is
// then saved again to take the update path as well.
TEST_F(CmsRowsTest, InvitationTextsComeBackByteForByte)
{
    // GBK bytes, UTF-8 Chinese, quotes, a text that would end a quoted
    // literal, and a text far beyond any statement buffer.
    const std::string values[] = {"\xd5\xc5\xc8\xfd", "张三 'quoted' \"double\"", "x'); delete from LumoOrgInvited; --",
                                  "{\"k\":\"" + std::string(70000, 'j') + "'尾\"}"};
    // Counts 1 to 4 over the four values and serves as both the key and the tag, so the values
    // land in separate rows and a row read under the wrong key would show a wrong tag.
    int grpid = 0;
    for (const std::string& value : values) {
        OrgInvitedInfo saved;
        saved.orgid = "9";
        saved.grpid = std::to_string(++grpid);
        saved.orgadmin = value;
        saved.orgname = value;
        saved.grpname = value;
        saved.orgjson = value;
        saved.grpjson = value;
        saved.fromjson = value;
        saved.tojson = value;
        saved.giveorgname = value;
        saved.myrealname = value;
        saved.date = value;
        saved.tag = grpid;
        // Reset to true for each value, since the second save of the previous round left it true
        // as well and the check below needs to see it change.
        bool existed = true;
        ASSERT_TRUE(store.SaveOrgInvited(saved, &existed));
        EXPECT_FALSE(existed);

        OrgInvitedInfo read;
        ASSERT_TRUE(store.SelectOrgInvited("9", saved.grpid, read));
        EXPECT_EQ(saved.orgid, read.orgid);
        EXPECT_EQ(saved.grpid, read.grpid);
        // Walks pointers to the fields, so one comparison covers ten columns. std::string equality
        // includes the length, which also catches a text that was cut short.
        for (const std::string* field :
             {&read.orgadmin, &read.orgname, &read.grpname, &read.orgjson, &read.grpjson, &read.fromjson, &read.tojson,
              &read.giveorgname, &read.myrealname, &read.date}) {
            EXPECT_EQ(value, *field);
        }
        EXPECT_EQ(grpid, read.tag);

        // The second save changes date and giveorgname only, with the same bytes.
        saved.orgname = "other";
        // The new orgname is handed in but must not be stored; the check on the first row after
        // the loop relies on that.
        ASSERT_TRUE(store.SaveOrgInvited(saved, &existed));
        EXPECT_TRUE(existed);
    }
    // Four values saved twice give four rows. The count also shows that the third value, which
    // contains a delete statement, was stored as text and not run.
    EXPECT_EQ(4, count("select count(*) from LumoOrgInvited;"));
    std::list<OrgInvitedInfo> list;
    ASSERT_TRUE(store.SelectOrgInviteds(list));
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(values[0], list.front().orgname);
}

// Builds two organisations that share a member, then checks the lookup along one member's groups,
// the group pin and finally which tables the clearing leaves alone.
TEST_F(CmsRowsTest, MemberPathLookupGroupPinFlagsAndClearingTheTree)
{
    std::list<CmsOrgInfo> orgs(2);
    orgs.front().orgid = 1;
    orgs.back().orgid = 2;
    // A group directly under its organisation carries the organisation's id as pgrpid, as 11 does
    // with 1; group 12 names its parent group 11 instead.
    auto group = [](unsigned orgid, unsigned grpid, unsigned pgrpid, const std::string& name) {
        CmsGroupInfo g;
        g.orgid = orgid;
        g.grpid = grpid;
        g.pgrpid = pgrpid;
        g.name = name;
        return g;
    };
    std::list<CmsGroupInfo> groups = {group(1, 11, 1, "研发"), group(1, 12, 11, "测试 'QA'"), group(2, 21, 2, "other")};
    // Member 100 sits in groups 11 and 12 of organisation 1 and in group 21 of organisation 2;
    // member 101 is there to be filtered out.
    std::list<CmsMemberInfoEx> members = {groupMember(1, 11, 100, 1), groupMember(1, 12, 100, 1),
                                          groupMember(1, 12, 101, 2), groupMember(2, 21, 100, 3)};
    ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));

    std::list<OrgGrpRow> grpRows(1);  // appended to
    std::list<OrgGrpMembRow> membRows;
    ASSERT_TRUE(store.SelectOrgGrpsAndMemb("1", "100", grpRows, membRows));
    // One blank row from before the call plus groups 11 and 12 make three. Group 21 belongs to the
    // other organisation and stays out.
    ASSERT_EQ(3u, grpRows.size());
    EXPECT_EQ("1", grpRows.back().orgid);
    EXPECT_EQ("12", grpRows.back().grpid);
    EXPECT_EQ("11", grpRows.back().pgrpid);
    EXPECT_EQ("测试 'QA'", grpRows.back().name);
    // Two rows for member 100, from groups 11 and 12. Neither member 101 of group 12 nor the row
    // of organisation 2 may appear.
    ASSERT_EQ(2u, membRows.size());
    for (const OrgGrpMembRow& row : membRows) {
        EXPECT_EQ("1", row.orgid);
        EXPECT_EQ("100", row.uid);
        EXPECT_EQ("李 '四'", row.name);
        EXPECT_EQ("李四", row.udata_realname);
        EXPECT_EQ("", row.pgrpid);
    }
    // Needed because the lookup appends; without the clearing, the emptiness checks after the next
    // call would see the old rows.
    grpRows.clear();
    membRows.clear();
    // Keys with quotes match no row, and that is a successful lookup with an empty result, not an
    // error.
    ASSERT_TRUE(store.SelectOrgGrpsAndMemb("1' or '1'='1", "100' or '1'='1", grpRows, membRows));
    EXPECT_TRUE(grpRows.empty());
    EXPECT_TRUE(membRows.empty());

    // A count of 4 is read back as 1, so what is kept is a pinned flag and not the number passed
    // in.
    ASSERT_TRUE(store.SetGrpNtop(1, 12, 4, "2014-09-01T08:00:00"));
    CmsGroupInfo read;
    ASSERT_TRUE(store.SelectGrp(1, 12, read));
    EXPECT_EQ(1, read.ntop);
    EXPECT_EQ("2014-09-01T08:00:00", read.topdate);
    // With 0 the pin goes and the date goes with it, whatever date the caller passes. The same
    // read object is reused, so the old date has to be overwritten with an empty one.
    ASSERT_TRUE(store.SetGrpNtop(1, 12, 0, "ignored"));
    ASSERT_TRUE(store.SelectGrp(1, 12, read));
    EXPECT_EQ(0, read.ntop);
    EXPECT_EQ("", read.topdate);

    bool existed = false;
    ASSERT_TRUE(store.SaveOrgInvited(invitation("1", "11"), &existed));
    // Empties the organisations, groups and members. The pin rows written for two organisations
    // and three groups stay, as does the invitation, so those tables keep 2, 3 and 1 rows.
    ASSERT_TRUE(store.ClearOrgTree());
    EXPECT_EQ(0, count("select count(*) from LumoOrg;"));
    EXPECT_EQ(0, count("select count(*) from LumoGrp;"));
    EXPECT_EQ(0, count("select count(*) from LumoOrgGrpMemb;"));
    EXPECT_EQ(2, count("select count(*) from LumoOrgLocalTopSet;"));
    EXPECT_EQ(3, count("select count(*) from LumoGrpLocalTopSet;"));
    EXPECT_EQ(1, count("select count(*) from LumoOrgInvited;"));
}

// Two organisations with a group and a member each: deleting the first takes its own three rows,
// leaves those of the second, and does not touch pins or invitations.
TEST_F(CmsRowsTest, DeletingAnOrganisationKeepsPinsAndInvitations)
{
    std::list<CmsOrgInfo> orgs(2);
    orgs.front().orgid = 1;
    orgs.back().orgid = 2;
    std::list<CmsGroupInfo> groups(2);
    groups.front().orgid = 1;
    groups.front().grpid = 11;
    groups.back().orgid = 2;
    groups.back().grpid = 21;
    std::list<CmsMemberInfoEx> members = {groupMember(1, 11, 100, 1), groupMember(2, 21, 100, 2)};
    ASSERT_TRUE(store.ReplaceOrgTree(orgs, groups, members));
    bool existed = false;
    ASSERT_TRUE(store.SaveOrgInvited(invitation("1", "11"), &existed));

    ASSERT_TRUE(store.DeleteOrg(1));
    EXPECT_EQ(1, count("select count(*) from LumoOrg;"));
    EXPECT_EQ(1, count("select count(*) from LumoGrp;"));
    EXPECT_EQ(1, count("select count(*) from LumoOrgGrpMemb where orgid = '2';"));
    EXPECT_EQ(0, count("select count(*) from LumoOrgGrpMemb where orgid = '1';"));
    // Still two: the pin row of the deleted organisation 1 is kept beside that of organisation 2.
    EXPECT_EQ(2, count("select count(*) from LumoOrgLocalTopSet;"));
    EXPECT_EQ(1, count("select count(*) from LumoOrgInvited;"));
}

// Provokes failures by removing tables behind the store's back and checks both the return value
// and what is left in the file.
TEST_F(CmsRowsTest, FailedWritesAreReportedAndLeaveNothingHalfDone)
{
    CmsOrgInfo org;
    org.orgid = 1;
    ASSERT_TRUE(store.InsertOrg(org));
    {
        // The separate connection lives in its own block, so it is closed before the store writes
        // again.
        CppSQLite3DB db;
        db.open(dbPath());
        db.execute("drop table LumoOrgInvited;");
        db.execute("drop table LumoOrgGrpMemb;");
    }
    // True beforehand, to show that a failed save sets it to false and does not leave the caller
    // with a stale answer.
    bool existed = true;
    EXPECT_FALSE(store.SaveOrgInvited(invitation("1", "11"), &existed));
    EXPECT_FALSE(existed);
    // The organisation's own row stays when removing its members fails.
    EXPECT_FALSE(store.DeleteOrg(1));
    EXPECT_EQ(1, count("select count(*) from LumoOrg;"));
}

// Follows one organisation and two groups through insert, select, update, pin and delete, so the
// later steps depend on the state that the earlier ones left.
TEST_F(CmsRowsTest, OrganisationAndGroupRows)
{
    CmsOrgInfo org;
    org.orgid = 12;
    org.name = "Acme 'Ltd'";
    org.creator_uid = 7;
    org.root_grpid = 1200;
    org.json_admin = "[ 7 ]\n";
    // A value above 32 bits, which would come back as 0 if it passed through a 32-bit integer.
    org.version = 1ull << 40;
    ASSERT_TRUE(store.InsertOrg(org));

    // The existence test has two answers: the return value says whether the query ran, the flag
    // whether the row is there.
    bool exists = false;
    ASSERT_TRUE(store.ExistsOrg(12, exists));
    EXPECT_TRUE(exists);
    ASSERT_TRUE(store.ExistsOrg(13, exists));
    EXPECT_FALSE(exists);

    // The selector picks the column that the key is compared with; ok is the expected return value
    // and rows the expected size of the list.
    struct Case {
        int selector;
        std::string key;
        bool ok;
        size_t rows;
    };
    // Selector 0 lists all rows whatever the key; 1, 2, 5 and 6 match the id, the creator 7, the
    // root group 1200 and the name. Selectors 3, 4, 7 and -1 are refused with false, unlike the
    // unknown id 13, which succeeds with no rows.
    const Case cases[] = {{0, "", true, 1},     {1, "12", true, 1},           {1, "13", true, 0},
                          {2, "7", true, 1},    {5, "1200", true, 1},         {6, "Acme 'Ltd'", true, 1},
                          {3, "12", false, 0},  {4, "12", false, 0},          {7, "12", false, 0},
                          {-1, "12", false, 0}, {1, "12' or '1'='1", true, 0}};
    for (const Case& c : cases) {
        std::list<CmsOrgInfo> list;
        EXPECT_EQ(c.ok, store.SelectOrgsByText(c.selector, c.key, list)) << c.selector << " " << c.key;
        EXPECT_EQ(c.rows, list.size()) << c.selector << " " << c.key;
    }
    std::list<CmsOrgInfo> byNumber;
    // The number form uses the same selector 1 for the organisation's id as the text form does.
    ASSERT_TRUE(store.SelectOrgsByNumber(1, 12, byNumber));
    ASSERT_EQ(1u, byNumber.size());
    EXPECT_EQ("Acme 'Ltd'", byNumber.front().name);
    EXPECT_EQ(1ull << 40, byNumber.front().version);

    org.name = "Acme 2";
    // The largest unsigned value lies outside SQLite's signed 64-bit integers, so it survives only
    // if writing and reading convert it in matching ways.
    org.version = UINT64_MAX;
    ASSERT_TRUE(store.UpdateOrg(org));
    ASSERT_TRUE(store.SetOrgNtop(12, 5, "2014-09-01"));
    std::list<CmsStructOrg> structs;
    // One entry combines two sources: the name and version from the updated organisation row, and
    // the flag and date from the pin set just before. The count 5 comes back as 1.
    ASSERT_TRUE(store.SelectOrgList(structs));
    ASSERT_EQ(1u, structs.size());
    EXPECT_EQ("Acme 2", structs.front().name);
    EXPECT_EQ(UINT64_MAX, structs.front().version);
    EXPECT_EQ(1, structs.front().ntop);
    EXPECT_EQ("2014-09-01", structs.front().topdate);
    bool creator = false;
    // The caller's flag follows the creator id: 8 is not the creator, 7 is, and both queries
    // succeed. The update above kept creator_uid at 7.
    ASSERT_TRUE(store.IsOrgCreator(12, 8, &creator));
    EXPECT_FALSE(creator);
    ASSERT_TRUE(store.IsOrgCreator(12, 7, &creator));
    EXPECT_TRUE(creator);

    CmsGroupInfo g;
    g.orgid = 12;
    g.grpid = 1201;
    // A parent equal to the organisation's id marks a top group. Group 1202 below gets 1201 as
    // parent, so each of the three selects finds exactly one group.
    g.pgrpid = 12;
    g.name = "Dev";
    g.location = 4;
    g.version = 9;
    ASSERT_TRUE(store.InsertGrp(g));
    g.grpid = 1202;
    g.pgrpid = 1201;
    ASSERT_TRUE(store.InsertGrp(g));
    std::list<CmsGroupInfo> top, children, byParent;
    ASSERT_TRUE(store.SelectTopGrps(12, top));
    ASSERT_TRUE(store.SelectChildGrps(12, 1201, children));
    ASSERT_TRUE(store.SelectGrpsByParent(1201, byParent));
    EXPECT_EQ(1u, top.size());
    EXPECT_EQ(1u, children.size());
    EXPECT_EQ(1u, byParent.size());

    // g still holds grpid 1202 from the second insert, so the update goes to that group while the
    // rename goes to 1201. Reading "Dev 2" back shows that the rename did not spill over.
    g.name = "Dev 2";
    g.version = 1ull << 50;
    g.level = 2;
    ASSERT_TRUE(store.UpdateGrp(g));
    ASSERT_TRUE(store.RenameGrp(1201, "研发"));
    CmsGroupInfo read;
    ASSERT_TRUE(store.SelectGrp(12, 1202, read));
    EXPECT_EQ("Dev 2", read.name);
    EXPECT_EQ(1ull << 50, read.version);
    EXPECT_EQ(2, read.level);
    // A group that is not stored gives true and leaves the caller's object as it was, so the
    // return value alone does not tell that a row was found.
    CmsGroupInfo missing;
    missing.name = "unchanged";
    ASSERT_TRUE(store.SelectGrp(12, 9999, missing));
    EXPECT_EQ("unchanged", missing.name);

    ASSERT_TRUE(store.ExistsGrp(12, 1201, exists));
    EXPECT_TRUE(exists);
    ASSERT_TRUE(store.DeleteGrp(12, 1201));
    ASSERT_TRUE(store.ExistsGrp(12, 1201, exists));
    EXPECT_FALSE(exists);
    ASSERT_TRUE(store.DeleteGrpById(1202));
    EXPECT_EQ(0, count("select count(*) from LumoGrp;"));

    // An unknown selector deletes nothing and still returns true, where the selects above refuse
    // one with false.
    EXPECT_TRUE(store.DeleteOrgsByNumber(9, 12));
    EXPECT_EQ(1, count("select count(*) from LumoOrg;"));
    EXPECT_TRUE(store.DeleteOrgsByText(1, "12"));
    EXPECT_EQ(0, count("select count(*) from LumoOrg;"));
}

// Member 100 has three rows, in groups 11 and 12 of organisation 1 and in group 21 of organisation
// 2. That layout shows for each update whether it reaches one group, one organisation or too far.
TEST_F(CmsRowsTest, GroupMemberRows)
{
    CmsMemberInfoEx m = groupMember(1, 11, 100, 5);
    ASSERT_TRUE(store.InsertOrgGrpMemb(m));
    ASSERT_TRUE(store.InsertOrgGrpMemb(groupMember(1, 12, 100, 5)));
    ASSERT_TRUE(store.InsertOrgGrpMemb(groupMember(2, 21, 100, 6)));

    std::list<CmsMemberInfoEx> list(1);  // appended to, not cleared
    ASSERT_TRUE(store.SelectOrgGrpMembs(1, 11, &list));
    ASSERT_EQ(2u, list.size());
    // The last element is the row just read; the one in front is the blank that was in the list
    // before the call.
    const CmsMemberInfoEx& row = list.back();
    EXPECT_EQ(100u, row.uid);
    EXPECT_EQ(5u, row.mid);
    EXPECT_EQ(0, row.grplocation);
    EXPECT_EQ(3, row.memblocation);
    EXPECT_EQ(m.name, row.name);
    EXPECT_EQ(m.position, row.position);
    EXPECT_EQ(m.udata_realname, row.udata_realname);
    EXPECT_EQ(2, row.udata_sex);
    EXPECT_EQ(77u, row.invitedid);
    EXPECT_EQ(78u, row.invitedfromuid);
    EXPECT_EQ("join us", row.invitedReason);
    EXPECT_EQ(1, row.isAgreeInvited);
    EXPECT_TRUE(groupMembers(1, 99).empty());

    bool found = false;
    // The mid takes part in the match: the same member and group with mid 6 is not found, with mid
    // 5 it is.
    ASSERT_TRUE(store.ExistsOrgGrpMemb(1, 11, 100, 6, &found));
    EXPECT_FALSE(found);
    ASSERT_TRUE(store.ExistsOrgGrpMemb(1, 11, 100, 5, &found));
    EXPECT_TRUE(found);

    m.name = "新名字";
    m.email = "new@example.com";
    ASSERT_TRUE(store.UpdateOrgGrpMemb(m));
    EXPECT_EQ("新名字", groupMembers(1, 11).front().name);
    // No row has uid 999. An update that changes no row counts as a success here.
    CmsMemberInfoEx nobody = groupMember(1, 11, 999, 1);
    EXPECT_TRUE(store.UpdateOrgGrpMemb(nobody));

    ASSERT_TRUE(store.SetOrgGrpMembTop(1, 11, 100, 7, "2014-09-01T08:00:00"));
    EXPECT_EQ(1, groupMembers(1, 11).front().ntop);
    EXPECT_EQ("2014-09-01T08:00:00", groupMembers(1, 11).front().topdate);
    ASSERT_TRUE(store.SetOrgGrpMembTop(1, 11, 100, 0, "ignored"));
    EXPECT_EQ(0, groupMembers(1, 11).front().ntop);
    EXPECT_EQ("", groupMembers(1, 11).front().topdate);

    // Name and card change the member in every group of one organisation only.
    ASSERT_TRUE(store.UpdateOrgGrpMembName(1, 100, "O'Hara"));
    EXPECT_EQ("O'Hara", groupMembers(1, 12).front().name);
    EXPECT_EQ("李 '四'", groupMembers(2, 21).front().name);
    CmsMemberInfo card;
    card.orgid = 1;
    card.uid = 100;
    card.name = "赵六";
    card.sex = 2;
    card.pyq_name = "zhaoliu";
    card.pyf_name = "zl";
    // Like the name update, the card goes to the rows of both groups in organisation 1. One field
    // is checked in group 11 and another in group 12 to cover the two rows.
    ASSERT_TRUE(store.UpdateOrgGrpMembInfo(card));
    EXPECT_EQ("赵六", groupMembers(1, 11).front().name);
    EXPECT_EQ(2, groupMembers(1, 12).front().sex);
    // Asks the file directly whether the pinyin key from the card reached the row in group 11.
    EXPECT_EQ(1, count("select count(*) from LumoOrgGrpMemb where pyq_name = 'zhaoliu' and grpid = '11';"));
    EXPECT_EQ("李 '四'", groupMembers(2, 21).front().name);

    // The group's position is set for the group as a whole, the member's position for a single uid
    // in it; both are then read from the same member row.
    ASSERT_TRUE(store.SetOrgGrpLocation(1, 11, 8));
    ASSERT_TRUE(store.SetOrgGrpMembLocation(1, 11, 100, 9));
    EXPECT_EQ(8, groupMembers(1, 11).front().grplocation);
    EXPECT_EQ(9, groupMembers(1, 11).front().memblocation);

    // The mid 555 differs from the stored 5. The row is found without it, and the stored mid has
    // to stay 5 afterwards.
    CmsMemberInfoEx byUid = groupMember(1, 12, 100, 555);
    byUid.telphone = "020-2";
    ASSERT_TRUE(store.UpdateOrgGrpMembByUid(byUid));
    EXPECT_EQ("020-2", groupMembers(1, 12).front().telphone);
    EXPECT_EQ(5u, groupMembers(1, 12).front().mid);

    // Two different calls each take one row of organisation 1, so of three rows the one in
    // organisation 2 is left.
    ASSERT_TRUE(store.DeleteOrgGrpMemb(1, 11, 100));
    ASSERT_TRUE(store.RemoveOrgGrpMemb(1, 12, 100));
    EXPECT_EQ(1, count("select count(*) from LumoOrgGrpMemb;"));
}

// Init does not set up LumoOrgMemb, so the calls that need it must return false and leave the
// flags and lists as they were, without creating the table on the way.
TEST_F(CmsRowsTest, OrganisationMemberTableIsNeverCreated)
{
    CmsMemberInfo m;
    m.orgid = 1;
    m.uid = 100;
    m.name = "x";
    bool found = false;
    EXPECT_FALSE(store.ExistsOrgMemb(1, 100, &found));
    EXPECT_FALSE(found);
    EXPECT_FALSE(store.InsertOrgMemb(m));
    EXPECT_FALSE(store.UpdateOrgMemb(m));
    EXPECT_FALSE(store.SetOrgMembTop(1, 100, 1, "t"));
    std::list<CmsMemberInfo> list;
    EXPECT_FALSE(store.SelectOrgMembs(0, 0, &list));
    EXPECT_FALSE(store.SelectOrgMembs(3, 0, &list));
    EXPECT_FALSE(store.SelectOrgMembsByText(1, "100", &list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(store.SelectOrgMemb(100, &m));
    // Clearing a missing table is a failure; a selector that deletes nothing is not.
    EXPECT_FALSE(store.DeleteOrgMembs(0, "1"));
    EXPECT_TRUE(store.DeleteOrgMembs(1, "1"));
    EXPECT_FALSE(store.DeleteOrgMembs(2, "1"));
    EXPECT_FALSE(store.DeleteOrgMemb(1, 100));
    EXPECT_FALSE(store.DeleteOrgMembsOfGrp(11));
    EXPECT_FALSE(store.SetOrgMembMid(1, 100, 5));
    // An empty list of members leaves nothing to write and succeeds even without the table; with
    // two members the write is attempted and fails.
    EXPECT_TRUE(store.SetOrgMembsAdmin(1, {}, true));
    EXPECT_FALSE(store.SetOrgMembsAdmin(1, {100, 101}, true));
    bool admin = false;
    EXPECT_FALSE(store.IsOrgMembAdmin(1, 100, &admin));
    EXPECT_FALSE(admin);
    // The count is used as a truth value: 0 means that none of the calls above created the table.
    EXPECT_FALSE(count("select count(*) from sqlite_master where name = 'LumoOrgMemb';"));
}

// The counterpart to the test above: once the table exists, the same calls work.
TEST_F(CmsRowsTest, OrganisationMemberRowsWhenTheTableIsProvided)
{
    {
        // The table is added after Init has run, so the store has to pick it up on its already
        // opened file.
        CppSQLite3DB db;
        db.open(dbPath());
        db.execute(
            "create table LumoOrgMemb (orgid VARCHAR,grpid VARCHAR,name VARCHAR,uid VARCHAR,mid VARCHAR,"
            "open_mobile int,email VARCHAR,mobile VARCHAR,telphone VARCHAR,sex int,position VARCHAR,binvited int,"
            "badmin int,ntop int,topdate VARCHAR);");
    }
    CmsMemberInfo m;
    m.orgid = 1;
    m.uid = 100;
    m.name = "张 'x'";
    m.open_mobile = 1;
    ASSERT_TRUE(store.InsertOrgMemb(m));
    bool found = false;
    ASSERT_TRUE(store.ExistsOrgMemb(1, 100, &found));
    EXPECT_TRUE(found);
    // Sets the flag for a list of members; the query that follows and badmin in the row read later
    // must agree with it.
    ASSERT_TRUE(store.SetOrgMembsAdmin(1, {100}, true));
    bool admin = false;
    ASSERT_TRUE(store.IsOrgMembAdmin(1, 100, &admin));
    EXPECT_TRUE(admin);
    ASSERT_TRUE(store.SetOrgMembTop(1, 100, 3, "when"));
    CmsMemberInfo read;
    // Looks the member up by uid alone, without the organisation.
    ASSERT_TRUE(store.SelectOrgMemb(100, &read));
    EXPECT_EQ("张 'x'", read.name);
    EXPECT_EQ(1, read.badmin);
    EXPECT_EQ(1, read.ntop);
    EXPECT_EQ("when", read.topdate);
    std::list<CmsMemberInfo> list;
    // Both selects append to one list, so the single stored row is expected twice.
    ASSERT_TRUE(store.SelectOrgMembsByText(1, "100", &list));
    ASSERT_TRUE(store.SelectOrgMembs(2, 1, &list));
    EXPECT_EQ(2u, list.size());
    // Selector 0 empties the whole table, where selector 1 deleted nothing in the test above.
    ASSERT_TRUE(store.DeleteOrgMembs(0, ""));
    EXPECT_EQ(0, count("select count(*) from LumoOrgMemb;"));
}

}  // namespace
