// The friend-request table of rst.db.
#include "store/CSRstDB.h"
#include "store/CmsSql.h"
#include "store/RstTables.h"

namespace {

const char* const kSubAskColumns = "fromjid,tojid,fromuid,touid,fromname,fromecho,toname,fromdate,nsub";

SubAskData ReadSubAsk(CppSQLite3Query& row)
{
    SubAskData request;
    request.fromjid = cmssql::text(row, 0);
    request.tojid = cmssql::text(row, 1);
    request.fromuid = cmssql::text(row, 2);
    request.touid = cmssql::text(row, 3);
    request.fromname = cmssql::text(row, 4);
    request.fromecho = cmssql::text(row, 5);
    request.toname = cmssql::text(row, 6);
    request.fromdate = cmssql::text(row, 7);
    request.nsub = row.getInt(8, 0);
    return request;
}

}  // namespace

void CSRstDB::CreateSubAskTable(CppSQLite3DB& db)
{
    CreateMissingTable(db, rsttables::kSubAsk,
                       "CREATE TABLE %s (fromjid VARCHAR,tojid VARCHAR,fromuid VARCHAR,touid VARCHAR,fromname VARCHAR,"
                       "fromecho VARCHAR,toname VARCHAR,fromdate VARCHAR,nsub int);");
}

bool CSRstDB::SubAskExists(CppSQLite3DB& db, const std::string& fromuid)
{
    return cmssql::hasRow(db, Sql("select fromuid from %s where fromuid = ?;", rsttables::kSubAsk).c_str(), fromuid);
}

void CSRstDB::UpdateSubAskRow(CppSQLite3DB& db, const SubAskData& request)
{
    cmssql::exec(db,
                 Sql("update %s set fromdate = ?,fromname = ?, fromecho = ? where fromuid = ?;", rsttables::kSubAsk)
                     .c_str(),
                 request.fromdate, request.fromname, request.fromecho, request.fromuid);
}

void CSRstDB::InsertSubAskRow(CppSQLite3DB& db, const SubAskData& request)
{
    std::string sql = Sql("insert into %s(", rsttables::kSubAsk) + kSubAskColumns + ") values(?,?,?,?,?,?,?,?,?);";
    cmssql::exec(db, sql.c_str(), request.fromjid, request.tojid, request.fromuid, request.touid, request.fromname,
                 request.fromecho, request.toname, request.fromdate, request.nsub);
}

void CSRstDB::SelectAllSubAsks(CppSQLite3DB& db, std::list<SubAskData>& requests)
{
    std::string sql = std::string("select ") + kSubAskColumns + Sql(" from %s;", rsttables::kSubAsk);
    cmssql::forEachRow(db, sql.c_str(), [&](CppSQLite3Query& row) { requests.push_back(ReadSubAsk(row)); });
}

bool CSRstDB::SaveSubAsk(const SubAskData& request, std::list<SubAskData>& all, bool& existed)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        // A repeated request from the same uid refreshes the stored one.
        bool found = SubAskExists(db, request.fromuid);
        existed = found;
        if (found) {
            UpdateSubAskRow(db, request);
        } else {
            InsertSubAskRow(db, request);
        }
        std::list<SubAskData> stored;
        SelectAllSubAsks(db, stored);
        transaction.commit();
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

bool CSRstDB::LoadRoster(std::list<RosterInfo>& roster, std::list<SubAskData>& requests)
{
    return Run([&](CppSQLite3DB& db) {
        std::list<RosterInfo> storedRoster;
        std::list<SubAskData> storedRequests;
        SelectRostersOrdered(db, storedRoster);
        SelectAllSubAsks(db, storedRequests);
        roster.splice(roster.end(), storedRoster);
        requests.splice(requests.end(), storedRequests);
        return true;
    });
}

bool CSRstDB::InsertSubAsk(const SubAskData& request)
{
    return Run([&](CppSQLite3DB& db) {
        InsertSubAskRow(db, request);
        return true;
    });
}
