/*
 * Walks the rows of a statement that has already been stepped once, so the first row can be read
 * before next is called. The usual loop tests atEnd, reads columns, then calls next. A cursor
 * either owns its statement and finalizes it, or borrows it from a CppSQLite3Statement that must
 * outlive it. Column reads check the statement and the index first, and the by-name forms turn the
 * name into an index and use the same path.
 */
#include "foundation/CppSQLite3Query.h"

#include "foundation/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <cstring>

namespace {

const char* connectionError(sqlite3* db)
{
    return db ? sqlite3_errmsg(db) : "";
}

}  // namespace

// Holds no statement, so even atEnd throws until a real cursor is moved in.
CppSQLite3Query::CppSQLite3Query() : db(nullptr), statement(nullptr), eof(true), numColumns(0), ownsStatement(false)
{}

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement)
    : db(db),
      statement(statement),
      eof(eof),
      numColumns(statement ? sqlite3_column_count(statement) : 0),
      ownsStatement(ownsStatement)
{}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : db(other.db),
      statement(other.statement),
      eof(other.eof),
      numColumns(other.numColumns),
      ownsStatement(other.ownsStatement)
{
    // Clearing the statement is enough to give up ownership: the source then finalizes nothing and
    // throws when used. The connection pointer is not owned.
    other.statement = nullptr;
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    if (this == &other)
        return *this;
    // The operator is noexcept, so an error from the old statement must not escape.
    try {
        release();
    } catch (...) {
    }
    db = other.db;
    statement = other.statement;
    eof = other.eof;
    numColumns = other.numColumns;
    ownsStatement = other.ownsStatement;
    other.statement = nullptr;
    return *this;
}

CppSQLite3Query::~CppSQLite3Query()
{
    try {
        release();
    } catch (...) {
    }
}

void CppSQLite3Query::requireStatement()
{
    if (!statement)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Query::checkIndex(int column)
{
    requireStatement();
    if (column < 0 || column >= numColumns)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid field index requested");
}

bool CppSQLite3Query::atEnd()
{
    requireStatement();
    return eof;
}

// Call only while atEnd is false, since stepping a finished statement can make SQLite run it
// again. After a failure the cursor has no statement left and its other calls throw.
void CppSQLite3Query::next()
{
    requireStatement();
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) {
        eof = true;
        return;
    }
    if (rc == SQLITE_ROW)
        return;
    // A borrowed statement is only reset: its CppSQLite3Statement still owns
    // it and will finalize it, so finalizing here would free it twice.
    int result = ownsStatement ? sqlite3_finalize(statement) : sqlite3_reset(statement);
    statement = nullptr;
    eof = true;
    throw CppSQLite3Exception(result, connectionError(db));
}

// Does nothing to a borrowed statement, not even a reset; its owner has to reset it before binding
// new values.
void CppSQLite3Query::release()
{
    if (statement && ownsStatement) {
        // Finalizing returns the error of the last failed step but frees the statement anyway. The
        // pointer is cleared before the throw so the destructor cannot finalize it again.
        int rc = sqlite3_finalize(statement);
        statement = nullptr;
        if (rc != SQLITE_OK)
            throw CppSQLite3Exception(rc, connectionError(db));
    }
}

int CppSQLite3Query::columnCount()
{
    requireStatement();
    return numColumns;
}

int CppSQLite3Query::columnType(int column)
{
    checkIndex(column);
    return sqlite3_column_type(statement, column);
}

// The match is case-sensitive and the first one wins: with columns id, name, id, asking for "id"
// gives 0. An unknown name throws rather than giving -1.
int CppSQLite3Query::columnIndex(const char* name)
{
    requireStatement();
    if (name) {
        for (int i = 0; i < numColumns; ++i) {
            const char* columnName = sqlite3_column_name(statement, i);
            if (columnName && std::strcmp(name, columnName) == 0)
                return i;
        }
    }
    throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid field name requested");
}

const char* CppSQLite3Query::columnName(int column)
{
    checkIndex(column);
    return sqlite3_column_name(statement, column);
}

const char* CppSQLite3Query::columnDeclType(int column)
{
    checkIndex(column);
    return sqlite3_column_decltype(statement, column);
}

// columnType also checks statement and index. SQLite converts other types, so the text "12abc"
// reads as 12, and keeps only the low 32 bits: 4294967297 reads as 1. Use getInt64 for large
// values.
int CppSQLite3Query::getInt(int column, int nullValue)
{
    if (columnType(column) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int(statement, column);
}

long long CppSQLite3Query::getInt64(int column, long long nullValue)
{
    if (columnType(column) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int64(statement, column);
}

double CppSQLite3Query::getDouble(int column, double nullValue)
{
    if (columnType(column) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_double(statement, column);
}

// Numbers are turned into text, so an integer 42 comes back as "42". The type is tested first
// because it is no longer reliable after a conversion.
const char* CppSQLite3Query::getText(int column, const char* nullValue)
{
    if (columnType(column) == SQLITE_NULL)
        return nullValue;
    return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

const char* CppSQLite3Query::getValue(int column)
{
    checkIndex(column);
    return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

const unsigned char* CppSQLite3Query::getBlob(int column, int& length)
{
    checkIndex(column);
    // The bytes are fetched before the length, so that the length belongs to the form just
    // returned. An empty blob gives a null pointer and length 0, as NULL does; isNull tells them
    // apart.
    const unsigned char* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
    length = sqlite3_column_bytes(statement, column);
    return bytes;
}

bool CppSQLite3Query::isNull(int column)
{
    return columnType(column) == SQLITE_NULL;
}

// Searches the column names on each call. In a loop over many rows, calling columnIndex once and
// reading by index saves that work.
int CppSQLite3Query::getIntByName(const char* name, int nullValue)
{
    return getInt(columnIndex(name), nullValue);
}

long long CppSQLite3Query::getInt64ByName(const char* name, long long nullValue)
{
    return getInt64(columnIndex(name), nullValue);
}

double CppSQLite3Query::getDoubleByName(const char* name, double nullValue)
{
    return getDouble(columnIndex(name), nullValue);
}

const char* CppSQLite3Query::getTextByName(const char* name, const char* nullValue)
{
    return getText(columnIndex(name), nullValue);
}

const char* CppSQLite3Query::getValueByName(const char* name)
{
    return getValue(columnIndex(name));
}

const unsigned char* CppSQLite3Query::getBlobByName(const char* name, int& length)
{
    return getBlob(columnIndex(name), length);
}

bool CppSQLite3Query::isNullByName(const char* name)
{
    return isNull(columnIndex(name));
}
