#include "store/CSCmsDB.h"

#include "foundation/CppSQLite3.h"
#include "store/CmsSql.h"

CSCmsDB* cmsDB = new CSCmsDB;

namespace {

struct TableSchema {
    const char* name;
    const char* create;
};

// In creation order. The texts are the file's stored layout: keep them as they are.
const TableSchema kTables[] = {
    {"LumoRegCmsInfo",
     "CREATE TABLE LumoRegCmsInfo (id INTEGER PRIMARY KEY AUTOINCREMENT,mobile VARCHAR NOT NULL,"
     "deviceid VARCHAR NOT NULL,validid int,validid_expires int,country VARCHAR,validcode VARCHAR,uid int,"
     "cms_make_pswd VARCHAR,user_pswd VARCHAR,token VARCHAR,token_expires int,language VARCHAR,"
     "pswd_chg_count int,cms_user_info VARCHAR,upgrade VARCHAR,allocations VARCHAR,user_name VARCHAR,"
     "savepswd int,autologin int,imjid VARCHAR,imjidfull VARCHAR,imsignature VARCHAR,imappearurl VARCHAR,"
     "imappearlocal VARCHAR,imrosterver VARCHAR,imremark VARCHAR);"},
    {"LumoOrg",
     "CREATE TABLE LumoOrg (orgid VARCHAR PRIMARY KEY NOT NULL,name VARCHAR,creator_uid VARCHAR,"
     "invite_flag int,open_mobile int,root_grpid VARCHAR,json_admin VARCHAR,version unsigned __int64,"
     "ntop int,topdate VARCHAR,pyq_name VARCHAR,pyf_name VARCHAR,hide int);"},
    {"LumoGrp",
     "CREATE TABLE LumoGrp (orgid VARCHAR NOT NULL,grpid VARCHAR NOT NULL,pgrpid VARCHAR,name VARCHAR,"
     "location unsigned int,version unsigned __int64,level int,havechildren int,childrensize int,ntop int,"
     "topdate VARCHAR,pyq_name VARCHAR,pyf_name VARCHAR,hide int,primary key(orgid,grpid));"},
    {"LumoOrgGrpMemb",
     "CREATE TABLE LumoOrgGrpMemb (orgid VARCHAR NOT NULL,grpid VARCHAR NOT NULL,uid VARCHAR,mid VARCHAR,"
     "grplocation unsigned int,memblocation unsigned int,name VARCHAR,open_mobile int,email VARCHAR,"
     "mobile VARCHAR,telphone VARCHAR,sex int,position VARCHAR,badmin int,ntop int,topdate VARCHAR,"
     "udata_sex int,udata_realname VARCHAR,photourl VARCHAR,photourllocalstore VARCHAR,photostatus int,"
     "invitedtag int,invitedid VARCHAR,invitedfromuid VARCHAR,invitedReason VARCHAR,isAgreeInvited int,"
     "pyq_name VARCHAR,pyf_name VARCHAR,udatapyq_name VARCHAR,udatapyf_name VARCHAR);"},
    {"LumoOrgInvited",
     "CREATE TABLE LumoOrgInvited (orgid VARCHAR,grpid VARCHAR,orgadmin VARCHAR,orgname VARCHAR,"
     "grpname VARCHAR,orgjson VARCHAR,grpjson VARCHAR,fromjson VARCHAR,tojson VARCHAR,giveorgname VARCHAR,"
     "myrealname VARCHAR,date VARCHAR,tag int);"},
    {"LumoOrgLocalTopSet", "CREATE TABLE LumoOrgLocalTopSet (orgid VARCHAR,location VARCHAR,top int);"},
    {"LumoGrpLocalTopSet",
     "CREATE TABLE LumoGrpLocalTopSet (orgid VARCHAR,grpid VARCHAR,location VARCHAR,top int);"},
};

}  // namespace

CSCmsDB::CSCmsDB()
    : CSStoreFrame("cms.db", {"LumoRegCmsInfo", "LumoOrg", "LumoGrp", "LumoOrgGrpMemb", "LumoOrgInvited",
                              "LumoOrgLocalTopSet", "LumoGrpLocalTopSet", "LumoOrgMemb"})
{
}

bool CSCmsDB::CreateTables()
{
    return Run([](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        for (const TableSchema& table : kTables) {
            if (!db.hasTable(table.name)) {
                db.execute(table.create);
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

bool CSCmsDB::RunOnFile(const std::string& path, const Work& work)
{
    return CSStoreFrame::RunOnFile(path, [&](CppSQLite3DB& db) {
        work(db);
        return true;
    });
}
