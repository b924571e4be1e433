#include "store/CSSysSetDB.h"

#include "store/StoreTable.h"

namespace {

const char* const kBaseSetTable = "LumoBaseSet";

using cmssql::col;

// The stored layout: column order, types and names as files on disk have them.
const cmssql::Table<BaseSetInfo> kSettings(
    kBaseSetTable,
    {col("mobile", "VARCHAR NOT NULL", &BaseSetInfo::mobile), col("login", "VARCHAR", &BaseSetInfo::login),
     col("mainpain", "VARCHAR ", &BaseSetInfo::mainpain), col("chatwnd", "VARCHAR", &BaseSetInfo::chatwnd),
     col("msgshow", "VARCHAR", &BaseSetInfo::msgshow), col("remind", "VARCHAR", &BaseSetInfo::remind),
     col("hotkey", "VARCHAR", &BaseSetInfo::hotkey), col("sound", "VARCHAR", &BaseSetInfo::sound),
     col("updateset", "VARCHAR", &BaseSetInfo::updateset), col("filemanager", "VARCHAR", &BaseSetInfo::filemanager),
     col("av", "VARCHAR", &BaseSetInfo::av), col("status", "VARCHAR", &BaseSetInfo::status)},
    ",primary key(mobile)");

}  // namespace

CSSysSetDB* sysSetDB = new CSSysSetDB;

CSSysSetDB::CSSysSetDB() : CSStoreFrame("sysset.db", {kBaseSetTable})
{}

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
    kSettings.CreateIfMissing(m_db);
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
        cmssql::forEachRow(m_db, (kSettings.Select() + ";").c_str(),
                           [&](CppSQLite3Query& q) { kSettings.Read(q, row); });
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
        CppSQLite3Statement st = m_db.makeStatement(kSettings.Insert());
        kSettings.Bind(st, *settings);
        st.execute();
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
