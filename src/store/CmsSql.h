#pragma once

// Small helpers of every store: run a statement with bound values, walk
// the rows of a query, and hold a transaction that rolls back unless committed.

#include <cstdint>
#include <string>
#include <type_traits>

#include "foundation/CppSQLite3.h"

namespace cmssql {

// Ids and other 32-bit numbers are bound as signed 32-bit values, so an id
// is stored as the same decimal text whether it came in as int or unsigned.
// 64-bit numbers (versions) are bound with their full bit pattern and read
// back with getInt64, so unsigned values above 2^63 survive too.
template <typename T>
void bindOne(CppSQLite3Statement& st, int index, const T& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        st.bindText(index, value);
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        st.bindText(index, value);
    } else if constexpr ((std::is_integral_v<T> && sizeof(T) <= 4) || std::is_enum_v<T>) {
        st.bindInt(index, static_cast<int>(value));
    } else if constexpr (std::is_integral_v<T>) {
        st.bindInt64(index, static_cast<long long>(value));
    } else {
        static_assert(sizeof(T) == 0, "no binding for this type");
    }
}

template <typename... Args>
void bindAll(CppSQLite3Statement& st, const Args&... args)
{
    int index = 0;
    (bindOne(st, ++index, args), ...);
}

// Runs a prepared statement with its parameters bound in order; rows changed.
template <typename... Args>
int exec(CppSQLite3Statement& st, const Args&... args)
{
    bindAll(st, args...);
    return st.execute();
}

// Runs one statement with its parameters bound in order; rows changed.
template <typename... Args>
int exec(CppSQLite3DB& db, const char* sql, const Args&... args)
{
    CppSQLite3Statement st = db.makeStatement(sql);
    return exec(st, args...);
}

// Resets a prepared query on every way out, so a kept statement can run again.
struct ResetOnExit {
    CppSQLite3Statement& st;
    ~ResetOnExit()
    {
        try {
            st.reset();
        } catch (...) {
        }
    }
};

// Calls onRow(cursor) for every row of a prepared query.
template <typename OnRow, typename... Args>
void forEachRow(CppSQLite3Statement& st, OnRow&& onRow, const Args&... args)
{
    ResetOnExit reset{st};
    bindAll(st, args...);
    CppSQLite3Query cursor = st.query();
    while (!cursor.atEnd()) {
        onRow(cursor);
        cursor.next();
    }
}

// Calls onRow(cursor) for every row of the query.
template <typename OnRow, typename... Args>
void forEachRow(CppSQLite3DB& db, const char* sql, OnRow&& onRow, const Args&... args)
{
    CppSQLite3Statement st = db.makeStatement(sql);
    forEachRow(st, onRow, args...);
}

// Whether the query gives at least one row.
template <typename... Args>
bool hasRow(CppSQLite3Statement& st, const Args&... args)
{
    ResetOnExit reset{st};
    bindAll(st, args...);
    CppSQLite3Query cursor = st.query();
    return !cursor.atEnd();
}

template <typename... Args>
bool hasRow(CppSQLite3DB& db, const char* sql, const Args&... args)
{
    CppSQLite3Statement st = db.makeStatement(sql);
    return hasRow(st, args...);
}

// A row callback that sets *flag (when given) for any row: the existence tests.
inline auto setFlag(bool* flag)
{
    return [flag](CppSQLite3Query&) {
        if (flag != nullptr) {
            *flag = true;
        }
    };
}

// Ends the running operation with a failure.
[[noreturn]] inline void fail(const char* what)
{
    throw CppSQLite3Exception(CppSQLite3Exception::CPPSQLITE_ERROR, what);
}

inline std::string text(CppSQLite3Query& cursor, int column)
{
    // One SQLite call for the usual non-NULL text; only a null pointer needs
    // the type, to tell a NULL (empty text) from a failed read.
    if (const char* value = cursor.getValue(column)) {
        return value;
    }
    return cursor.getText(column, "");
}

// The transaction guard of every store: begun at construction, rolled back at
// destruction unless commit() succeeded. Inside a transaction that is already
// open on the connection it joins that one: commit and rollback are then the
// outer guard's, and a failure reaches it as the exception that unwinds both.
// Begin and commit failures throw, so the operation that holds the guard
// reports them.
class Transaction {
public:
    explicit Transaction(CppSQLite3DB& db) : db(db), owner(db.autocommitMode())
    {
        if (owner && db.beginTransaction() != 0) {
            fail("Unable to begin transaction");
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction()
    {
        if (owner && !ended) {
            try {
                db.rollbackTransaction();
            } catch (...) {
            }
        }
    }
    void commit()
    {
        if (owner && db.commitTransaction() != 0) {
            fail("Unable to commit transaction");
        }
        ended = true;
    }
    // At once rather than at the end of the scope; nothing once ended.
    void rollback()
    {
        if (owner && !ended) {
            ended = true;
            db.rollbackTransaction();
        }
    }

private:
    CppSQLite3DB& db;
    const bool owner;
    bool ended = false;  // committed or rolled back
};

}  // namespace cmssql
