#pragma once

struct sqlite3;
struct sqlite3_stmt;

// Forward-only cursor over the rows of one SELECT. Move-only: exactly one
// cursor ever finalizes a statement.
class CppSQLite3Query {
public:
    CppSQLite3Query();
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    // Releases the statement held so far, then takes over the source's.
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    bool atEnd();
    void next();
    void release();

    int columnCount();
    int columnType(int column);
    int columnIndex(const char* name);
    const char* columnName(int column);
    const char* columnDeclType(int column);

    int getInt(int column, int nullValue = 0);
    long long getInt64(int column, long long nullValue = 0);
    double getDouble(int column, double nullValue = 0.0);
    // Valid until the cursor steps, is released or destroyed: copy at once.
    const char* getText(int column, const char* nullValue = "");
    // Raw text, null for NULL.
    const char* getValue(int column);
    const unsigned char* getBlob(int column, int& length);
    bool isNull(int column);

    int getIntByName(const char* name, int nullValue = 0);
    long long getInt64ByName(const char* name, long long nullValue = 0);
    double getDoubleByName(const char* name, double nullValue = 0.0);
    const char* getTextByName(const char* name, const char* nullValue = "");
    const char* getValueByName(const char* name);
    const unsigned char* getBlobByName(const char* name, int& length);
    bool isNullByName(const char* name);

private:
    void requireStatement();
    void checkIndex(int column);

    sqlite3* db;
    sqlite3_stmt* statement;
    bool eof;
    int numColumns;
    bool ownsStatement;
};
