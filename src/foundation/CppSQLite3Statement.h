#pragma once

#include "foundation/CppSQLite3Query.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement with bound parameters: the way to hand any outside
// value to SQL. Parameters are numbered from 1 or named (":name", "?NNN").
// Move-only; destruction finalizes the statement.
class CppSQLite3Statement {
public:
    CppSQLite3Statement();
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement);
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement&) = delete;
    CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
    virtual ~CppSQLite3Statement();

    // Runs the statement once; the number of rows changed. Resets it afterwards,
    // keeping the bindings, so it can run again.
    int execute();
    // Steps once; the cursor borrows the statement (reset it before reuse).
    CppSQLite3Query query();

    void bindText(int param, const char* value);
    void bindText(int param, const std::string& value);
    // Without a copy: `value` must stay as it is until the statement has run.
    // For a statement run many times in a row; every run binds afresh.
    void bindTextKept(int param, const std::string& value);
    void bindInt(int param, int value);
    void bindInt64(int param, long long value);
    void bindDouble(int param, double value);
    void bindBlob(int param, const unsigned char* bytes, int length);
    void bindNull(int param);

    void bindText(const char* name, const char* value);
    void bindText(const char* name, const std::string& value);
    void bindInt(const char* name, int value);
    void bindInt64(const char* name, long long value);
    void bindDouble(const char* name, double value);
    void bindBlob(const char* name, const unsigned char* bytes, int length);
    void bindNull(const char* name);

    int parameterIndex(const char* name);
    void reset();
    void release();

private:
    void requireStatement();
    void requireConnection();

    sqlite3* db;
    sqlite3_stmt* statement;
};
