#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CSMutex.h"

class CppSQLite3DB;

// What the account stores share: where their file lies, how Init makes the
// folder chain (the account's own folders owner-only), the file (owner-only,
// made exclusively) and its tables, the connection that an operation opens
// for itself under the store mutex, and the emptying of the store's tables.
class CSStoreFrame {
public:
    CSStoreFrame(const CSStoreFrame&) = delete;
    CSStoreFrame& operator=(const CSStoreFrame&) = delete;
    virtual ~CSStoreFrame() = default;

    // Binds the store to the account (its mobile) and makes the folder chain,
    // the file and its tables: false for an id that cannot name a folder,
    // when the file cannot be made or opened, or its tables cannot be created.
    bool Init(std::string mobile);
    // The folder of the store's file: the documents folder followed by
    // FolderInDocuments(). The text is built either way; false when no
    // documents folder is known.
    bool GetDbFolder(std::string& folder);
    // Whether the account's file exists: for the bound account after making
    // its folder chain; for another account (a remembered one) without making
    // anything. False for an empty mobile or one that cannot name a folder.
    bool DbFileExists(std::string mobile);
    // Opens the file and creates each missing table; false when the file
    // cannot be opened or a missing table cannot be made.
    virtual bool CreateTables() = 0;
    // "delete from <table>;" on a connection the caller opened and locked;
    // false for a table that is not one of the store's own or when it fails.
    bool ClearTable(const std::string& table, CppSQLite3DB& db);
    bool ClearTable(const std::string& table, CppSQLite3DB* db);

protected:
    // A store whose mutex is named creates it itself (createMutex false).
    // `tables` are the names of the tables the store owns.
    CSStoreFrame(const char* fileName, std::initializer_list<const char*> tables, bool createMutex = true);

    // DocumentsLayout::AccountDbFolder for the account stores.
    virtual std::string FolderInDocuments();
    // Makes the folder chain and tells whether the file exists.
    bool FolderAndFileExist();
    // Creates the table with `createPattern` (its "%s" the table name)
    // unless the file has it already, whatever its columns.
    static void CreateMissingTable(CppSQLite3DB& db, const char* table, const char* createPattern);

    // Folder chain, file and tables, under the store mutex.
    bool PrepareFile();
    // The store's file; empty when no documents folder is known.
    std::string DbPath();
    // Opens `db` on the store's existing file (path handed over in UTF-8);
    // throws, also when the file is missing.
    void OpenConnection(CppSQLite3DB& db);
    static void OpenExistingFile(CppSQLite3DB& db, const std::string& path);

    // "pattern" with its one "%s" replaced by the table name.
    static std::string Sql(const char* pattern, const char* table);
    // Runs `work` on a fresh connection under the store mutex; false when it
    // returns false or anything throws. The connection is closed either way.
    template <typename Work>
    bool Run(Work&& work);
    // The same on the file at `path` (another account's store of this kind).
    template <typename Work>
    bool RunOnFile(const std::string& path, Work&& work);
    // The same without the store mutex, for a read of another account's
    // file (or of the bound one's account row) that must not wait for a
    // long write of the store: SQLite keeps its connection apart from the
    // store's own.
    template <typename Work>
    bool ReadFileUnheld(const std::string& path, Work&& work);
    // Both: the mutex, a connection opened by `open`, the work, the close.
    template <typename Open, typename Work>
    bool RunOpened(Open&& open, Work&& work);

    CSMutex m_mutex;
    std::string m_accountId;

    // The account id names a folder: anything that could lead out of
    // Documents/Lumo (a separator, "." or "..") is refused.
    static bool UsableAccountId(const std::string& id);
    // Documents/Lumo/<id>/db of an account id, whether or not it is bound;
    // false when no documents folder is known.
    static bool AccountDbFolder(const std::string& id, std::string& folder);

private:
    // Exclusive, owner-only creation of the empty file; an existing file is fine.
    bool CreateEmptyFile(const std::string& path);

    const char* m_fileName;
    std::vector<std::string> m_tables;
};

#include "foundation/CSMutexLock.h"
#include "foundation/CppSQLite3DB.h"

template <typename Work>
bool CSStoreFrame::ReadFileUnheld(const std::string& path, Work&& work)
{
    try {
        CppSQLite3DB db;
        OpenExistingFile(db, path);
        bool ok = work(db);
        db.close();
        return ok;
    } catch (...) {
        return false;
    }
}

template <typename Open, typename Work>
bool CSStoreFrame::RunOpened(Open&& open, Work&& work)
{
    CSMutexLock lock(&m_mutex);
    try {
        CppSQLite3DB db;
        open(db);
        bool ok = work(db);
        db.close();
        return ok;
    } catch (...) {
        return false;
    }
}

template <typename Work>
bool CSStoreFrame::Run(Work&& work)
{
    // The path is read under the mutex, as Init changes it under the mutex.
    return RunOpened([this](CppSQLite3DB& db) { OpenConnection(db); }, std::forward<Work>(work));
}

template <typename Work>
bool CSStoreFrame::RunOnFile(const std::string& path, Work&& work)
{
    return RunOpened([&path](CppSQLite3DB& db) { OpenExistingFile(db, path); }, std::forward<Work>(work));
}
