#include "store/CSCmsDB.h"

#include "foundation/CppSQLite3.h"
#include "store/CmsRows.h"

CSCmsDB* cmsDB = new CSCmsDB;

CSCmsDB::CSCmsDB()
    : CSStoreFrame("cms.db", {"LumoRegCmsInfo", "LumoOrg", "LumoGrp", "LumoOrgGrpMemb", "LumoOrgInvited",
                              "LumoOrgLocalTopSet", "LumoGrpLocalTopSet", "LumoOrgMemb"})
{}

bool CSCmsDB::CreateTables()
{
    using namespace cmssql;
    // In creation order. The pin tables hold no record: their text is their declaration.
    const std::pair<std::string, std::string> tables[] = {
        {kAccounts.Name(), kAccounts.Create()},
        {kOrgs.Name(), kOrgs.Create()},
        {kGroups.Name(), kGroups.Create()},
        {kGroupMembers.Name(), kGroupMembers.Create()},
        {kInviteds.Name(), kInviteds.Create()},
        {"LumoOrgLocalTopSet", "CREATE TABLE LumoOrgLocalTopSet (orgid VARCHAR,location VARCHAR,top int);"},
        {"LumoGrpLocalTopSet",
         "CREATE TABLE LumoGrpLocalTopSet (orgid VARCHAR,grpid VARCHAR,location VARCHAR,top int);"},
    };
    return Run([&](CppSQLite3DB& db) {
        // A rollback journal: a write-ahead log would be written twice over
        // (the log, then its checkpoint into the file at every close), and
        // the one read that must not wait for the organisation tree's write,
        // the account row's, needs none. A file that kept a log goes back to
        // the journal once nobody else has it open.
        try {
            db.execute("PRAGMA journal_mode=DELETE;");
        } catch (...) {
        }
        cmssql::Transaction transaction(db);
        for (const auto& table : tables) {
            if (!db.hasTable(table.first.c_str())) {
                db.execute(table.second);
            }
        }
        transaction.commit();
    });
}

bool CSCmsDB::Run(const Work& work)
{
    return CSStoreFrame::Run([&](CppSQLite3DB& db) {
        work(db);
        return true;
    });
}
