/*
 * Reads a result array from sqlite3_get_table: one flat list of C strings whose first `columns`
 * entries are the column names. A current row, moved by seekRow, picks the row the value getters
 * read. Lookups by name resolve to an index first, and the typed getters convert what getValue
 * returns, so its checks cover them too.
 */
#include "foundation/CppSQLite3Table.h"

#include "foundation/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

CppSQLite3Table::CppSQLite3Table() : results(nullptr), rows(0), columns(0), currentRow(0)
{}

CppSQLite3Table::CppSQLite3Table(char** results, int rows, int columns)
    : results(results), rows(rows), columns(columns), currentRow(0)
{}

CppSQLite3Table::CppSQLite3Table(CppSQLite3Table&& other) noexcept
    : results(other.results), rows(other.rows), columns(other.columns), currentRow(other.currentRow)
{
    // Clearing the pointer is enough to give up ownership: the accessors test it before they use
    // the counts left behind.
    other.results = nullptr;
}

CppSQLite3Table& CppSQLite3Table::operator=(CppSQLite3Table&& other) noexcept
{
    if (this != &other) {
        // The array held so far would leak once its pointer is overwritten; the self-assignment
        // test keeps this from freeing the array about to be taken.
        release();
        results = other.results;
        rows = other.rows;
        columns = other.columns;
        currentRow = other.currentRow;
        other.results = nullptr;
    }
    return *this;
}

CppSQLite3Table::~CppSQLite3Table()
{
    release();
}

void CppSQLite3Table::release()
{
    if (results) {
        // The array has SQLite's own layout and allocator, so it takes sqlite3_free_table to free
        // it. Clearing the pointer makes a second release do nothing.
        sqlite3_free_table(results);
        results = nullptr;
    }
}

void CppSQLite3Table::requireResults()
{
    if (!results)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Null Results pointer");
}

int CppSQLite3Table::rowCount()
{
    requireResults();
    return rows;
}

int CppSQLite3Table::columnCount()
{
    requireResults();
    return columns;
}

void CppSQLite3Table::seekRow(int row)
{
    requireResults();
    if (row < 0 || row >= rows)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid row index requested");
    currentRow = row;
}

const char* CppSQLite3Table::columnName(int column)
{
    requireResults();
    if (column < 0 || column >= columns)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid field index requested");
    return results[column];
}

// The match is case-sensitive, and among duplicate column names the leftmost wins. A null name
// throws like an unknown one.
int CppSQLite3Table::indexOf(const char* name)
{
    requireResults();
    if (name) {
        for (int i = 0; i < columns; ++i) {
            if (results[i] && std::strcmp(name, results[i]) == 0)
                return i;
        }
    }
    throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid field name requested");
}

// With 3 columns, currentRow 1 and column 2, the entry is (1 + 1) * 3 + 2 = 8. SQL NULL comes back
// as a null pointer.
const char* CppSQLite3Table::getValue(int column)
{
    requireResults();
    if (column < 0 || column >= columns)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid field index requested");
    // currentRow starts at 0 unchecked, so an empty result has to be caught here.
    if (rows == 0)  // only the header row exists
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid row index requested");
    // Row 0 of the array is the header row.
    return results[(currentRow + 1) * columns + column];
}

const char* CppSQLite3Table::getValue(const char* name)
{
    return getValue(indexOf(name));
}

int CppSQLite3Table::getInt(int column, int nullValue)
{
    const char* value = getValue(column);
    // Text without a leading number gives 0, not nullValue; "12abc" gives 12.
    return value ? std::atoi(value) : nullValue;
}

int CppSQLite3Table::getInt(const char* name, int nullValue)
{
    return getInt(indexOf(name), nullValue);
}

double CppSQLite3Table::getDouble(int column, double nullValue)
{
    const char* value = getValue(column);
    return value ? std::atof(value) : nullValue;
}

double CppSQLite3Table::getDouble(const char* name, double nullValue)
{
    return getDouble(indexOf(name), nullValue);
}

const char* CppSQLite3Table::getText(int column, const char* nullValue)
{
    const char* value = getValue(column);
    return value ? value : nullValue;
}

const char* CppSQLite3Table::getText(const char* name, const char* nullValue)
{
    return getText(indexOf(name), nullValue);
}

bool CppSQLite3Table::isNull(int column)
{
    return getValue(column) == nullptr;
}

bool CppSQLite3Table::isNull(const char* name)
{
    return isNull(indexOf(name));
}
