/*
 * Owns one result array and reads it through a movable current row, so rows can be visited in any
 * order and more than once. The strings handed out from it point into the array and last only
 * until it is freed.
 */
#pragma once

// A whole query result held in memory (sqlite3_get_table). Move-only.
class CppSQLite3Table {
public:
    CppSQLite3Table();
    CppSQLite3Table(char** results, int rows, int columns);
    CppSQLite3Table(CppSQLite3Table&& other) noexcept;
    CppSQLite3Table& operator=(CppSQLite3Table&& other) noexcept;
    CppSQLite3Table(const CppSQLite3Table&) = delete;
    CppSQLite3Table& operator=(const CppSQLite3Table&) = delete;
    virtual ~CppSQLite3Table();

    void release();
    int rowCount();
    int columnCount();
    void seekRow(int row);
    const char* columnName(int column);
    const char* getValue(int column);
    const char* getValue(const char* name);
    int getInt(int column, int nullValue = 0);
    int getInt(const char* name, int nullValue = 0);
    double getDouble(int column, double nullValue = 0.0);
    double getDouble(const char* name, double nullValue = 0.0);
    const char* getText(int column, const char* nullValue = "");
    const char* getText(const char* name, const char* nullValue = "");
    bool isNull(int column);
    bool isNull(const char* name);

private:
    void requireResults();
    int indexOf(const char* name);

    // Null when default-constructed, released or moved from; the accessors then throw.
    char** results;
    int rows;
    int columns;
    // Counts data rows from 0, leaving out the header row.
    int currentRow;
};
