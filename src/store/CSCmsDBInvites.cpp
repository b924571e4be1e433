// Received organisation invitations, and removal of an organisation.
#include "store/CSCmsDB.h"

#include "store/CmsRows.h"

namespace {

// The list read and the single read share this reader. It takes the columns by the order of
// kInviteds.Select(), so a query that uses it has to start from that select.
void readInvited(CppSQLite3Query& row, OrgInvitedInfo& info)
{
    cmssql::kInviteds.Read(row, info);
}

}  // namespace

bool CSCmsDB::DeleteOrgFromOrgs(CppSQLite3DB& db, int orgid)
{
    cmssql::exec(db, "delete from LumoOrg where orgid = ?;", orgid);
    return true;
}

bool CSCmsDB::DeleteOrgFromGrps(CppSQLite3DB& db, int orgid)
{
    cmssql::exec(db, "delete from LumoGrp where orgid = ?;", orgid);
    return true;
}

bool CSCmsDB::DeleteOrgFromMembs(CppSQLite3DB& db, int orgid)
{
    cmssql::exec(db, "delete from LumoOrgGrpMemb where orgid = ?;", orgid);
    return true;
}

// The three deletes share one transaction, and commit comes last, so a delete that throws skips
// it. The steps return true whenever they return at all, which is why their results are not looked
// at: a failure travels as an exception.
bool CSCmsDB::DeleteOrg(int orgid)
{
    // Pin rows and invitations of the organisation stay.
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        DeleteOrgFromOrgs(db, orgid);
        DeleteOrgFromGrps(db, orgid);
        DeleteOrgFromMembs(db, orgid);
        transaction.commit();
    });
}

// found is only ever raised to true, never lowered, so the caller must pass it in as false.
bool CSCmsDB::ExistsOrgInvited(CppSQLite3DB& db, const OrgInvitedInfo& info, bool& found)
{
    if (cmssql::hasRow(db, "select orgid from LumoOrgInvited where orgid = ? and grpid = ?;", info.orgid, info.grpid)) {
        found = true;
    }
    return true;
}

// An invitation received again refreshes its date and the giving organisation's name; other
// columns keep what the first insert wrote.
bool CSCmsDB::UpdateOrgInvited(CppSQLite3DB& db, const OrgInvitedInfo& info)
{
    cmssql::exec(db, "update LumoOrgInvited set date = ?,giveorgname = ? where orgid = ? and grpid = ?;", info.date,
                 info.giveorgname, info.orgid, info.grpid);
    return true;
}

bool CSCmsDB::InsertOrgInvited(CppSQLite3DB& db, const OrgInvitedInfo& info)
{
    CppSQLite3Statement st = db.makeStatement(cmssql::kInviteds.Insert());
    cmssql::kInviteds.Bind(st, info);
    st.execute();
    return true;
}

// The pair of orgid and grpid decides between insert and update. Saving (5, 9) into an empty table
// inserts a row and reports existed as false; saving (5, 9) again updates that row and reports
// true. Looking and writing share one transaction, so both act on the same state of the table.
bool CSCmsDB::SaveOrgInvited(const OrgInvitedInfo& info, bool* existed)
{
    if (existed != nullptr) {
        *existed = false;
    }
    bool found = false;
    bool ok = Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        ExistsOrgInvited(db, info, found);
        if (found) {
            UpdateOrgInvited(db, info);
        } else {
            InsertOrgInvited(db, info);
        }
        transaction.commit();
    });
    // The answer is handed over only after the save has succeeded; a failed save leaves the false
    // set at the start, even if the row was found.
    if (ok && existed != nullptr) {
        *existed = found;
    }
    return ok;
}

bool CSCmsDB::LoadOrgInviteds(CppSQLite3DB& db, std::list<OrgInvitedInfo>& invites)
{
    std::string sql = cmssql::kInviteds.Select() + ";";
    cmssql::forEachRow(db, sql.c_str(), [&](CppSQLite3Query& row) {
        OrgInvitedInfo info;
        readInvited(row, info);
        invites.push_back(info);
    });
    return true;
}

bool CSCmsDB::SelectOrgInviteds(std::list<OrgInvitedInfo>& invites)
{
    return Run([&](CppSQLite3DB& db) { LoadOrgInviteds(db, invites); });
}

bool CSCmsDB::DeleteOrgInvited(std::string orgid, std::string grpid)
{
    return Exec("delete from LumoOrgInvited where orgid = ? and grpid = ?;", orgid, grpid);
}

// info is written only when a row matches; otherwise it keeps what the caller put in.
bool CSCmsDB::SelectOrgInvited(std::string orgid, std::string grpid, OrgInvitedInfo& info)
{
    std::string sql = cmssql::kInviteds.Select() + " where orgid = ? and grpid = ?;";
    return Query(
        sql.c_str(), [&](CppSQLite3Query& row) { readInvited(row, info); }, orgid, grpid);
}

// Catches its own exceptions, so a failed count does not end the start-up load that calls it
// between other reads. Counting goes into a local first, which leaves the caller's number as it
// was on failure.
bool CSCmsDB::CountOrgInviteds(CppSQLite3DB& db, int& count)
{
    try {
        int counted = count;
        cmssql::forEachRow(db, "select count(*) from LumoOrgInvited;",
                           [&](CppSQLite3Query& row) { counted = row.getInt(0, 0); });
        count = counted;
        return true;
    } catch (...) {
        return false;
    }
}
