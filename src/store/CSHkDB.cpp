/*
 * Reads and writes named integer settings in one SQLite table. The public methods hand a lambda to
 * the frame's Run, which supplies the connection, and the lambda works through the private helpers
 * or a short statement of its own. The helpers throw on failure; Run's bool is what the callers
 * get, except in LoadHotKeys, which turns it into a code. One column list drives creation, inserts
 * and reads, so the three agree on column order.
 */
#include "store/CSHkDB.h"

#include "store/StoreTable.h"

namespace {

const char* const kHotKeyTable = "LumoHotKey";

// The stored layout: column order, types and names as files on disk have them.
const cmssql::Table<HotKeyInfo> kHotKeys(kHotKeyTable, {cmssql::col("hkname", "VARCHAR", &HotKeyInfo::hkname),
                                                        cmssql::col("hkval", "int", &HotKeyInfo::hkval)});

}  // namespace

CSHkDB* hkDB = new CSHkDB;

CSHkDB::CSHkDB() : CSStoreFrame("hk.db", {kHotKeyTable})
{}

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
    kHotKeys.CreateIfMissing(db);
}

bool CSHkDB::HotKeyExists(CppSQLite3DB& db, const std::string& name)
{
    return cmssql::hasRow(db, Sql("select hkname from %s where hkname = ?;", kHotKeyTable).c_str(), name);
}

void CSHkDB::UpdateHotKeyRow(CppSQLite3DB& db, const std::string& name, int value)
{
    cmssql::exec(db, Sql("update %s set hkval = ? where hkname = ?;", kHotKeyTable).c_str(), value, name);
}

// Adds a row without looking for one of the same name, and the layout declares no unique key, so a
// second insert of a name leaves two rows. SaveHotKeys asks HotKeyExists first for that reason.
void CSHkDB::InsertHotKeyRow(CppSQLite3DB& db, const std::string& name, int value)
{
    HotKeyInfo row;
    row.hkname = name;
    row.hkval = value;
    CppSQLite3Statement st = db.makeStatement(kHotKeys.Insert());
    kHotKeys.Bind(st, row);
    st.execute();
}

void CSHkDB::SelectHotKey(CppSQLite3DB& db, HotKeyInfo& info)
{
    // Every row of the name overwrites the record: the last one wins.
    std::string name = info.hkname;
    cmssql::forEachRow(
        db, (kHotKeys.Select() + " where hkname = ?;").c_str(), [&](CppSQLite3Query& row) { kHotKeys.Read(row, info); },
        name);
}

bool CSHkDB::SaveHotKeys(HotKeyInfo* info)
{
    if (info == nullptr) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        // Look-up and write share this transaction. It takes effect at commit, so a throw in
        // either step leaves the stored value as it was.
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
            // A missing name is an answer and not an error: the lambda returns true, so -1 gets
            // past the check of ran below. A failed Run gives -2 whatever result holds by then.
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
        cmssql::forEachRow(db, (kHotKeys.Select() + ";").c_str(), [&](CppSQLite3Query& row) {
            HotKeyInfo key;
            kHotKeys.Read(row, key);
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
