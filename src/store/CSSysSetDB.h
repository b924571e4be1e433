#pragma once

#include <string>

#include "foundation/CppSQLite3DB.h"
#include "store/BaseSetInfo.h"
#include "store/CSStoreFrame.h"

// sysset.db of the signed-in account: one row (LumoBaseSet) whose columns
// hold the settings groups as opaque texts. Unlike the other account stores
// it keeps one connection open from Init on; every operation runs on it
// under the store mutex.
class CSSysSetDB : public CSStoreFrame {
public:
    CSSysSetDB();
    ~CSSysSetDB() override;

    // Binds the store to the account, makes the file and opens the kept
    // connection (closing the one of an earlier Init first).
    bool Init(std::string mobile);
    // The kept connection's table creation.
    bool CreateTables() override;
    // Opens the kept connection on the account's file and creates the
    // missing table; false (and no connection) on failure.
    bool OpenDb();

    // Inserts the defaults (mobile := the account) when the account has no row.
    bool EnsureSettingsRow(BaseSetInfo* defaults);
    // Reads the row into the record (unchanged when there is none).
    bool SelectSettings(BaseSetInfo* settings);
    bool InsertSettings(BaseSetInfo* settings);
    bool UpdateMainPain(const std::string& text);
    bool UpdateFileManager(const std::string& text);
    bool UpdateStatus(const std::string& text);

private:
    void CreateSettingsTable();
    bool UpdateGroup(const char* column, const std::string& text);
    void CloseDb();

    CppSQLite3DB m_db;
};

// The process-wide store, created before main and never destroyed.
extern CSSysSetDB* sysSetDB;
