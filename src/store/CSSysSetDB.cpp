#include "store/CSSysSetDB.h"

#include "store/CmsSql.h"

namespace {
const char* const kBaseSetTable = "LumoBaseSet";
}

CSSysSetDB* sysSetDB = new CSSysSetDB;

CSSysSetDB::CSSysSetDB() : CSStoreFrame("sysset.db", {kBaseSetTable}) {}

CSSysSetDB::~CSSysSetDB()
{
    CloseDb();
}

void CSSysSetDB::CloseDb()
{
    try {
        m_db.close();
    } catch (...) {
    }
}

bool CSSysSetDB::Init(std::string mobile)
{
    // The write-behind thread may be using the old connection: wait for it,
    // then drop that connection before the account changes.
    CSMutexLock lock(&m_mutex);
    if (!UsableAccountId(mobile)) {
        return false;
    }
    CloseDb();
    return CSStoreFrame::Init(std::move(mobile));
}

bool CSSysSetDB::CreateTables()
{
    return OpenDb();
}

bool CSSysSetDB::OpenDb()
{
    CSMutexLock lock(&m_mutex);
    CloseDb();
    try {
        OpenConnection(m_db);
        cmssql::Transaction transaction(m_db);
        CreateSettingsTable();
        transaction.commit();
        return true;
    } catch (...) {
        CloseDb();
        return false;
    }
}

void CSSysSetDB::CreateSettingsTable()
{
    CreateMissingTable(m_db, kBaseSetTable,
                       "CREATE TABLE %s (mobile VARCHAR NOT NULL,login VARCHAR,mainpain VARCHAR ,chatwnd VARCHAR,"
                       "msgshow VARCHAR,remind VARCHAR,hotkey VARCHAR,sound VARCHAR,updateset VARCHAR,"
                       "filemanager VARCHAR,av VARCHAR,status VARCHAR,primary key(mobile));");
}

bool CSSysSetDB::EnsureSettingsRow(BaseSetInfo* defaults)
{
    if (defaults == nullptr) {
        return false;
    }
    // Held across the read and the insert, so two callers cannot both insert.
    CSMutexLock lock(&m_mutex);
    BaseSetInfo stored;
    if (!SelectSettings(&stored)) {
        return false;
    }
    if (!stored.mobile.empty()) {
        return true;
    }
    defaults->mobile = m_accountId;
    return InsertSettings(defaults);
}

bool CSSysSetDB::SelectSettings(BaseSetInfo* settings)
{
    if (settings == nullptr) {
        return false;
    }
    CSMutexLock lock(&m_mutex);
    try {
        // Read into a copy: a failure half-way leaves the caller's record alone.
        BaseSetInfo row = *settings;
        cmssql::forEachRow(m_db,
                           Sql("select mobile,login,mainpain,chatwnd,msgshow,remind,hotkey,sound,updateset,"
                               "filemanager,av,status from %s;",
                               kBaseSetTable)
                               .c_str(),
                           [&](CppSQLite3Query& q) {
                               row.mobile = cmssql::text(q, 0);
                               row.login = cmssql::text(q, 1);
                               row.mainpain = cmssql::text(q, 2);
                               row.chatwnd = cmssql::text(q, 3);
                               row.msgshow = cmssql::text(q, 4);
                               row.remind = cmssql::text(q, 5);
                               row.hotkey = cmssql::text(q, 6);
                               row.sound = cmssql::text(q, 7);
                               row.updateset = cmssql::text(q, 8);
                               row.filemanager = cmssql::text(q, 9);
                               row.av = cmssql::text(q, 10);
                               row.status = cmssql::text(q, 11);
                           });
        *settings = row;
        return true;
    } catch (...) {
        return false;
    }
}

bool CSSysSetDB::InsertSettings(BaseSetInfo* settings)
{
    if (settings == nullptr) {
        return false;
    }
    CSMutexLock lock(&m_mutex);
    try {
        const BaseSetInfo& s = *settings;
        cmssql::exec(m_db,
                     Sql("insert into %s(mobile,login,mainpain,chatwnd,msgshow,remind,hotkey,sound,updateset,"
                         "filemanager,av,status) values(?,?,?,?,?,?,?,?,?,?,?,?);",
                         kBaseSetTable)
                         .c_str(),
                     s.mobile, s.login, s.mainpain, s.chatwnd, s.msgshow, s.remind, s.hotkey, s.sound, s.updateset,
                     s.filemanager, s.av, s.status);
        return true;
    } catch (...) {
        return false;
    }
}

bool CSSysSetDB::UpdateGroup(const char* column, const std::string& text)
{
    CSMutexLock lock(&m_mutex);
    try {
        // The column is one of three fixed names; the values are bound.
        std::string sql = Sql("update %s set ", kBaseSetTable) + column + " = ? where mobile = ?;";
        cmssql::exec(m_db, sql.c_str(), text, m_accountId);
        return true;
    } catch (...) {
        return false;
    }
}

bool CSSysSetDB::UpdateMainPain(const std::string& text)
{
    return UpdateGroup("mainpain", text);
}

bool CSSysSetDB::UpdateFileManager(const std::string& text)
{
    return UpdateGroup("filemanager", text);
}

bool CSSysSetDB::UpdateStatus(const std::string& text)
{
    return UpdateGroup("status", text);
}
