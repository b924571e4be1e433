// Organisation member rows: the table LumoOrgMemb, which cms.db never
// creates, so these operations report failure on every file this store makes.
#include "store/CSCmsDB.h"

#include "store/CmsRows.h"

// Reads and changes the rows that tie a person to an organisation, most of them found by orgid and
// uid together. The selector-style reads choose a where clause and pass it, with a pointer to the
// key, to SelectOrgMembsBy, which builds the SQL and collects the rows. Changing the admin flag of
// several people takes several statements, so that operation runs in a transaction of its own. The
// creator check reads LumoOrg instead and does not depend on the member table.
bool CSCmsDB::InsertOrgMemb(CmsMemberInfo m)
{
    return Run([&](CppSQLite3DB& db) {
        CppSQLite3Statement st = db.makeStatement(cmssql::kOrgMembers.Insert());
        cmssql::kOrgMembers.Bind(st, m);
        st.execute();
    });
}

bool CSCmsDB::ExistsOrgMemb(int orgid, int uid, bool* found)
{
    return Query("select orgid from LumoOrgMemb where orgid = ? and uid = ?;", cmssql::setFlag(found), orgid, uid);
}

// mid, ntop and topdate are left alone here; SetOrgMembMid and SetOrgMembTop change them.
bool CSCmsDB::UpdateOrgMemb(CmsMemberInfo m)
{
    return Exec(
        "update LumoOrgMemb set name = ?,sex = ?,open_mobile = ?,email = ?,mobile = ?,telphone = ?,position = ?,"
        "binvited = ?,badmin = ? where orgid = ? and uid = ?;",
        m.name, m.sex, m.open_mobile, m.email, m.mobile, m.telphone, m.position, m.binvited, m.badmin, m.orgid, m.uid);
}

bool CSCmsDB::SetOrgMembTop(int orgid, int uid, int top, std::string topdate)
{
    if (top == 0) {
        return Exec("update LumoOrgMemb set ntop = 0,topdate = '' where orgid = ? and uid = ?;", orgid, uid);
    }
    return Exec("update LumoOrgMemb set ntop = 1,topdate = ? where orgid = ? and uid = ?;", topdate, orgid, uid);
}

// where and key must agree: a null key binds nothing and needs a clause without a question mark,
// while a non-null key needs exactly one. Key also decides whether the value is bound as text or
// as a number.
template <typename Key>
bool CSCmsDB::SelectOrgMembsBy(const char* where, const Key* key, std::list<CmsMemberInfo>* members)
{
    std::string sql = cmssql::kOrgMembers.Select() + where;
    auto append = [&](CppSQLite3Query& row) {
        CmsMemberInfo member;
        cmssql::readOrgMember(row, member);
        if (members != nullptr) {
            members->push_back(member);
        }
    };
    return key == nullptr ? Query(sql.c_str(), append) : Query(sql.c_str(), append, *key);
}

bool CSCmsDB::SelectOrgMembsByText(int selector, std::string uid, std::list<CmsMemberInfo>* members)
{
    switch (selector) {
    case 0:
        // The type is spelled out because Key cannot be deduced from nullptr.
        return SelectOrgMembsBy<std::string>(";", nullptr, members);
    case 1:
        return SelectOrgMembsBy(" where uid = ?;", &uid, members);
    default:
        return false;
    }
}

// Selector 2, all members of one organisation, exists only in this numeric form; the text form
// answers false to it without running a query.
bool CSCmsDB::SelectOrgMembs(int selector, int id, std::list<CmsMemberInfo>* members)
{
    switch (selector) {
    case 0:
        return SelectOrgMembsBy<int>(";", nullptr, members);
    case 1:
        return SelectOrgMembsBy(" where uid = ?;", &id, members);
    case 2:
        return SelectOrgMembsBy(" where orgid = ?;", &id, members);
    default:
        return false;
    }
}

// A uid can belong to several organisations, and each row read overwrites *member. The last row
// stays, and since the select gives no order, callers should not count on which organisation that
// is.
bool CSCmsDB::SelectOrgMemb(int uid, CmsMemberInfo* member)
{
    std::string sql = cmssql::kOrgMembers.Select() + " where uid = ?;";
    return Query(
        sql.c_str(),
        [&](CppSQLite3Query& row) {
            if (member != nullptr) {
                cmssql::readOrgMember(row, *member);
            }
        },
        uid);
}

bool CSCmsDB::DeleteOrgMembs(int selector, std::string orgid)
{
    return DeleteRows("LumoOrgMemb", selector, 2, "orgid", orgid);
}

bool CSCmsDB::DeleteOrgMemb(int orgid, int uid)
{
    return Exec("delete from LumoOrgMemb where orgid = ? and uid = ?;", orgid, uid);
}

bool CSCmsDB::RemoveOrgMemb(int orgid, int uid)
{
    return DeleteOrgMemb(orgid, uid);
}

bool CSCmsDB::DeleteOrgMembsOfOrg(int orgid)
{
    return Exec("delete from LumoOrgMemb where orgid = ?;", orgid);
}

bool CSCmsDB::DeleteOrgMembsOfGrp(int grpid)
{
    return Exec("delete from LumoOrgMemb where grpid = ?;", grpid);
}

bool CSCmsDB::SetOrgMembMid(int orgid, int uid, int mid)
{
    return Exec("update LumoOrgMemb set mid = ? where orgid = ? and uid = ?;", mid, orgid, uid);
}

// One update per uid, committed together, so a failing update keeps the earlier ones from being
// committed. A uid without a row changes nothing and does not stop the rest; an empty list commits
// no change.
bool CSCmsDB::SetOrgMembsAdmin(int orgid, std::vector<int> uids, bool admin)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        for (int uid : uids) {
            cmssql::exec(db, "update LumoOrgMemb set badmin = ? where orgid = ? and uid = ?;", admin ? 1 : 0, orgid,
                         uid);
        }
        transaction.commit();
    });
}

// The flag is tested in the where clause, so the answer is whether a row comes back: a member with
// badmin 0 looks the same as someone who is no member.
bool CSCmsDB::IsOrgMembAdmin(int orgid, int uid, bool* admin)
{
    return Query("select orgid from LumoOrgMemb where orgid = ? and uid = ? and badmin=1;", cmssql::setFlag(admin),
                 orgid, uid);
}

bool CSCmsDB::IsOrgCreator(int orgid, int uid, bool* creator)
{
    return Query("select orgid from LumoOrg where orgid = ? and creator_uid = ?;", cmssql::setFlag(creator), orgid,
                 uid);
}
