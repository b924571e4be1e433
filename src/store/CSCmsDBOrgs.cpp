// Single organisation and group rows, and the local pin-to-top choices.
#include "store/CSCmsDB.h"

#include <string>

#include "store/CmsRows.h"

namespace {

// Nothing is put between the two parts, so the clause has to bring its own leading space and
// closing semicolon, as in " where orgid = ?;".
std::string orgSelect(const char* where)
{
    return cmssql::kOrgRecord.Select() + where;
}

std::string groupSelect(const char* where)
{
    return cmssql::kGroupRecord.Select() + where;
}

// The where-clause of the selector-style organisation reads; null for a
// selector outside its cases.
const char* orgWhere(int selector)
{
    switch (selector) {
    case 0:
        return ";";
    case 1:
        return " where orgid = ?;";
    case 2:
        return " where creator_uid = ?;";
    case 5:
        return " where root_grpid = ?;";
    case 6:
        return " where name = ?;";
    default:
        return nullptr;
    }
}

// A row callback that appends one group per row.
auto appendGroupTo(std::list<CmsGroupInfo>& groups)
{
    // The callback holds a reference to the list, so it must not outlive it. The callers here use
    // it up within a single Query call.
    return [&groups](CppSQLite3Query& row) {
        CmsGroupInfo group;
        cmssql::readGroup(row, group);
        groups.push_back(group);
    };
}

}  // namespace

bool CSCmsDB::SetOrgTop(int orgid, int pin, std::string location, std::list<CmsOrgInfo>& orgs)
{
    // The reload fills this local list, and the caller's list is touched only after Run has
    // succeeded, so a failure leaves orgs as it was. The splice then moves the nodes to the end
    // without copying; it does not replace what the list held.
    std::list<CmsOrgInfo> loaded;
    bool ok = Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        if (pin != 0) {
            // This is an update only: an organisation without a pin row is not pinned. Those rows
            // are added when the tree is replaced. The list is sorted by location descending, so a
            // greater location puts the organisation nearer the top.
            cmssql::exec(db, "update LumoOrgLocalTopSet set location = ?,top=1 where orgid = ?;", location, orgid);
        } else {
            // Unpinning turns the flag off too, so the tree offers pinning again.
            cmssql::exec(db, "update LumoOrgLocalTopSet set location = '',top=0 where orgid = ?;", orgid);
        }
        // Read after the update and before the commit, so the list already shows the new pin, and
        // a reload that throws keeps the change from being committed.
        LoadOrgList(db, loaded);
        transaction.commit();
    });
    if (ok) {
        orgs.splice(orgs.end(), loaded);
    }
    return ok;
}

// Pins or unpins a group and returns the reloaded list. If group 3 is pinned and group 7 is pinned
// next, both keep a location and sort above unpinned groups, but only 7 has top 1.
bool CSCmsDB::SetGrpTop(int orgid, int grpid, int pin, std::string location, std::list<CmsGroupInfo>& groups)
{
    std::list<CmsGroupInfo> loaded;
    bool ok = Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        // One group carries the pin flag at a time; earlier pins keep their place.
        db.execute("update LumoGrpLocalTopSet set top=0;");
        if (pin != 0) {
            cmssql::exec(db, "update LumoGrpLocalTopSet set location = ?,top=1 where orgid = ? and grpid = ?;",
                         location, orgid, grpid);
        } else {
            // The flag needs no reset here, since the statement above has cleared it for all
            // groups; emptying the location takes this group out of the pinned part of the list.
            cmssql::exec(db, "update LumoGrpLocalTopSet set location = '' where orgid = ? and grpid = ?;", orgid,
                         grpid);
        }
        LoadGroupList(db, loaded);
        transaction.commit();
    });
    if (ok) {
        groups.splice(groups.end(), loaded);
    }
    return ok;
}

bool CSCmsDB::InsertOrg(CmsOrgInfo org)
{
    return Run([&](CppSQLite3DB& db) {
        CppSQLite3Statement st = db.makeStatement(cmssql::kOrgRecord.Insert());
        cmssql::kOrgRecord.Bind(st, org);
        st.execute();
    });
}

// An unknown selector, 3 for instance, returns false before any SQL is run. Both public forms
// accept the same selectors and differ only in how the key is bound, as text or as a number.
template <typename Key>
bool CSCmsDB::SelectOrgsBy(int selector, const Key& key, std::list<CmsOrgInfo>& orgs)
{
    const char* where = orgWhere(selector);
    if (where == nullptr) {
        return false;
    }
    std::string sql = orgSelect(where);
    auto append = [&](CppSQLite3Query& row) {
        CmsOrgInfo org;
        cmssql::readOrg(row, org);
        orgs.push_back(org);
    };
    // Selector 0 has no question mark in its clause, so nothing may be bound; the key is ignored
    // there.
    return selector == 0 ? Query(sql.c_str(), append) : Query(sql.c_str(), append, key);
}

bool CSCmsDB::SelectOrgsByText(int selector, std::string key, std::list<CmsOrgInfo>& orgs)
{
    return SelectOrgsBy(selector, key, orgs);
}

bool CSCmsDB::SelectOrgsByNumber(int selector, int key, std::list<CmsOrgInfo>& orgs)
{
    return SelectOrgsBy(selector, key, orgs);
}

template <typename Key>
bool CSCmsDB::DeleteOrgsBy(int selector, const Key& key)
{
    return DeleteRows("LumoOrg", selector, 1, "orgid", key);
}

bool CSCmsDB::DeleteOrgsByText(int selector, std::string key)
{
    return DeleteOrgsBy(selector, key);
}

bool CSCmsDB::DeleteOrgsByNumber(int selector, int key)
{
    return DeleteOrgsBy(selector, key);
}

// creator_uid, root_grpid and the pin columns are not written, so a changed value in org for one
// of these is not stored.
bool CSCmsDB::UpdateOrg(CmsOrgInfo org)
{
    return Exec("update LumoOrg set name = ?,invite_flag = ?,open_mobile = ?,json_admin = ?,version=? where orgid = ?;",
                org.name, org.invite_flag, org.open_mobile, org.json_admin, org.version, org.orgid);
}

bool CSCmsDB::ExistsOrg(int orgid, bool& exists)
{
    // Cleared before the query, so an old value of the caller's cannot pass for an answer when the
    // query fails.
    exists = false;
    return Query("select orgid from LumoOrg where orgid = ?;", cmssql::setFlag(&exists), orgid);
}

// Unlike LoadOrgList, this select has no hide condition and does not join the pin rows, so hidden
// organisations are listed too and the order is not fixed.
bool CSCmsDB::SelectOrgList(std::list<CmsStructOrg>& orgs)
{
    std::string sql = orgSelect(";");
    return Query(sql.c_str(), [&](CppSQLite3Query& row) {
        CmsOrgInfo read;
        cmssql::readOrg(row, read);
        CmsStructOrg org;
        org.orgid = read.orgid;
        org.creator_uid = read.creator_uid;
        org.root_grpid = read.root_grpid;
        org.invite_flag = read.invite_flag;
        org.open_mobile = read.open_mobile;
        org.name = read.name;
        org.json_admin = read.json_admin;
        org.version = read.version;
        org.ntop = read.ntop;
        org.topdate = read.topdate;
        orgs.push_back(org);
    });
}

// Writes the pin columns of LumoOrg itself. The ordered list takes both its order and its flag
// from LumoOrgLocalTopSet, so this call does not move an organisation there; SetOrgTop does.
bool CSCmsDB::SetOrgNtop(int orgid, int pin, std::string topdate)
{
    if (pin == 0) {
        return Exec("update LumoOrg set ntop = 0,topdate = '' where orgid = ?;", orgid);
    }
    return Exec("update LumoOrg set ntop = 1,topdate = ? where orgid = ?;", topdate, orgid);
}

bool CSCmsDB::InsertGrp(CmsGroupInfo group)
{
    return Run([&](CppSQLite3DB& db) {
        CppSQLite3Statement st = db.makeStatement(cmssql::kGroupRecord.Insert());
        cmssql::kGroupRecord.Bind(st, group);
        st.execute();
    });
}

bool CSCmsDB::ExistsGrp(int orgid, int grpid, bool& exists)
{
    exists = false;
    return Query("select orgid from LumoGrp where orgid = ? and grpid = ?;", cmssql::setFlag(&exists), orgid, grpid);
}

// pgrpid is not in the set list, so an update cannot move a group to another parent.
bool CSCmsDB::UpdateGrp(CmsGroupInfo group)
{
    return Exec(
        "update LumoGrp set name = ?,version = ?,level = ?,havechildren = ?,childrensize = ? "
        "where orgid = ? and grpid = ?;",
        group.name, group.version, group.level, group.havechildren, group.childrensize, group.orgid, group.grpid);
}

// Removes the group's own row only. Its child groups, member rows and pin row are in other rows or
// tables that this statement does not reach.
bool CSCmsDB::DeleteGrp(int orgid, int grpid)
{
    return Exec("delete from LumoGrp where orgid = ? and grpid = ?;", orgid, grpid);
}

// Without a matching row, group keeps the values it came with.
bool CSCmsDB::SelectGrp(int orgid, int grpid, CmsGroupInfo& group)
{
    std::string sql = groupSelect(" where orgid = ? and grpid = ?;");
    return Query(
        sql.c_str(), [&](CppSQLite3Query& row) { cmssql::readGroup(row, group); }, orgid, grpid);
}

bool CSCmsDB::SelectTopGrps(int orgid, std::list<CmsGroupInfo>& groups)
{
    // The organisation id stands in for the parent id too, as the store always did.
    return SelectChildGrps(orgid, orgid, groups);
}

// Gives direct children only; a caller that wants the whole subtree has to ask again for each
// group returned. Hidden groups are included, and no order is set.
bool CSCmsDB::SelectChildGrps(int orgid, int pgrpid, std::list<CmsGroupInfo>& groups)
{
    std::string sql = groupSelect(" where orgid = ? and pgrpid = ?;");
    return Query(sql.c_str(), appendGroupTo(groups), orgid, pgrpid);
}

// Matches by grpid alone. Two organisations may use the same group id, and then both groups are
// renamed; DeleteGrpById and SelectGrpsByParent have the same reach.
bool CSCmsDB::RenameGrp(int grpid, std::string name)
{
    return Exec("update LumoGrp set name = ? where grpid = ?;", name, grpid);
}

bool CSCmsDB::DeleteGrpById(int grpid)
{
    return Exec("delete from LumoGrp where grpid = ?;", grpid);
}

bool CSCmsDB::SelectGrpsByParent(int pgrpid, std::list<CmsGroupInfo>& groups)
{
    std::string sql = groupSelect(" where pgrpid = ?;");
    return Query(sql.c_str(), appendGroupTo(groups), pgrpid);
}

// Like SetOrgNtop, this changes the columns of the group's own row, not LumoGrpLocalTopSet, from
// which the ordered group list takes its pins.
bool CSCmsDB::SetGrpNtop(int orgid, int grpid, int pin, std::string topdate)
{
    if (pin == 0) {
        return Exec("update LumoGrp set ntop = 0,topdate = '' where orgid = ? and grpid = ?;", orgid, grpid);
    }
    return Exec("update LumoGrp set ntop = 1,topdate = ? where orgid = ? and grpid = ?;", topdate, orgid, grpid);
}
