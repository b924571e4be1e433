#pragma once

// Row readers of the cms.db store: one record per row, columns by position.

#include <initializer_list>
#include <string>
#include <utility>

#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "store/CSCmsDB.h"
#include "store/CmsSql.h"

namespace cmssql {

inline unsigned id(CppSQLite3Query& row, int column)
{
    // Ids are stored as the decimal text of their signed 32-bit value.
    return static_cast<unsigned>(row.getInt(column, 0));
}

inline uint64_t version(CppSQLite3Query& row, int column)
{
    return static_cast<uint64_t>(row.getInt64(column, 0));
}

// Columns "orgid,name,creator_uid,invite_flag,open_mobile,root_grpid,
// json_admin,version,ntop,topdate" (of any record with those fields).
template <typename Org>
void readOrg(CppSQLite3Query& row, Org& org)
{
    org.orgid = id(row, 0);
    org.name = text(row, 1);
    org.creator_uid = id(row, 2);
    org.invite_flag = static_cast<unsigned>(row.getInt(3, 0));
    org.open_mobile = row.getInt(4, 0);
    org.root_grpid = id(row, 5);
    org.json_admin = text(row, 6);
    org.version = version(row, 7);
    org.ntop = row.getInt(8, 0);
    org.topdate = text(row, 9);
}

constexpr const char* kOrgColumns =
    "orgid,name,creator_uid,invite_flag,open_mobile,root_grpid,json_admin,version,ntop,topdate";

// Columns "orgid,grpid,pgrpid,name,location,version,level,havechildren,
// childrensize,ntop,topdate".
inline void readGroup(CppSQLite3Query& row, CmsGroupInfo& group)
{
    group.orgid = id(row, 0);
    group.grpid = id(row, 1);
    group.pgrpid = id(row, 2);
    group.name = text(row, 3);
    group.location = row.getInt(4, 0);
    group.version = version(row, 5);
    group.level = row.getInt(6, 0);
    group.havechildren = row.getInt(7, 0);
    group.childrensize = row.getInt(8, 0);
    group.ntop = row.getInt(9, 0);
    group.topdate = text(row, 10);
}

constexpr const char* kGroupColumns =
    "orgid,grpid,pgrpid,name,location,version,level,havechildren,childrensize,ntop,topdate";

// The 25 leading columns "orgid,grpid,uid,mid,grplocation,memblocation,ntop,
// topdate,name,open_mobile,email,mobile,telphone,sex,position,udata_sex,
// udata_realname,photourl,photourllocalstore,photostatus,invitedtag,invitedid,
// invitedfromuid,invitedReason,isAgreeInvited", then, when withKeys is set,
// "pyq_name,pyf_name,udatapyq_name,udatapyf_name".
inline void readGroupMember(CppSQLite3Query& row, CmsMemberInfoEx& m, bool withKeys)
{
    m.orgid = id(row, 0);
    m.grpid = id(row, 1);
    m.uid = id(row, 2);
    m.mid = id(row, 3);
    m.grplocation = row.getInt(4, 0);
    m.memblocation = row.getInt(5, 0);
    m.ntop = row.getInt(6, 0);
    m.topdate = text(row, 7);
    m.name = text(row, 8);
    m.open_mobile = row.getInt(9, 0);
    m.email = text(row, 10);
    m.mobile = text(row, 11);
    m.telphone = text(row, 12);
    m.sex = row.getInt(13, 0);
    m.position = text(row, 14);
    m.udata_sex = row.getInt(15, 0);
    m.udata_realname = text(row, 16);
    m.photourl = text(row, 17);
    m.photourllocalstore = text(row, 18);
    m.photostatus = row.getInt(19, 0);
    m.invitedtag = row.getInt(20, 0);
    m.invitedid = id(row, 21);
    m.invitedfromuid = id(row, 22);
    m.invitedReason = text(row, 23);
    m.isAgreeInvited = row.getInt(24, 0);
    if (withKeys) {
        m.pyq_name = text(row, 25);
        m.pyf_name = text(row, 26);
        m.udatapyq_name = text(row, 27);
        m.udatapyf_name = text(row, 28);
    }
}

// Text as a row gives it back: the wrapper hands out C strings, so a stored
// text ends at its first NUL.
inline void textAsRead(std::string& text)
{
    std::string::size_type end = text.find('\0');
    if (end != std::string::npos) {
        text.resize(end);
    }
}

// Turns a member record just written to LumoOrgGrpMemb into what the member
// list load (readGroupMember with the keys) reads back from its row: the 29
// stored fields as stored (grplocation is not written, so 0), every other field
// at its default. Keep in step with readGroupMember and the member insert.
inline void memberAsReadBack(CmsMemberInfoEx& m)
{
    CmsMemberInfoEx row;
    row.orgid = m.orgid;
    row.grpid = m.grpid;
    row.uid = m.uid;
    row.mid = m.mid;
    row.memblocation = m.memblocation;
    row.ntop = m.ntop;
    row.topdate = std::move(m.topdate);
    row.name = std::move(m.name);
    row.open_mobile = m.open_mobile;
    row.email = std::move(m.email);
    row.mobile = std::move(m.mobile);
    row.telphone = std::move(m.telphone);
    row.sex = m.sex;
    row.position = std::move(m.position);
    row.udata_sex = m.udata_sex;
    row.udata_realname = std::move(m.udata_realname);
    row.photourl = std::move(m.photourl);
    row.photourllocalstore = std::move(m.photourllocalstore);
    row.photostatus = m.photostatus;
    row.invitedtag = m.invitedtag;
    row.invitedid = m.invitedid;
    row.invitedfromuid = m.invitedfromuid;
    row.invitedReason = std::move(m.invitedReason);
    row.isAgreeInvited = m.isAgreeInvited;
    row.pyq_name = std::move(m.pyq_name);
    row.pyf_name = std::move(m.pyf_name);
    row.udatapyq_name = std::move(m.udatapyq_name);
    row.udatapyf_name = std::move(m.udatapyf_name);
    for (std::string* text : {&row.topdate, &row.name, &row.email, &row.mobile, &row.telphone, &row.position,
                              &row.udata_realname, &row.photourl, &row.photourllocalstore, &row.invitedReason,
                              &row.pyq_name, &row.pyf_name, &row.udatapyq_name, &row.udatapyf_name}) {
        textAsRead(*text);
    }
    m = std::move(row);
}

constexpr const char* kGroupMemberColumns =
    "orgid,grpid,uid,mid,grplocation,memblocation,ntop,topdate,name,open_mobile,email,mobile,telphone,sex,"
    "position,udata_sex,udata_realname,photourl,photourllocalstore,photostatus,invitedtag,invitedid,"
    "invitedfromuid,invitedReason,isAgreeInvited";

// Columns "orgid,name,uid,open_mobile,email,mobile,telphone,sex,position,
// binvited,badmin,ntop,topdate" of LumoOrgMemb.
inline void readOrgMember(CppSQLite3Query& row, CmsMemberInfo& m)
{
    m.orgid = id(row, 0);
    m.name = text(row, 1);
    m.uid = id(row, 2);
    m.open_mobile = row.getInt(3, 0);
    m.email = text(row, 4);
    m.mobile = text(row, 5);
    m.telphone = text(row, 6);
    m.sex = row.getInt(7, 0);
    m.position = text(row, 8);
    m.binvited = row.getInt(9, 0);
    m.badmin = row.getInt(10, 0);
    m.ntop = row.getInt(11, 0);
    m.topdate = text(row, 12);
}

}  // namespace cmssql

template <typename... Args>
bool CSCmsDB::Exec(const char* sql, const Args&... args)
{
    return Run([&](CppSQLite3DB& db) { cmssql::exec(db, sql, args...); });
}

template <typename OnRow, typename... Args>
bool CSCmsDB::Query(const char* sql, OnRow onRow, const Args&... args)
{
    return Run([&](CppSQLite3DB& db) { cmssql::forEachRow(db, sql, onRow, args...); });
}
