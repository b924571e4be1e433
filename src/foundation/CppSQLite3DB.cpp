/*
 * Owns one SQLite connection and turns SQL text into cursors, bound statements or loaded tables.
 * Text for query and makeStatement is compiled by prepare, and the resulting raw statement passes
 * to an object that must finalize it. Those objects keep a plain copy of the connection pointer,
 * so they have to be released before close, which fails while a statement is alive. The busy
 * timeout lives in the object rather than the handle, so open can give it to each new connection.
 */
#include "foundation/CppSQLite3DB.h"

#include "foundation/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <memory>

namespace {

// Lets describeTable return early at any step without leaking its statements.
struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using ScopedStatement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

}  // namespace

CppSQLite3DB::CppSQLite3DB() : db(nullptr), busyTimeoutMs(kDefaultBusyTimeoutMs)
{}

CppSQLite3DB::~CppSQLite3DB()
{
    // close throws while statements are alive, and an exception leaving a destructor would end the
    // program.
    try {
        close();
    } catch (...) {
    }
}

void CppSQLite3DB::requireOpen()
{
    if (!db)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Database not open");
}

void CppSQLite3DB::open(const char* path)
{
    // A connection still held would otherwise be lost with its file handle;
    // close_v2 lets statements still alive finish first.
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    int rc = sqlite3_open(path ? path : "", &db);
    // SQLite usually hands back a handle even when opening fails, and the detailed message is read
    // from it. Without a handle only the generic text for the code exists.
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    applyBusyTimeout(busyTimeoutMs);
}

void CppSQLite3DB::close()
{
    if (!db)
        return;
    // SQLite refuses while statements are unfinalized. The handle is then kept, so the caller can
    // release them and call close again.
    if (sqlite3_close(db) != SQLITE_OK)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Unable to close database");
    db = nullptr;
}

int CppSQLite3DB::execute(const char* sql)
{
    requireOpen();
    char* error = nullptr;
    // Runs the statements in turn and stops at the first error; outside a transaction the earlier
    // ones stay in effect.
    int rc = sqlite3_exec(db, sql ? sql : "", nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, error, true);
    // Statements other than INSERT, UPDATE and DELETE leave the count alone: an update of 3 rows
    // followed by a "create table" gives 3.
    return sqlite3_changes(db);
}

// Compiles only the first statement and ignores the text after it. The caller owns the result,
// which is null when there was nothing to compile.
sqlite3_stmt* CppSQLite3DB::prepare(const char* sql)
{
    requireOpen();
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql ? sql : "", -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
    return statement;
}

CppSQLite3Query CppSQLite3DB::query(const char* sql)
{
    sqlite3_stmt* statement = prepare(sql);
    // An empty text or a comment compiles to no statement at all.
    if (!statement)
        throw CppSQLite3Exception(SQLITE_MISUSE, "No statement to run");
    // The first step happens here, so the cursor starts on its first row. With two rows, the first
    // next() loads the second and another next() sets the end.
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(db, statement, true, true);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(db, statement, false, true);
    rc = sqlite3_finalize(statement);
    throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
}

CppSQLite3Statement CppSQLite3DB::makeStatement(const char* sql)
{
    sqlite3_stmt* statement = prepare(sql);
    if (!statement)
        throw CppSQLite3Exception(SQLITE_MISUSE, "No statement to run");
    return CppSQLite3Statement(db, statement);
}

CppSQLite3Table CppSQLite3DB::loadTable(const char* sql)
{
    requireOpen();
    char** results = nullptr;
    int rows = 0;
    int columns = 0;
    char* error = nullptr;
    // The row count leaves out the header: 2 rows of 3 columns fill 9 pointers, the first 3 being
    // column names.
    int rc = sqlite3_get_table(db, sql ? sql : "", &results, &rows, &columns, &error);
    if (rc != SQLITE_OK) {
        sqlite3_free_table(results);
        throw CppSQLite3Exception(rc, error, true);
    }
    return CppSQLite3Table(results, rows, columns);
}

// A NULL differs from a missing row: on an empty table "select max(id)" gives one NULL row and so
// nullValue, while "select id" gives no row and throws.
int CppSQLite3DB::scalarInt(const char* sql, int nullValue)
{
    CppSQLite3Query cursor = query(sql);
    if (cursor.atEnd() || cursor.columnCount() < 1)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid scalar query");
    int value = cursor.getInt(0, nullValue);
    // Released by hand so that an error is thrown; the destructor would swallow it.
    cursor.release();
    return value;
}

bool CppSQLite3DB::hasTable(const char* table)
{
    requireOpen();
    // The name is bound, never spliced, so any name is safe to ask about.
    CppSQLite3Statement statement = makeStatement("select count(*) from sqlite_master where type='table' and name=?");
    // Parameters count from 1, columns from 0. The comparison is case-sensitive, so a table
    // created as "Users" is not found as "users".
    statement.bindText(1, table ? table : "");
    CppSQLite3Query cursor = statement.query();
    if (cursor.atEnd() || cursor.columnCount() < 1)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Invalid scalar query");
    return cursor.getInt(0, 0) > 0;
}

// Calls SQLite directly because prepare would throw where this method returns false. Since columns
// are appended but columnCount is overwritten, info should come in without columns.
bool CppSQLite3DB::describeTable(const char* table, TableInfo& info)
{
    requireOpen();
    if (!table)
        return false;

    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "select * from sqlite_master where type = 'table' and name = ?;", -1, &raw, nullptr) !=
        SQLITE_OK)
        return false;
    ScopedStatement master(raw);
    if (sqlite3_bind_text(master.get(), 1, table, -1, SQLITE_TRANSIENT) != SQLITE_OK)
        return false;
    if (sqlite3_step(master.get()) != SQLITE_ROW)
        return false;

    // The table exists; quote its name as an identifier (%w) so it cannot
    // change what the statement does.
    char* sql = sqlite3_mprintf("select * from \"%w\";", table);
    if (!sql)
        return false;
    raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    sqlite3_free(sql);
    if (rc != SQLITE_OK)
        return false;
    ScopedStatement rows(raw);
    // One step is enough: names and declared types are known even for an empty table, and only the
    // value type needs a row.
    rc = sqlite3_step(rows.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return false;

    int count = sqlite3_column_count(rows.get());
    info.columnCount = count;
    info.name = table;
    for (int i = 0; i < count; ++i) {
        ColumnInfo column;
        column.index = i;
        const char* name = sqlite3_column_name(rows.get(), i);
        column.name = name ? name : "";
        // This is the type of the first row's value, not of the column: an INTEGER column whose
        // first value is NULL gives SQLITE_NULL here and "INTEGER" below.
        column.type = rc == SQLITE_ROW ? sqlite3_column_type(rows.get(), i) : SQLITE_NULL;
        const char* declared = sqlite3_column_decltype(rows.get(), i);
        column.declaredType = declared ? declared : "";
        info.columns.push_back(column);
    }
    return true;
}

// SQLite does not nest these; a second begin inside an open transaction returns an error code.
int CppSQLite3DB::beginTransaction()
{
    requireOpen();
    return sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr);
}

// On SQLITE_BUSY the transaction stays open and the commit can be tried again.
int CppSQLite3DB::commitTransaction()
{
    requireOpen();
    return sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
}

int CppSQLite3DB::rollbackTransaction()
{
    requireOpen();
    return sqlite3_exec(db, "rollback transaction", nullptr, nullptr, nullptr);
}

// False between a successful begin and its commit or rollback. Some errors make SQLite roll back
// by itself, which shows here as true.
bool CppSQLite3DB::autocommitMode()
{
    requireOpen();
    return sqlite3_get_autocommit(db) != 0;
}

long long CppSQLite3DB::lastInsertRowId()
{
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

// Without a connection the value is only remembered, and the next open applies it.
void CppSQLite3DB::applyBusyTimeout(int milliseconds)
{
    busyTimeoutMs = milliseconds;
    if (db)
        sqlite3_busy_timeout(db, busyTimeoutMs);
}
