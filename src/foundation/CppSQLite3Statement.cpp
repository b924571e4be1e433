/*
 * Owns one compiled statement that can be run many times with different values. The order is bind,
 * then execute or query, then reset before binding again; execute resets by itself, while query
 * leaves the statement in use by its cursor. Named binds look up the parameter's number and
 * continue in the numbered ones. Errors come out as CppSQLite3Exception, and the destructor and
 * move assignment swallow those raised while finalizing.
 */
#include "foundation/CppSQLite3Statement.h"

#include "foundation/CppSQLite3Exception.h"

#include <sqlite3.h>

#include <string>

CppSQLite3Statement::CppSQLite3Statement() : db(nullptr), statement(nullptr)
{}

// Takes ownership of the statement and will finalize it; the connection is only borrowed and must
// stay open meanwhile.
CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement) : db(db), statement(statement)
{}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : db(other.db), statement(other.statement)
{
    // Without this both objects would finalize the same statement.
    other.statement = nullptr;
}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept
{
    if (this == &other)
        return *this;
    try {
        release();
    } catch (...) {
    }
    db = other.db;
    statement = other.statement;
    other.statement = nullptr;
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement()
{
    try {
        release();
    } catch (...) {
    }
}

void CppSQLite3Statement::requireStatement()
{
    if (!statement)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Statement::requireConnection()
{
    if (!db)
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, "Database not open");
}

int CppSQLite3Statement::execute()
{
    requireConnection();
    requireStatement();
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) {
        int changes = sqlite3_changes(db);
        // Makes the statement ready for the next run. Bound values survive a reset, so only those
        // that change need binding again.
        sqlite3_reset(statement);
        return changes;
    }
    // Reset repeats the error of the failed step, so SQLITE_OK here means that the step had not
    // failed.
    rc = sqlite3_reset(statement);
    if (rc == SQLITE_OK)  // it gave a row: execute is for statements without rows
        throw CppSQLite3Exception(SQLITE_MISUSE, "Statement returned rows");
    throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
}

// The cursor borrows the statement, so this object must outlive it. Reset before running the query
// again; otherwise the step carries on with the rows still left.
CppSQLite3Query CppSQLite3Statement::query()
{
    requireConnection();
    requireStatement();
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(db, statement, true, false);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(db, statement, false, false);
    rc = sqlite3_reset(statement);
    throw CppSQLite3Exception(rc, sqlite3_errmsg(db));
}

namespace {

// The text names only the kind of value; the code tells the cause, such as SQLITE_RANGE for a
// parameter number the statement lacks.
void checkBind(int rc, const char* what)
{
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, what);
}

}  // namespace

// A null pointer is stored as empty text, not as NULL; use bindNull for that. SQLite copies the
// text, so the caller's buffer may go at once.
void CppSQLite3Statement::bindText(int param, const char* value)
{
    requireStatement();
    checkBind(sqlite3_bind_text(statement, param, value ? value : "", -1, SQLITE_TRANSIENT),
              "Error binding string param");
}

void CppSQLite3Statement::bindText(int param, const std::string& value)
{
    requireStatement();
    // The size is passed, so zero bytes inside the string do not end it, as they would in the
    // pointer form.
    checkBind(sqlite3_bind_text(statement, param, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT),
              "Error binding string param");
}

// SQLite keeps the pointer instead of copying. The string must stay alive and unchanged until the
// parameter is bound again or the statement is released, so never pass a temporary.
void CppSQLite3Statement::bindTextKept(int param, const std::string& value)
{
    requireStatement();
    checkBind(sqlite3_bind_text(statement, param, value.data(), static_cast<int>(value.size()), SQLITE_STATIC),
              "Error binding string param");
}

void CppSQLite3Statement::bindInt(int param, int value)
{
    requireStatement();
    checkBind(sqlite3_bind_int(statement, param, value), "Error binding int param");
}

void CppSQLite3Statement::bindInt64(int param, long long value)
{
    requireStatement();
    checkBind(sqlite3_bind_int64(statement, param, value), "Error binding int64 param");
}

void CppSQLite3Statement::bindDouble(int param, double value)
{
    requireStatement();
    checkBind(sqlite3_bind_double(statement, param, value), "Error binding double param");
}

// SQLite copies the bytes. A null pointer binds NULL whatever the length.
void CppSQLite3Statement::bindBlob(int param, const unsigned char* bytes, int length)
{
    requireStatement();
    checkBind(sqlite3_bind_blob(statement, param, bytes, length, SQLITE_TRANSIENT), "Error binding blob param");
}

void CppSQLite3Statement::bindNull(int param)
{
    requireStatement();
    checkBind(sqlite3_bind_null(statement, param), "Error binding NULL param");
}

void CppSQLite3Statement::bindText(const char* name, const char* value)
{
    bindText(parameterIndex(name), value);
}

void CppSQLite3Statement::bindText(const char* name, const std::string& value)
{
    bindText(parameterIndex(name), value);
}

void CppSQLite3Statement::bindInt(const char* name, int value)
{
    bindInt(parameterIndex(name), value);
}

void CppSQLite3Statement::bindInt64(const char* name, long long value)
{
    bindInt64(parameterIndex(name), value);
}

void CppSQLite3Statement::bindDouble(const char* name, double value)
{
    bindDouble(parameterIndex(name), value);
}

void CppSQLite3Statement::bindBlob(const char* name, const unsigned char* bytes, int length)
{
    bindBlob(parameterIndex(name), bytes, length);
}

void CppSQLite3Statement::bindNull(const char* name)
{
    bindNull(parameterIndex(name));
}

// The name includes its prefix, as in ":id" for a parameter written :id. Numbers start at 1, which
// leaves 0 to mean not found.
int CppSQLite3Statement::parameterIndex(const char* name)
{
    requireStatement();
    int index = name ? sqlite3_bind_parameter_index(statement, name) : 0;
    if (index == 0) {
        std::string text = std::string("Parameter '") + (name ? name : "") + "' is not valid for this statement";
        throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, text.c_str());
    }
    return index;
}

// An error thrown here belongs to the last step; the reset itself has taken place.
void CppSQLite3Statement::reset()
{
    requireStatement();
    int rc = sqlite3_reset(statement);
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, db ? sqlite3_errmsg(db) : "");
}

void CppSQLite3Statement::release()
{
    if (!statement)
        return;
    int rc = sqlite3_finalize(statement);
    // The statement is gone even when finalizing reports an error, so the pointer is cleared
    // before the throw.
    statement = nullptr;
    if (rc != SQLITE_OK)
        throw CppSQLite3Exception(rc, db ? sqlite3_errmsg(db) : "");
}
