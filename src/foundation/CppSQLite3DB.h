#pragma once

#include "foundation/CppSQLite3Query.h"
#include "foundation/CppSQLite3Statement.h"
#include "foundation/CppSQLite3Table.h"
#include "foundation/TableInfo.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One connection to one database file. Throws CppSQLite3Exception; every
// operation but open/close/applyBusyTimeout/lastInsertRowId needs an open
// connection ("Database not open"). Not copyable: two objects closing one
// handle would close it twice.
class CppSQLite3DB {
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // UTF-8 path; the file is created when missing. Does not close a
    // connection the object already holds.
    void open(const char* path);
    void open(const std::string& path) { open(path.c_str()); }
    void close();
    bool isOpen() const { return db != nullptr; }

    // Runs every statement of the text; rows changed by the latest
    // INSERT/UPDATE/DELETE of the connection.
    int execute(const char* sql);
    int execute(const std::string& sql) { return execute(sql.c_str()); }
    // First statement of the text, stepped once; the cursor owns it.
    CppSQLite3Query query(const char* sql);
    CppSQLite3Query query(const std::string& sql) { return query(sql.c_str()); }
    // A statement whose parameters are bound before it runs.
    CppSQLite3Statement makeStatement(const char* sql);
    CppSQLite3Statement makeStatement(const std::string& sql) { return makeStatement(sql.c_str()); }
    CppSQLite3Table loadTable(const char* sql);
    int scalarInt(const char* sql, int nullValue = 0);
    int scalarInt(const std::string& sql, int nullValue = 0) { return scalarInt(sql.c_str(), nullValue); }

    bool hasTable(const char* table);
    // Fills info (appending to its columns); false for a missing table or an
    // SQL error, leaving info untouched.
    bool describeTable(const char* table, TableInfo& info);

    // Result codes, never thrown (except "Database not open").
    int beginTransaction();
    int commitTransaction();
    int rollbackTransaction();
    bool autocommitMode();

    long long lastInsertRowId();
    void applyBusyTimeout(int milliseconds);

    sqlite3_stmt* prepare(const char* sql);

private:
    void requireOpen();

    sqlite3* db;
    int busyTimeoutMs;
};
