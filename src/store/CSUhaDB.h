#pragma once

#include <list>
#include <map>
#include <string>

#include "store/CSStoreFrame.h"
#include "records/UidAppearInfo.h"

// uha.db of the signed-in account: other users' avatars and signatures,
// one row per uid (LumoUidAppearTable).
class CSUhaDB : public CSStoreFrame {
public:
    CSUhaDB();

    // Init(mobile), GetDbFolder and DbFileExists come from the frame.
    bool CreateTables() override;

    // In one transaction: inserts every entry of `added`, then updates every
    // entry of `changed` by uid (inserting it when its uid has no row). An
    // entry of `added` whose uid is stored already is skipped, the rest still
    // saved, and the result is then false; any other failure keeps nothing.
    bool SaveUidAppears(std::list<UidAppearInfo>* changed, std::list<UidAppearInfo>* added);
    // Adds every row to the map; a uid already in the map keeps its entry.
    bool LoadUidAppears(std::map<int, UidAppearInfo>* appears);
    bool SelectUidAppears(std::map<int, UidAppearInfo>* appears);
    bool InsertUidAppear(UidAppearInfo* appear);
    bool UpdateUidAppear(UidAppearInfo* appear);
    bool UpdatePhotoStatus(int uid, int photostatus);
    // Sets the flag when the uid has a row; never clears it.
    bool HasUid(int uid, bool* exists);

private:
    // Steps on an open connection; they throw on failure.
    void CreateUidAppearTable(CppSQLite3DB& db);
    void InsertRow(CppSQLite3DB& db, const UidAppearInfo& appear);
    void UpdateRow(CppSQLite3DB& db, const UidAppearInfo& appear);
    bool UidExists(CppSQLite3DB& db, int uid);
    void SelectRows(CppSQLite3DB& db, std::map<int, UidAppearInfo>& appears);
};

// The process-wide store, created before main and never destroyed.
extern CSUhaDB* uhaDB;
