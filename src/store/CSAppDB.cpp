/*
 * Keeps the list of accounts that signed in, a set of name/value settings and one weather city in
 * a single SQLite file that two programs share. The public operations on rows go through
 * RunLocked, which makes sure the named mutex exists and then hands a piece of work to the frame's
 * Run. That work gets an open connection and calls the private steps, which hold the SQL. A step
 * reports failure by throwing, so the work ends before its commit. The tables must exist before
 * the other operations are used; CreateTables adds the ones that are missing.
 */
#include "store/CSAppDB.h"

#include "store/StoreTable.h"

namespace {
// These names feed the constructor's table list, the layouts below and the SQL texts. As constant
// pointers to literals they are ready before any constructor runs, which matters because appDB is
// built before main.
const char* const kLastLoginTable = "APPLastUserLogin";
const char* const kConfigTable = "APPLocalConfig";
const char* const kWeatherTable = "LumoWeather";

using cmssql::col;

// Stored layouts: column order, types and names as files on disk have them.
const cmssql::Table<LastLoginInfo> kLastLogins(kLastLoginTable,
                                               {col("mobile", "VARCHAR", &LastLoginInfo::mobile),
                                                col("logindate", "VARCHAR", &LastLoginInfo::logindate),
                                                col("headappear", "VARCHAR", &LastLoginInfo::headappear),
                                                col("headurl", "VARCHAR", &LastLoginInfo::headurl)});

const cmssql::Table<AppConfigItem> kConfigs(kConfigTable, {col("configname", "VARCHAR", &AppConfigItem::configname),
                                                           col("configdata", "VARCHAR", &AppConfigItem::configdata)});
}  // namespace

// Defined below the layouts on purpose of order: objects of one source file are initialised from
// top to bottom, so kLastLogins and kConfigs exist before the store does.
CSAppDB* appDB = new CSAppDB;

CSAppDB::CSAppDB(std::string productFolder)
    : CSStoreFrame("appset.db", {kLastLoginTable, kConfigTable, kWeatherTable}, false),
      m_productFolder(std::move(productFolder))
{}

bool CSAppDB::CreateMutex()
{
    // Guards m_mutexMade against two threads of this program making the mutex at once. Only
    // success is remembered, so after a failure the next operation tries again. No cross-process
    // lock is taken here.
    std::lock_guard<std::mutex> guard(m_mutexGuard);
    if (!m_mutexMade) {
        m_mutexMade = m_mutex.Create(appSetMutexName) == 1;
    }
    return m_mutexMade;
}

template <typename Work>
bool CSAppDB::RunLocked(Work&& work)
{
    // The order matters: when the mutex cannot be made, && stops before Run and the file is not
    // opened. The template can live in this source file because its callers are all here.
    return CreateMutex() && Run(std::forward<Work>(work));
}

std::string CSAppDB::FolderInDocuments()
{
    return DocumentsLayout::SysDbFolder(m_productFolder);
}

bool CSAppDB::DbFileExists()
{
    return FolderAndFileExist();
}

bool CSAppDB::Init()
{
    return CreateMutex() && PrepareFile();
}

bool CSAppDB::CreateTables()
{
    return RunLocked([&](CppSQLite3DB& db) {
        // The three tables appear together or not at all. Each step skips a table that is already
        // there, so a file holding only APPLocalConfig gains the other two and keeps its settings.
        cmssql::Transaction transaction(db);
        CreateLastLoginTable(db);
        CreateConfigTable(db);
        CreateWeatherTable(db);
        transaction.commit();
        return true;
    });
}

void CSAppDB::CreateLastLoginTable(CppSQLite3DB& db)
{
    kLastLogins.CreateIfMissing(db);
}

void CSAppDB::CreateConfigTable(CppSQLite3DB& db)
{
    kConfigs.CreateIfMissing(db);
}

void CSAppDB::CreateWeatherTable(CppSQLite3DB& db)
{
    // This table has no record type, so its declaration is written out by hand instead of coming
    // from a cmssql::Table.
    CreateMissingTable(db, kWeatherTable, "CREATE TABLE %s (cityindex int,cityid VARCHAR);");
}

// ---- weather city ----

void CSAppDB::SelectWeatherCity(CppSQLite3DB& db, std::string& cityId)
{
    // SQLite cannot bind a table name as a parameter, so Sql puts in the constant name, while
    // values from outside are bound to the question marks.
    cmssql::forEachRow(db, Sql("select cityid from %s where cityindex=1;", kWeatherTable).c_str(),
                       [&](CppSQLite3Query& row) { cityId = cmssql::text(row, 0); });
}

void CSAppDB::UpdateWeatherCity(CppSQLite3DB& db, const std::string& cityId)
{
    cmssql::exec(db, Sql("update %s set cityid = ? where cityindex = 1;", kWeatherTable).c_str(), cityId);
}

void CSAppDB::InsertWeatherCity(CppSQLite3DB& db, const std::string& cityId)
{
    cmssql::exec(db, Sql("insert into %s(cityindex,cityid) values(1,?);", kWeatherTable).c_str(), cityId);
}

bool CSAppDB::GetWeatherCity(std::string& cityId)
{
    return RunLocked([&](CppSQLite3DB& db) {
        // Read into a copy: a failure half-way leaves the caller's text alone.
        std::string stored = cityId;
        // With no row the callback does not run and the copy keeps the caller's text. True
        // therefore means that the read worked, not that a city was found.
        SelectWeatherCity(db, stored);
        cityId = stored;
        return true;
    });
}

bool CSAppDB::SetWeatherCity(const std::string& cityId)
{
    return RunLocked([&](CppSQLite3DB& db) {
        std::string stored;
        SelectWeatherCity(db, stored);
        if (stored.empty()) {
            InsertWeatherCity(db, cityId);
        } else {
            UpdateWeatherCity(db, cityId);
        }
        return true;
    });
}

// ---- accounts that signed in ----

bool CSAppDB::LastLoginExists(CppSQLite3DB& db, const std::string& mobile)
{
    return cmssql::hasRow(db, Sql("select mobile from %s where mobile = ?;", kLastLoginTable).c_str(), mobile);
}

void CSAppDB::UpdateLoginDate(CppSQLite3DB& db, const LastLoginInfo& info)
{
    cmssql::exec(db, Sql("update %s set logindate = ? where mobile = ?;", kLastLoginTable).c_str(), info.logindate,
                 info.mobile);
}

void CSAppDB::InsertLastLogin(CppSQLite3DB& db, const LastLoginInfo& info)
{
    // The statement and the binding both come from kLastLogins, so the column order and the order
    // of the bound values cannot drift apart.
    CppSQLite3Statement st = db.makeStatement(kLastLogins.Insert());
    kLastLogins.Bind(st, info);
    st.execute();
}

void CSAppDB::SelectLastLogins(CppSQLite3DB& db, std::list<LastLoginInfo>& logins)
{
    // logindate is text and sorts as text, so latest first holds only for dates whose text order
    // is their time order: "2024-01-10" comes before "2024-01-09" here, but "9" would come before
    // "10".
    cmssql::forEachRow(db, (kLastLogins.Select() + " order by logindate desc;").c_str(), [&](CppSQLite3Query& row) {
        LastLoginInfo info;
        kLastLogins.Read(row, info);
        logins.push_back(info);
    });
}

void CSAppDB::UpdateLastLoginHead(CppSQLite3DB& db, const std::string& mobile, const std::string& headappear,
                                  const std::string& headurl)
{
    cmssql::exec(db, Sql("update %s set headappear = ?,headurl = ? where mobile = ?;", kLastLoginTable).c_str(),
                 headappear, headurl, mobile);
}

bool CSAppDB::SaveLastLogin(const LastLoginInfo& info)
{
    return RunLocked([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        // For a stored mobile only logindate is taken from info; its avatar texts are ignored and
        // change through SetLastLoginHead.
        if (LastLoginExists(db, info.mobile)) {
            UpdateLoginDate(db, info);
        } else {
            InsertLastLogin(db, info);
        }
        transaction.commit();
        return true;
    });
}

bool CSAppDB::GetLastLogins(std::list<LastLoginInfo>& logins)
{
    return RunLocked([&](CppSQLite3DB& db) {
        SelectLastLogins(db, logins);
        return true;
    });
}

bool CSAppDB::SetLastLoginHead(const std::string& mobile, const std::string& headappear, const std::string& headurl)
{
    return RunLocked([&](CppSQLite3DB& db) {
        // A mobile without a row is no failure: nothing is written and the answer is still true.
        if (LastLoginExists(db, mobile)) {
            UpdateLastLoginHead(db, mobile, headappear, headurl);
        }
        return true;
    });
}

bool CSAppDB::DeleteLastLogin(const std::string& mobile)
{
    return RunLocked([&](CppSQLite3DB& db) {
        cmssql::exec(db, Sql("delete from %s where mobile = ?;", kLastLoginTable).c_str(), mobile);
        return true;
    });
}

// ---- configuration ----

bool CSAppDB::ConfigExists(CppSQLite3DB& db, const std::string& name)
{
    return cmssql::hasRow(db, Sql("select configdata from %s where configname = ?;", kConfigTable).c_str(), name);
}

void CSAppDB::UpdateConfig(CppSQLite3DB& db, const AppConfigItem& item)
{
    cmssql::exec(db, Sql("update %s set configdata = ? where configname = ?;", kConfigTable).c_str(), item.configdata,
                 item.configname);
}

void CSAppDB::InsertConfig(CppSQLite3DB& db, const AppConfigItem& item)
{
    CppSQLite3Statement st = db.makeStatement(kConfigs.Insert());
    kConfigs.Bind(st, item);
    st.execute();
}

void CSAppDB::SelectAllConfigs(CppSQLite3DB& db, std::list<AppConfigItem>& items)
{
    cmssql::forEachRow(db, (kConfigs.Select() + ";").c_str(), [&](CppSQLite3Query& row) {
        AppConfigItem item;
        kConfigs.Read(row, item);
        items.push_back(item);
    });
}

bool CSAppDB::SetConfig(const AppConfigItem& item)
{
    // Refused before the file is touched. As an empty value is refused too, a stored setting
    // cannot be blanked this way: {"updateurl", ""} returns false and the old address stays.
    if (item.configname.empty() || item.configdata.empty()) {
        return false;
    }
    return RunLocked([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        if (ConfigExists(db, item.configname)) {
            UpdateConfig(db, item);
        } else {
            InsertConfig(db, item);
        }
        transaction.commit();
        return true;
    });
}

bool CSAppDB::GetConfig(std::string configname, std::string& configdata)
{
    if (configname.empty()) {
        return false;
    }
    return RunLocked([&](CppSQLite3DB& db) {
        // Read into a copy: a failure half-way leaves the caller's text alone.
        std::string value = configdata;
        // The name comes after the callback because forEachRow takes the bound values last. A name
        // that is not stored leaves value as the caller passed it, so the caller can hand in a
        // default: "0" comes back as "0", with true.
        cmssql::forEachRow(
            db, Sql("select configdata from %s where configname = ?;", kConfigTable).c_str(),
            [&](CppSQLite3Query& row) { value = cmssql::text(row, 0); }, configname);
        configdata = value;
        return true;
    });
}
