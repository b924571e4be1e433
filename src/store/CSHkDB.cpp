#include "store/CSHkDB.h"

#include "store/CmsSql.h"

namespace {
const char* const kHotKeyTable = "LumoHotKey";
}

CSHkDB* hkDB = new CSHkDB;

CSHkDB::CSHkDB() : CSStoreFrame("hk.db", {kHotKeyTable}) {}

bool CSHkDB::CreateTables()
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        CreateHotKeyTable(db);
        transaction.commit();
        return true;
    });
}

void CSHkDB::CreateHotKeyTable(CppSQLite3DB& db)
{
    CreateMissingTable(db, kHotKeyTable,
                       "CREATE TABLE %s (hkname VARCHAR,hkval int);");
}

bool CSHkDB::HotKeyExists(CppSQLite3DB& db, const std::string& name)
{
    return cmssql::hasRow(db, Sql("select hkname from %s where hkname = ?;", kHotKeyTable).c_str(), name);
}

void CSHkDB::UpdateHotKeyRow(CppSQLite3DB& db, const std::string& name, int value)
{
    cmssql::exec(db, Sql("update %s set hkval = ? where hkname = ?;", kHotKeyTable).c_str(), value, name);
}

void CSHkDB::InsertHotKeyRow(CppSQLite3DB& db, const std::string& name, int value)
{
    cmssql::exec(db, Sql("insert into %s(hkname,hkval) values(?,?);", kHotKeyTable).c_str(), name, value);
}

void CSHkDB::SelectHotKey(CppSQLite3DB& db, HotKeyInfo& info)
{
    // Every row of the name overwrites the record: the last one wins.
    std::string name = info.hkname;
    cmssql::forEachRow(
        db, Sql("select hkname,hkval from %s where hkname = ?;", kHotKeyTable).c_str(),
        [&](CppSQLite3Query& row) {
            info.hkname = cmssql::text(row, 0);
            info.hkval = row.getInt(1, 0);
        },
        name);
}

bool CSHkDB::SaveHotKeys(HotKeyInfo* info)
{
    if (info == nullptr) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        if (HotKeyExists(db, info->hkname)) {
            UpdateHotKeyRow(db, info->hkname, info->hkval);
        } else {
            InsertHotKeyRow(db, info->hkname, info->hkval);
        }
        transaction.commit();
        return true;
    });
}

int CSHkDB::LoadHotKeys(HotKeyInfo* info)
{
    if (info == nullptr) {
        return -2;
    }
    int result = -2;
    bool ran = Run([&](CppSQLite3DB& db) {
        // Read into a copy, so a failure half-way leaves the caller's record alone.
        HotKeyInfo found = *info;
        if (!HotKeyExists(db, found.hkname)) {
            result = -1;
            return true;
        }
        SelectHotKey(db, found);
        *info = found;
        result = 0;
        return true;
    });
    return ran ? result : -2;
}

bool CSHkDB::HasHotKeys(bool& exists)
{
    exists = false;
    return Run([&](CppSQLite3DB& db) {
        exists = cmssql::hasRow(db, Sql("select hkname from %s;", kHotKeyTable).c_str());
        return true;
    });
}

bool CSHkDB::LoadAllHotKeys(std::list<HotKeyInfo>& keys)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::forEachRow(db, Sql("select hkname,hkval from %s;", kHotKeyTable).c_str(), [&](CppSQLite3Query& row) {
            HotKeyInfo key;
            key.hkname = cmssql::text(row, 0);
            key.hkval = row.getInt(1, 0);
            keys.push_back(key);
        });
        return true;
    });
}

bool CSHkDB::InsertHotKey(HotKeyInfo info)
{
    return Run([&](CppSQLite3DB& db) {
        InsertHotKeyRow(db, info.hkname, info.hkval);
        return true;
    });
}

bool CSHkDB::UpdateHotKey(HotKeyInfo info)
{
    return Run([&](CppSQLite3DB& db) {
        UpdateHotKeyRow(db, info.hkname, info.hkval);
        return true;
    });
}

bool CSHkDB::DeleteHotKey(std::string name)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db, Sql("delete from %s where hkname = ?;", kHotKeyTable).c_str(), name);
        return true;
    });
}
