// Single group-member rows of LumoOrgGrpMemb.
#include "store/CSCmsDB.h"

#include "store/CmsRows.h"

// Stores, changes, reads and deletes the rows that place a person in a group, each call ending in
// one of the helpers Run, Exec or Query and returning its result. One uid can have a row in
// several groups, so most statements name orgid, grpid and uid together. The two updates that
// leave out grpid change the person's details in every group of the organisation at once. Values
// are bound to the question marks by position, so an argument list must keep the order of the
// columns in its SQL text.
bool CSCmsDB::InsertOrgGrpMemb(CmsMemberInfoEx m)
{
    return Run([&](CppSQLite3DB& db) {
        CppSQLite3Statement st = db.makeStatement(cmssql::kGroupMemberRecord.Insert());
        cmssql::kGroupMemberRecord.Bind(st, m);
        st.execute();
    });
}

bool CSCmsDB::ExistsOrgGrpMemb(int orgid, int grpid, int uid, int mid, bool* found)
{
    return Query("select orgid from LumoOrgGrpMemb where orgid = ? and grpid = ? and uid = ? and mid = ?;",
                 cmssql::setFlag(found), orgid, grpid, uid, mid);
}

// The where clause tests mid as well, so only a row that already holds m.mid is changed and its
// mid stays the same. UpdateOrgGrpMembByUid reaches the row without knowing mid.
bool CSCmsDB::UpdateOrgGrpMemb(CmsMemberInfoEx m)
{
    return Exec(
        "update LumoOrgGrpMemb set mid = ?,name = ?,sex = ?,open_mobile = ?,email = ?,mobile = ?,telphone = ?,"
        "position = ? where orgid = ? and grpid = ? and uid = ? and mid = ?;",
        m.mid, m.name, m.sex, m.open_mobile, m.email, m.mobile, m.telphone, m.position, m.orgid, m.grpid, m.uid, m.mid);
}

bool CSCmsDB::SetOrgGrpMembTop(int orgid, int grpid, int uid, int top, std::string topdate)
{
    // Only 0 unpins; another value, such as 2 or -1, is stored as ntop 1. Unpinning also empties
    // topdate, so no old pin time is left behind, and the topdate argument is ignored.
    if (top == 0) {
        return Exec("update LumoOrgGrpMemb set ntop = 0,topdate='' where orgid = ? and grpid = ? and uid=?;", orgid,
                    grpid, uid);
    }
    return Exec("update LumoOrgGrpMemb set ntop = 1,topdate=? where orgid = ? and grpid = ? and uid=?;", topdate, orgid,
                grpid, uid);
}

bool CSCmsDB::UpdateOrgGrpMembName(int orgid, int uid, std::string name)
{
    return Exec("update LumoOrgGrpMemb set name = ? where orgid = ? and uid = ?;", name, orgid, uid);
}

bool CSCmsDB::UpdateOrgGrpMembInfo(CmsMemberInfo m)
{
    return Exec(
        "update LumoOrgGrpMemb set name = ?,open_mobile = ?,email=?,sex=?,position=?,pyq_name=?,pyf_name=? "
        "where orgid = ? and uid = ?;",
        m.name, m.open_mobile, m.email, m.sex, m.position, m.pyq_name, m.pyf_name, m.orgid, m.uid);
}

bool CSCmsDB::SelectOrgGrpMembs(int orgid, int grpid, std::list<CmsMemberInfoEx>* members)
{
    std::string sql = cmssql::kGroupMemberRecord.Select() + " where orgid = ? and grpid = ?;";
    return Query(
        sql.c_str(),
        [&](CppSQLite3Query& row) {
            CmsMemberInfoEx member;
            cmssql::readGroupMember(row, member, false);
            // With a null list the rows are still read and dropped, so the call then only shows
            // whether the read works. Rows are added behind what the list already holds.
            if (members != nullptr) {
                members->push_back(member);
            }
        },
        orgid, grpid);
}

bool CSCmsDB::DeleteOrgGrpMemb(int orgid, int grpid, int uid)
{
    return Exec("delete from LumoOrgGrpMemb where orgid = ? and grpid = ? and uid = ?;", orgid, grpid, uid);
}

bool CSCmsDB::RemoveOrgGrpMemb(int orgid, int grpid, int uid)
{
    return DeleteOrgGrpMemb(orgid, grpid, uid);
}

bool CSCmsDB::SetOrgGrpLocation(int orgid, int grpid, int grplocation)
{
    return Exec("update LumoOrgGrpMemb set grplocation = ? where orgid = ? and grpid = ?;", grplocation, orgid, grpid);
}

bool CSCmsDB::SetOrgGrpMembLocation(int orgid, int grpid, int uid, int memblocation)
{
    return Exec("update LumoOrgGrpMemb set memblocation = ? where orgid = ? and grpid = ? and uid=?;", memblocation,
                orgid, grpid, uid);
}

bool CSCmsDB::UpdateOrgGrpMembByUid(CmsMemberInfoEx m)
{
    return Exec(
        "update LumoOrgGrpMemb set name = ?,sex = ?,open_mobile = ?,email = ?,mobile = ?,telphone = ?,position = ? "
        "where orgid = ? and grpid = ? and uid = ?;",
        m.name, m.sex, m.open_mobile, m.email, m.mobile, m.telphone, m.position, m.orgid, m.grpid, m.uid);
}
