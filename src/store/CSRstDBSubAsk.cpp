// The friend-request table of rst.db.
#include "store/CSRstDB.h"
#include "store/CmsSql.h"
#include "store/RstTables.h"

namespace {

// Fields without a stored column keep the defaults of a fresh record.
SubAskData ReadSubAsk(CppSQLite3Query& row)
{
    SubAskData request;
    rsttables::kSubAsks.Read(row, request);
    return request;
}

}  // namespace

void CSRstDB::CreateSubAskTable(CppSQLite3DB& db)
{
    rsttables::kSubAsks.CreateIfMissing(db);
}

// Looks for the same fromuid that UpdateSubAskRow uses in its where clause, so a request found
// here is one that the update will reach.
bool CSRstDB::SubAskExists(CppSQLite3DB& db, const std::string& fromuid)
{
    return cmssql::hasRow(db, Sql("select fromuid from %s where fromuid = ?;", rsttables::kSubAsk).c_str(), fromuid);
}

void CSRstDB::UpdateSubAskRow(CppSQLite3DB& db, const SubAskData& request)
{
    // The values follow the order of the "?" marks, with fromuid last for the where clause. Other
    // columns of the stored request are not touched.
    cmssql::exec(
        db, Sql("update %s set fromdate = ?,fromname = ?, fromecho = ? where fromuid = ?;", rsttables::kSubAsk).c_str(),
        request.fromdate, request.fromname, request.fromecho, request.fromuid);
}

void CSRstDB::InsertSubAskRow(CppSQLite3DB& db, const SubAskData& request)
{
    CppSQLite3Statement st = db.makeStatement(rsttables::kSubAsks.Insert());
    rsttables::kSubAsks.Bind(st, request);
    st.execute();
}

void CSRstDB::SelectAllSubAsks(CppSQLite3DB& db, std::list<SubAskData>& requests)
{
    // No order is asked for, so callers must not rely on the sequence of the requests.
    std::string sql = rsttables::kSubAsks.Select() + ";";
    cmssql::forEachRow(db, sql.c_str(), [&](CppSQLite3Query& row) { requests.push_back(ReadSubAsk(row)); });
}

// Lookup, write and read-back share one connection and one transaction, and Run holds the store
// mutex throughout. No other call on this store can insert the same fromuid between the lookup and
// the insert.
bool CSRstDB::SaveSubAsk(const SubAskData& request, std::list<SubAskData>& all, bool& existed)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        // A repeated request from the same uid refreshes the stored one.
        bool found = SubAskExists(db, request.fromuid);
        // Set before the write and the commit, so the flag has a meaning for the caller only when
        // the result is true.
        existed = found;
        if (found) {
            UpdateSubAskRow(db, request);
        } else {
            InsertSubAskRow(db, request);
        }
        std::list<SubAskData> stored;
        SelectAllSubAsks(db, stored);
        transaction.commit();
        // Moved after the commit: if a step throws, all gets no entries. The list read back
        // already includes the request just saved.
        all.splice(all.end(), stored);
        return true;
    });
}

bool CSRstDB::SelectSubAsks(std::list<SubAskData>& requests)
{
    return Run([&](CppSQLite3DB& db) {
        std::list<SubAskData> stored;
        SelectAllSubAsks(db, stored);
        requests.splice(requests.end(), stored);
        return true;
    });
}

bool CSRstDB::DeleteSubAsk(std::string fromuid)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db, Sql("delete from %s where fromuid = ?;", rsttables::kSubAsk).c_str(), fromuid);
        return true;
    });
}

// Both tables are read within one Run, so the store mutex keeps this store's own writes from
// falling between the two reads.
bool CSRstDB::LoadRoster(std::list<RosterInfo>& roster, std::list<SubAskData>& requests)
{
    return Run([&](CppSQLite3DB& db) {
        std::list<RosterInfo> storedRoster;
        std::list<SubAskData> storedRequests;
        SelectRostersOrdered(db, storedRoster);
        SelectAllSubAsks(db, storedRequests);
        // Reached only after both reads have succeeded. If reading the requests throws, the roster
        // rows already read are dropped too, and neither list changes.
        roster.splice(roster.end(), storedRoster);
        requests.splice(requests.end(), storedRequests);
        return true;
    });
}

// Inserts without looking for a stored request of the same fromuid; SaveSubAsk is the call that
// updates an existing one.
bool CSRstDB::InsertSubAsk(const SubAskData& request)
{
    return Run([&](CppSQLite3DB& db) {
        InsertSubAskRow(db, request);
        return true;
    });
}
