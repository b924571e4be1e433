/*
 * Maps the records of cms.db to their columns and gives CSCmsDB its statement helpers. A table
 * object pairs columns with record fields, and Through cuts a shorter copy that ends at a named
 * column. The read functions fill a record from a cursor, and the member templates at the end run
 * SQL with bound values through Run. Tables are built in the order they stand, so a cut copy must
 * come after its source, and rows must be read by the table whose select list produced them.
 */
#pragma once

// The tables of the cms.db store, each declared once: the CREATE text, the
// select lists, the row readers and the binders are made from these.

#include <string>
#include <utility>

#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "store/CSCmsDB.h"
#include "store/CmsSql.h"
#include "records/OrgInvitedInfo.h"
#include "store/RegCmsInfo.h"
#include "store/StoreTable.h"

namespace cmssql {

// Stored layouts: column order, types and names as files on disk have them.
// Ids are stored as the decimal text of their signed 32-bit value; versions
// with their full 64-bit pattern.

inline const Table<RegCmsInfo> kAccounts("LumoRegCmsInfo",
                                         {unused<RegCmsInfo>("id", "INTEGER PRIMARY KEY AUTOINCREMENT"),
                                          col("mobile", "VARCHAR NOT NULL", &RegCmsInfo::mobile),
                                          col("deviceid", "VARCHAR NOT NULL", &RegCmsInfo::deviceid),
                                          col("validid", "int", &RegCmsInfo::validid),
                                          col("validid_expires", "int", &RegCmsInfo::validid_expires),
                                          col("country", "VARCHAR", &RegCmsInfo::country),
                                          col("validcode", "VARCHAR", &RegCmsInfo::validcode),
                                          col("uid", "int", &RegCmsInfo::uid),
                                          col("cms_make_pswd", "VARCHAR", &RegCmsInfo::cms_make_pswd),
                                          col("user_pswd", "VARCHAR", &RegCmsInfo::user_pswd),
                                          col("token", "VARCHAR", &RegCmsInfo::token),
                                          col("token_expires", "int", &RegCmsInfo::token_expires),
                                          col("language", "VARCHAR", &RegCmsInfo::language),
                                          col("pswd_chg_count", "int", &RegCmsInfo::pswd_chg_count),
                                          col("cms_user_info", "VARCHAR", &RegCmsInfo::cms_user_info),
                                          col("upgrade", "VARCHAR", &RegCmsInfo::upgrade),
                                          col("allocations", "VARCHAR", &RegCmsInfo::allocations),
                                          col("user_name", "VARCHAR", &RegCmsInfo::user_name),
                                          col("savepswd", "int", &RegCmsInfo::savepswd),
                                          col("autologin", "int", &RegCmsInfo::autologin),
                                          col("imjid", "VARCHAR", &RegCmsInfo::imjid),
                                          col("imjidfull", "VARCHAR", &RegCmsInfo::imjidfull),
                                          col("imsignature", "VARCHAR", &RegCmsInfo::imsignature),
                                          col("imappearurl", "VARCHAR", &RegCmsInfo::imappearurl),
                                          col("imappearlocal", "VARCHAR", &RegCmsInfo::imappearlocal),
                                          col("imrosterver", "VARCHAR", &RegCmsInfo::imrosterver),
                                          col("imremark", "VARCHAR", &RegCmsInfo::imremark)});

// The id columns are text, so SQLite turns a bound number into digits before it stores or compares
// it: 42 becomes '42', and 4294967295, bound as signed 32-bit, becomes '-1'. SQL sorts such a
// column as text, '10' before '9'. A version of 2^63 + 5 is held as a negative number, so ordering
// versions in SQL is signed too.
inline const Table<CmsOrgInfo> kOrgs(
    "LumoOrg",
    {col("orgid", "VARCHAR PRIMARY KEY NOT NULL", &CmsOrgInfo::orgid), col("name", "VARCHAR", &CmsOrgInfo::name),
     col("creator_uid", "VARCHAR", &CmsOrgInfo::creator_uid), col("invite_flag", "int", &CmsOrgInfo::invite_flag),
     col("open_mobile", "int", &CmsOrgInfo::open_mobile), col("root_grpid", "VARCHAR", &CmsOrgInfo::root_grpid),
     col("json_admin", "VARCHAR", &CmsOrgInfo::json_admin), col("version", "unsigned __int64", &CmsOrgInfo::version),
     col("ntop", "int", &CmsOrgInfo::ntop), col("topdate", "VARCHAR", &CmsOrgInfo::topdate),
     col("pyq_name", "VARCHAR", &CmsOrgInfo::pyq_name), col("pyf_name", "VARCHAR", &CmsOrgInfo::pyf_name),
     col("hide", "int", &CmsOrgInfo::hide)});
// What the single-row operations read and write: through topdate.
inline const Table<CmsOrgInfo> kOrgRecord = kOrgs.Through("topdate");

// The key takes both ids, so (7, 3) and (8, 3) are two groups, while a second plain insert of (7,
// 3) fails. Finding, updating or deleting one group therefore needs both. The key clause begins
// with a comma because it follows the last column in the CREATE list.
inline const Table<CmsGroupInfo> kGroups(
    "LumoGrp",
    {col("orgid", "VARCHAR NOT NULL", &CmsGroupInfo::orgid), col("grpid", "VARCHAR NOT NULL", &CmsGroupInfo::grpid),
     col("pgrpid", "VARCHAR", &CmsGroupInfo::pgrpid), col("name", "VARCHAR", &CmsGroupInfo::name),
     col("location", "unsigned int", &CmsGroupInfo::location),
     col("version", "unsigned __int64", &CmsGroupInfo::version), col("level", "int", &CmsGroupInfo::level),
     col("havechildren", "int", &CmsGroupInfo::havechildren), col("childrensize", "int", &CmsGroupInfo::childrensize),
     col("ntop", "int", &CmsGroupInfo::ntop), col("topdate", "VARCHAR", &CmsGroupInfo::topdate),
     col("pyq_name", "VARCHAR", &CmsGroupInfo::pyq_name), col("pyf_name", "VARCHAR", &CmsGroupInfo::pyf_name),
     col("hide", "int", &CmsGroupInfo::hide)},
    ",primary key(orgid,grpid)");
// Holds the first 11 of the 14 columns; pyq_name, pyf_name and hide stay out. The cut follows
// column order, so a column added above topdate would join the single-row operations.
inline const Table<CmsGroupInfo> kGroupRecord = kGroups.Through("topdate");

// grplocation is read but never written (it reads back as 0); badmin is
// neither.
inline const Table<CmsMemberInfoEx> kGroupMembers(
    "LumoOrgGrpMemb", {col("orgid", "VARCHAR NOT NULL", &CmsMemberInfoEx::orgid),
                       col("grpid", "VARCHAR NOT NULL", &CmsMemberInfoEx::grpid),
                       col("uid", "VARCHAR", &CmsMemberInfoEx::uid),
                       col("mid", "VARCHAR", &CmsMemberInfoEx::mid),
                       readOnly(col("grplocation", "unsigned int", &CmsMemberInfoEx::grplocation)),
                       col("memblocation", "unsigned int", &CmsMemberInfoEx::memblocation),
                       col("name", "VARCHAR", &CmsMemberInfoEx::name),
                       col("open_mobile", "int", &CmsMemberInfoEx::open_mobile),
                       col("email", "VARCHAR", &CmsMemberInfoEx::email),
                       col("mobile", "VARCHAR", &CmsMemberInfoEx::mobile),
                       col("telphone", "VARCHAR", &CmsMemberInfoEx::telphone),
                       col("sex", "int", &CmsMemberInfoEx::sex),
                       col("position", "VARCHAR", &CmsMemberInfoEx::position),
                       unused<CmsMemberInfoEx>("badmin", "int"),
                       col("ntop", "int", &CmsMemberInfoEx::ntop),
                       col("topdate", "VARCHAR", &CmsMemberInfoEx::topdate),
                       col("udata_sex", "int", &CmsMemberInfoEx::udata_sex),
                       col("udata_realname", "VARCHAR", &CmsMemberInfoEx::udata_realname),
                       col("photourl", "VARCHAR", &CmsMemberInfoEx::photourl),
                       col("photourllocalstore", "VARCHAR", &CmsMemberInfoEx::photourllocalstore),
                       col("photostatus", "int", &CmsMemberInfoEx::photostatus),
                       col("invitedtag", "int", &CmsMemberInfoEx::invitedtag),
                       col("invitedid", "VARCHAR", &CmsMemberInfoEx::invitedid),
                       col("invitedfromuid", "VARCHAR", &CmsMemberInfoEx::invitedfromuid),
                       col("invitedReason", "VARCHAR", &CmsMemberInfoEx::invitedReason),
                       col("isAgreeInvited", "int", &CmsMemberInfoEx::isAgreeInvited),
                       col("pyq_name", "VARCHAR", &CmsMemberInfoEx::pyq_name),
                       col("pyf_name", "VARCHAR", &CmsMemberInfoEx::pyf_name),
                       col("udatapyq_name", "VARCHAR", &CmsMemberInfoEx::udatapyq_name),
                       col("udatapyf_name", "VARCHAR", &CmsMemberInfoEx::udatapyf_name)});
// Without the four sort keys: the single-row operations.
inline const Table<CmsMemberInfoEx> kGroupMemberRecord = kGroupMembers.Through("isAgreeInvited");

// No column here is a key or NOT NULL, so the table itself accepts two identical rows. Code that
// wants one row per orgid and grpid has to look for the old one, or delete it, before inserting.
inline const Table<OrgInvitedInfo> kInviteds(
    "LumoOrgInvited",
    {col("orgid", "VARCHAR", &OrgInvitedInfo::orgid), col("grpid", "VARCHAR", &OrgInvitedInfo::grpid),
     col("orgadmin", "VARCHAR", &OrgInvitedInfo::orgadmin), col("orgname", "VARCHAR", &OrgInvitedInfo::orgname),
     col("grpname", "VARCHAR", &OrgInvitedInfo::grpname), col("orgjson", "VARCHAR", &OrgInvitedInfo::orgjson),
     col("grpjson", "VARCHAR", &OrgInvitedInfo::grpjson), col("fromjson", "VARCHAR", &OrgInvitedInfo::fromjson),
     col("tojson", "VARCHAR", &OrgInvitedInfo::tojson), col("giveorgname", "VARCHAR", &OrgInvitedInfo::giveorgname),
     col("myrealname", "VARCHAR", &OrgInvitedInfo::myrealname), col("date", "VARCHAR", &OrgInvitedInfo::date),
     col("tag", "int", &OrgInvitedInfo::tag)});

// LumoOrgMemb is read and written but never created by cms.db: the types
// only matter to a file that somebody else made.
inline const Table<CmsMemberInfo> kOrgMembers(
    "LumoOrgMemb", {col("orgid", "VARCHAR", &CmsMemberInfo::orgid), col("name", "VARCHAR", &CmsMemberInfo::name),
                    col("uid", "VARCHAR", &CmsMemberInfo::uid), col("open_mobile", "int", &CmsMemberInfo::open_mobile),
                    col("email", "VARCHAR", &CmsMemberInfo::email), col("mobile", "VARCHAR", &CmsMemberInfo::mobile),
                    col("telphone", "VARCHAR", &CmsMemberInfo::telphone), col("sex", "int", &CmsMemberInfo::sex),
                    col("position", "VARCHAR", &CmsMemberInfo::position),
                    col("binvited", "int", &CmsMemberInfo::binvited), col("badmin", "int", &CmsMemberInfo::badmin),
                    col("ntop", "int", &CmsMemberInfo::ntop), col("topdate", "VARCHAR", &CmsMemberInfo::topdate)});

// Expects a row selected through kOrgRecord. pyq_name, pyf_name and hide are not among its
// columns, so a load that needs them has to select and read through kOrgs.
inline void readOrg(CppSQLite3Query& row, CmsOrgInfo& org)
{
    kOrgRecord.Read(row, org);
}
inline void readGroup(CppSQLite3Query& row, CmsGroupInfo& group)
{
    kGroupRecord.Read(row, group);
}
// With withKeys, the rows of kGroupMembers.Select(); without, of kGroupMemberRecord.
inline void readGroupMember(CppSQLite3Query& row, CmsMemberInfoEx& m, bool withKeys)
{
    (withKeys ? kGroupMembers : kGroupMemberRecord).Read(row, m);
}
// Covers all 13 columns, since this table has no cut copy. In a file without LumoOrgMemb the
// select fails before a row gets here.
inline void readOrgMember(CppSQLite3Query& row, CmsMemberInfo& m)
{
    kOrgMembers.Read(row, m);
}

// Turns a member record just written to LumoOrgGrpMemb into what the member
// list load (readGroupMember with the keys) reads back from its row.
inline void memberAsReadBack(CmsMemberInfoEx& m)
{
    // Keeps a record in memory equal to what the next load gives. grplocation shows the
    // difference: a record holding 5 is written without it, so it becomes 0 here, as the row would
    // read back.
    m = kGroupMembers.AsReadBack(m);
}

}  // namespace cmssql

// Binds args to the placeholders from left to right, starting at 1. The number of changed rows is
// dropped, so an update or delete that matches no row is not told apart from one that does.
template <typename... Args>
bool CSCmsDB::Exec(const char* sql, const Args&... args)
{
    return Run([&](CppSQLite3DB& db) { cmssql::exec(db, sql, args...); });
}

// With keySelector 1 and key 42, selector 0 empties the table, 1 deletes the rows whose column
// equals 42, and 2 deletes nothing without failing. Zero is tested first, so a keySelector of 0
// would never reach the delete by key.
template <typename Key>
bool CSCmsDB::DeleteRows(const char* table, int selector, int keySelector, const char* column, const Key& key)
{
    // The lambda returns nothing, so throwing is its way to tell Run of a failure; that is why a
    // false from ClearTable is turned into an exception.
    return Run([&](CppSQLite3DB& db) {
        if (selector == 0) {
            if (!ClearTable(table, db)) {
                cmssql::fail("Unable to clear the table");
            }
        } else if (selector == keySelector) {
            // Only key is bound; table and column become part of the SQL text, so they have to be
            // fixed names from the code.
            cmssql::exec(db, ("delete from " + std::string(table) + " where " + column + " = ?;").c_str(), key);
        }
    });
}

// No row means no call of onRow, so the caller's output keeps what it held. Rows handed over
// before a later step fails are not taken back, so output can be partly filled after a failure.
// onRow is taken by value, so results have to leave through references or pointers it holds, as
// setFlag does.
template <typename OnRow, typename... Args>
bool CSCmsDB::Query(const char* sql, OnRow onRow, const Args&... args)
{
    return Run([&](CppSQLite3DB& db) { cmssql::forEachRow(db, sql, onRow, args...); });
}
