#include "directory/SaveOrgMembers.h"

#include <gtest/gtest.h>

#include "store/CSCmsDB.h"

namespace {

TEST(SaveOrgMembers, WritesGroupMemberRowsAndMarksTheList)
{
    CSCmsDB db;
    ASSERT_TRUE(db.Init("13800000000"));
    std::vector<CmsMemberInfo> members(2);
    members[0].uid = 1001;
    members[0].mid = 1;
    members[0].name = "张三";
    members[0].sex = 1;
    members[1].uid = 1002;
    members[1].mid = 2;
    members[1].name = "李四";
    members[1].open_mobile = 0;
    ASSERT_TRUE(SaveOrgMembers(members, &db, 7, 70));
    for (const CmsMemberInfo& m : members) {
        EXPECT_EQ(m.orgid, 7u);
        EXPECT_EQ(m.grpid, 70u);
    }
    std::list<CmsMemberInfoEx> rows;
    ASSERT_TRUE(db.SelectOrgGrpMembs(7, 70, &rows));
    ASSERT_EQ(rows.size(), 2u);

    // A second save rewrites the same rows.
    members[0].name = "张三丰";
    ASSERT_TRUE(SaveOrgMembers(members, &db, 7, 70));
    rows.clear();
    ASSERT_TRUE(db.SelectOrgGrpMembs(7, 70, &rows));
    ASSERT_EQ(rows.size(), 2u);
    bool renamed = false;
    for (const CmsMemberInfoEx& row : rows)
        renamed = renamed || row.name == "张三丰";
    EXPECT_TRUE(renamed);

    std::vector<CmsMemberInfo> none;
    EXPECT_TRUE(SaveOrgMembers(none, &db, 7, 70));
}

}  // namespace
