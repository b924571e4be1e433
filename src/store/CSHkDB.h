#pragma once

#include <list>
#include <string>

#include "store/CSStoreFrame.h"
#include "store/HotKeyInfo.h"

// hk.db of the signed-in account: keyboard settings as named integers
// (table LumoHotKey, one row per hkname).
class CSHkDB : public CSStoreFrame {
public:
    CSHkDB();

    // Init(mobile), GetDbFolder and DbFileExists come from the frame.
    bool CreateTables() override;

    // Updates the value of the record's name, or inserts it.
    bool SaveHotKeys(HotKeyInfo* info);
    // 0: the record's name was found and its value read into the record;
    // -1: no row of that name (record unchanged); -2: database error.
    int LoadHotKeys(HotKeyInfo* info);

    bool HasHotKeys(bool& exists);
    // Appends one record per row.
    bool LoadAllHotKeys(std::list<HotKeyInfo>& keys);
    bool InsertHotKey(HotKeyInfo info);
    bool UpdateHotKey(HotKeyInfo info);
    bool DeleteHotKey(std::string name);

private:
    // Steps on an open connection; they throw on failure.
    void CreateHotKeyTable(CppSQLite3DB& db);
    bool HotKeyExists(CppSQLite3DB& db, const std::string& name);
    void UpdateHotKeyRow(CppSQLite3DB& db, const std::string& name, int value);
    void InsertHotKeyRow(CppSQLite3DB& db, const std::string& name, int value);
    void SelectHotKey(CppSQLite3DB& db, HotKeyInfo& info);
};

// The process-wide store, created before main and never destroyed.
extern CSHkDB* hkDB;
