/*
 * Stores avatar and signature rows keyed by uid, with one table description supplying the create,
 * insert, update and select texts. Public operations pass a lambda to Run, which gives it a
 * connection; the private steps work on that connection, so several of them can share one
 * transaction. A failing step throws out of the lambda, and an open Transaction rolls back on the
 * way. Loaded rows are merged into the caller's map.
 */
#include "store/CSUhaDB.h"

#include "store/StoreTable.h"

namespace {

const char* const kUidAppearTable = "LumoUidAppearTable";

using cmssql::col;

// The stored layout: column order, types and names as files on disk have them.
// The uid is bound as a number; the VARCHAR column keeps it as its decimal
// text, and comparisons with a bound number find that text.
const cmssql::Table<UidAppearInfo> kAppears(kUidAppearTable,
                                            {col("uid", "VARCHAR PRIMARY KEY NOT NULL", &UidAppearInfo::uid),
                                             col("signature", "VARCHAR", &UidAppearInfo::signature),
                                             col("photourl", "VARCHAR", &UidAppearInfo::photourl),
                                             col("photourllocalstore", "VARCHAR", &UidAppearInfo::photourllocalstore),
                                             col("photosize", "int", &UidAppearInfo::photosize),
                                             col("photostatus", "int", &UidAppearInfo::photostatus)});

}  // namespace

CSUhaDB* uhaDB = new CSUhaDB;

CSUhaDB::CSUhaDB() : CSStoreFrame("uha.db", {kUidAppearTable})
{}

bool CSUhaDB::CreateTables()
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        CreateUidAppearTable(db);
        transaction.commit();
        return true;
    });
}

void CSUhaDB::CreateUidAppearTable(CppSQLite3DB& db)
{
    kAppears.CreateIfMissing(db);
}

void CSUhaDB::InsertRow(CppSQLite3DB& db, const UidAppearInfo& appear)
{
    CppSQLite3Statement st = db.makeStatement(kAppears.Insert());
    kAppears.Bind(st, appear);
    st.execute();
}

void CSUhaDB::UpdateRow(CppSQLite3DB& db, const UidAppearInfo& appear)
{
    static const cmssql::Table<UidAppearInfo> byUid = kAppears.Without("uid");
    CppSQLite3Statement st = db.makeStatement(byUid.Update("where uid = ?;"));
    // Bind returns the index after the last one it used: the five columns left without uid take 1
    // to 5, so uid goes to 6, the placeholder of the where clause.
    cmssql::bindOne(st, byUid.Bind(st, appear), appear.uid);
    st.execute();
}

bool CSUhaDB::UidExists(CppSQLite3DB& db, int uid)
{
    return cmssql::hasRow(db, Sql("select uid from %s where uid = ?;", kUidAppearTable).c_str(), uid);
}

void CSUhaDB::SelectRows(CppSQLite3DB& db, std::map<int, UidAppearInfo>& appears)
{
    cmssql::forEachRow(db, (kAppears.Select() + ";").c_str(), [&](CppSQLite3Query& row) {
        UidAppearInfo appear;
        kAppears.Read(row, appear);
        appears.insert(std::make_pair(appear.uid, appear));
    });
}

// The added list goes first, so a uid in both lists ends with the values from changed. UidExists
// sees rows written earlier in the same transaction: two added entries with uid 7 store the first,
// skip the second and give false. A null list counts as empty.
bool CSUhaDB::SaveUidAppears(std::list<UidAppearInfo>* changed, std::list<UidAppearInfo>* added)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        // A new entry whose uid is stored already is the one expected failure:
        // it is skipped and reported, and the other rows are still written.
        // Any other failing step rolls the whole batch back.
        bool allWritten = true;
        if (added != nullptr) {
            for (const UidAppearInfo& appear : *added) {
                if (UidExists(db, appear.uid)) {
                    allWritten = false;
                } else {
                    InsertRow(db, appear);
                }
            }
        }
        if (changed != nullptr) {
            for (const UidAppearInfo& appear : *changed) {
                if (UidExists(db, appear.uid)) {
                    UpdateRow(db, appear);
                } else {
                    InsertRow(db, appear);
                }
            }
        }
        transaction.commit();
        return allWritten;
    });
}

bool CSUhaDB::LoadUidAppears(std::map<int, UidAppearInfo>* appears)
{
    if (appears == nullptr) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        SelectRows(db, *appears);
        return true;
    });
}

bool CSUhaDB::SelectUidAppears(std::map<int, UidAppearInfo>* appears)
{
    return LoadUidAppears(appears);
}

bool CSUhaDB::InsertUidAppear(UidAppearInfo* appear)
{
    if (appear == nullptr) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        // No look-up comes first: a uid that already has a row breaks the primary key, and the
        // insert throws.
        InsertRow(db, *appear);
        return true;
    });
}

bool CSUhaDB::UpdateUidAppear(UidAppearInfo* appear)
{
    if (appear == nullptr) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        // The row count is dropped, so a uid without a row changes nothing and is not reported.
        UpdateRow(db, *appear);
        return true;
    });
}

bool CSUhaDB::UpdatePhotoStatus(int uid, int photostatus)
{
    return Run([&](CppSQLite3DB& db) {
        // Both values are ints, so the compiler cannot catch a swap: photostatus fills the first
        // placeholder, uid the second.
        cmssql::exec(db, Sql("update %s set photostatus = ? where uid = ?;", kUidAppearTable).c_str(), photostatus,
                     uid);
        return true;
    });
}

// The result tells whether the look-up ran, not whether the uid was found; a caller sets the flag
// to false first and reads it afterwards.
bool CSUhaDB::HasUid(int uid, bool* exists)
{
    if (exists == nullptr) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        if (UidExists(db, uid)) {
            *exists = true;
        }
        return true;
    });
}
