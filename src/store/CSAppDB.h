#pragma once

#include <list>
#include <mutex>
#include <string>

#include "foundation/DocumentsLayout.h"
#include "store/AppConfigItem.h"
#include "store/CSStoreFrame.h"
#include "store/LastLoginInfo.h"

// Name of the cross-process mutex around appset.db; the client and the
// updater must use the same one.
constexpr const char* appSetMutexName = "6f3b9d2e8a1c47f5b0e9d4a7c2f81e63";

// appset.db of the user (Documents/Lumo/sys/db/appset.db), shared by the
// client and the updater: the accounts that signed in on this machine
// (APPLastUserLogin), a name/value configuration (APPLocalConfig) and the
// weather city (LumoWeather). Every operation, and the whole of Init, holds
// the named mutex, so the two programs take turns on the file; a holder
// that dies releases it.
class CSAppDB : public CSStoreFrame {
public:
    // `productFolder` is the folder under Documents ("Lumo"); the updater's
    // test build passes its own.
    explicit CSAppDB(std::string productFolder = DocumentsLayout::kProduct);

    // Makes the folder, the file and the missing tables. Only the client calls it.
    bool Init();
    bool DbFileExists();
    bool CreateTables() override;

    // Reads cityid of row 1; the text stays as it was without one.
    bool GetWeatherCity(std::string& cityId);
    // Stores cityid in row 1 (inserted when no city is stored yet).
    bool SetWeatherCity(const std::string& cityId);

    // Updates the logindate of the mobile's row (avatar texts stay), or
    // inserts the record.
    bool SaveLastLogin(const LastLoginInfo& info);
    // Appends every row, latest logindate first.
    bool GetLastLogins(std::list<LastLoginInfo>& logins);
    // Sets the avatar texts of a stored mobile; a mobile without a row is not added.
    bool SetLastLoginHead(const std::string& mobile, const std::string& headappear, const std::string& headurl);
    bool DeleteLastLogin(const std::string& mobile);

    // Updates or inserts one pair; an empty name or value is refused.
    bool SetConfig(const AppConfigItem& item);
    // The value of one name (the last row wins); left as it was when the name
    // is not stored. An empty name is refused.
    bool GetConfig(std::string configname, std::string& configdata);

protected:
    // "/<product>/sys/db", whatever the account.
    std::string FolderInDocuments() override;

private:
    // The named mutex is made on first use, so constructing the store
    // before main touches no file. False while it cannot be made: the store
    // then refuses to work rather than work on the file unguarded.
    bool CreateMutex();
    template <typename Work>
    bool RunLocked(Work&& work);

    // Steps on an open connection; they throw on failure.
    void CreateLastLoginTable(CppSQLite3DB& db);
    void CreateConfigTable(CppSQLite3DB& db);
    void CreateWeatherTable(CppSQLite3DB& db);
    void SelectWeatherCity(CppSQLite3DB& db, std::string& cityId);
    void UpdateWeatherCity(CppSQLite3DB& db, const std::string& cityId);
    void InsertWeatherCity(CppSQLite3DB& db, const std::string& cityId);
    bool LastLoginExists(CppSQLite3DB& db, const std::string& mobile);
    void UpdateLoginDate(CppSQLite3DB& db, const LastLoginInfo& info);
    void InsertLastLogin(CppSQLite3DB& db, const LastLoginInfo& info);
    void SelectLastLogins(CppSQLite3DB& db, std::list<LastLoginInfo>& logins);
    void UpdateLastLoginHead(CppSQLite3DB& db, const std::string& mobile, const std::string& headappear,
                             const std::string& headurl);
    bool ConfigExists(CppSQLite3DB& db, const std::string& name);
    void UpdateConfig(CppSQLite3DB& db, const AppConfigItem& item);
    void InsertConfig(CppSQLite3DB& db, const AppConfigItem& item);
    void SelectAllConfigs(CppSQLite3DB& db, std::list<AppConfigItem>& items);

    std::string m_productFolder;
    std::mutex m_mutexGuard;
    bool m_mutexMade = false;
};

// The client's process-wide store, created before main and never destroyed.
extern CSAppDB* appDB;
