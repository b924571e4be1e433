/*
 * Builds the error text once, in memory from SQLite's allocator, and gives each exception object
 * its own copy. That memory must go back through sqlite3_free, never delete or free.
 */
#include "foundation/CppSQLite3Exception.h"

#include <sqlite3.h>

CppSQLite3Exception::CppSQLite3Exception(int code, const char* text, bool freeText) : code(code), message(nullptr)
{
    message = sqlite3_mprintf("%s[%d]: %s", codeName(code), code, text ? text : "");
    // Freed only after formatting, because the message is built from this text.
    if (freeText && text)
        sqlite3_free(const_cast<char*>(text));
}

CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception& other) : code(other.code), message(nullptr)
{
    if (other.message)
        message = sqlite3_mprintf("%s", other.message);
}

CppSQLite3Exception& CppSQLite3Exception::operator=(const CppSQLite3Exception& other)
{
    if (this != &other) {
        // Copied before the old message is freed.
        char* copy = other.message ? sqlite3_mprintf("%s", other.message) : nullptr;
        sqlite3_free(message);
        message = copy;
        code = other.code;
    }
    return *this;
}

CppSQLite3Exception::~CppSQLite3Exception()
{
    sqlite3_free(message);
}

const char* CppSQLite3Exception::codeName(int code)
{
    static const char* const names[] = {
        "SQLITE_OK",       "SQLITE_ERROR",      "SQLITE_INTERNAL", "SQLITE_PERM",      "SQLITE_ABORT", "SQLITE_BUSY",
        "SQLITE_LOCKED",   "SQLITE_NOMEM",      "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR", "SQLITE_CORRUPT",
        "SQLITE_NOTFOUND", "SQLITE_FULL",       "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",  "SQLITE_EMPTY", "SQLITE_SCHEMA",
        "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT", "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS", "SQLITE_AUTH",
        "SQLITE_FORMAT",   "SQLITE_RANGE",
    };
    // The table is indexed by the code itself, so its order must not change: 5 gives
    // "SQLITE_BUSY". Extended codes such as 261 fall outside it and end as "UNKNOWN_ERROR".
    if (code >= 0 && code < static_cast<int>(sizeof(names) / sizeof(names[0])))
        return names[code];
    switch (code) {
    case 100:
        return "SQLITE_ROW";
    case 101:
        return "SQLITE_DONE";
    case CPPSQLITE_ERROR:
        return "CPPSQLITE_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}
