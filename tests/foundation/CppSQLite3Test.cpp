/*
 * Checks the SQLite wrapper: a CppSQLite3DB connection, and the cursors, prepared statements and
 * loaded tables it hands out. query returns a CppSQLite3Query already on its first row, which next
 * moves on until atEnd; a CppSQLite3Statement is bound, run and bound again. Failures arrive as
 * CppSQLite3Exception, with code 1000 for errors the wrapper finds itself and SQLite's own code
 * otherwise, but on an open connection beginTransaction and commitTransaction return a code
 * instead. Many tests compare whole message texts, so a change of wording breaks them.
 */
#include "foundation/CppSQLite3.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumo::testing::TempDir;

// Runs f, expecting a CppSQLite3Exception; returns its message.
template <typename F>
std::string thrownMessage(F f)
{
    // Other exception types pass through and fail the test. The fixed text at the end makes a call
    // that did not throw differ from the expected messages.
    try {
        f();
    } catch (const CppSQLite3Exception& e) {
        return e.errorMessage();
    }
    return "(nothing thrown)";
}

// Opens a new database with one empty table for each test that uses it. The order of the members
// matters: db is declared after dir, so it is destroyed first and the connection is gone before
// its folder object.
class CppSQLite3Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.file("t.db"));
        db.execute("create table person (id integer primary key, name varchar(32), age int, photo blob, score real);");
    }
    TempDir dir;
    CppSQLite3DB db;
};

TEST(CppSQLite3ExceptionTest, MessageTextForm)
{
    // A name is looked up for the code, with UNKNOWN_ERROR when there is none, as for 26, -1 and
    // 1001. The number stays in brackets either way, and a null text reads as an empty one.
    struct Case {
        int code;
        const char* text;
        const char* expected;
    } cases[] = {
        {1000, "Database not open", "CPPSQLITE_ERROR[1000]: Database not open"},
        {5, nullptr, "SQLITE_BUSY[5]: "},
        {26, "odd", "UNKNOWN_ERROR[26]: odd"},
        {0, "x", "SQLITE_OK[0]: x"},
        {25, "r", "SQLITE_RANGE[25]: r"},
        {100, "", "SQLITE_ROW[100]: "},
        {101, "", "SQLITE_DONE[101]: "},
        {-1, "neg", "UNKNOWN_ERROR[-1]: neg"},
        {1001, "big", "UNKNOWN_ERROR[1001]: big"},
    };
    for (const Case& c : cases) {
        CppSQLite3Exception e(c.code, c.text);
        EXPECT_STREQ(c.expected, e.errorMessage()) << c.code;
        EXPECT_EQ(c.code, e.errorCode());
        CppSQLite3Exception copy(e);
        EXPECT_STREQ(c.expected, copy.errorMessage());
    }
}

TEST(CppSQLite3DBTest, EveryOperationNeedsAConnection)
{
    CppSQLite3DB db;
    const std::string expected = "CPPSQLITE_ERROR[1000]: Database not open";
    TableInfo info;
    EXPECT_EQ(expected, thrownMessage([&] { db.execute("select 1"); }));
    EXPECT_EQ(expected, thrownMessage([&] { db.query("select 1"); }));
    EXPECT_EQ(expected, thrownMessage([&] { db.scalarInt("select 1"); }));
    EXPECT_EQ(expected, thrownMessage([&] { db.hasTable("t"); }));
    EXPECT_EQ(expected, thrownMessage([&] { db.beginTransaction(); }));
    EXPECT_EQ(expected, thrownMessage([&] { db.commitTransaction(); }));
    EXPECT_EQ(expected, thrownMessage([&] { db.describeTable("t", info); }));
    EXPECT_EQ(expected, thrownMessage([&] { db.makeStatement("select 1"); }));
    EXPECT_NO_THROW(db.close());
}

TEST(CppSQLite3DBTest, OpenFailureCarriesSqliteText)
{
    TempDir dir;
    CppSQLite3DB db;
    // SQLite creates a missing file but not missing folders, so the open fails with code 14.
    std::string message = thrownMessage([&] { db.open(dir.file("missing/folder/x.db")); });
    EXPECT_EQ("SQLITE_CANTOPEN[14]: unable to open database file", message);
}

TEST_F(CppSQLite3Fixture, ExecuteQueryAndReadColumns)
{
    EXPECT_EQ(1, db.execute("insert into person (name, age, score) values ('张三', 30, 1.5);"));
    EXPECT_EQ(1, db.execute("insert into person (name, age) values (NULL, NULL);"));
    EXPECT_EQ(0, db.execute("update person set age = 1 where id = 99;"));
    // A CREATE reports the change count of the latest row change.
    db.execute("update person set age = 31 where id = 1;");
    // The 1 comes from the update just above. The one for id 99 had left the count at 0.
    EXPECT_EQ(1, db.execute("create table other (x int);"));

    CppSQLite3Query q;
    q = db.query("select id, name, age, score from person order by id;");
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(4, q.columnCount());
    EXPECT_EQ(1, q.getInt(0));
    EXPECT_STREQ("张三", q.getText(1, ""));
    EXPECT_EQ(31, q.getInt(2, -1));
    EXPECT_DOUBLE_EQ(1.5, q.getDouble(3));
    EXPECT_EQ(31, q.getIntByName("age"));
    q.next();
    ASSERT_FALSE(q.atEnd());
    // The second row holds NULL in both columns, so the getters return the default passed in.
    EXPECT_STREQ("dflt", q.getText(1, "dflt"));
    EXPECT_EQ(-7, q.getInt(2, -7));
    EXPECT_EQ(-9, q.getInt64(2, -9));
    EXPECT_TRUE(q.isNull(1));
    q.next();
    EXPECT_TRUE(q.atEnd());
    q.release();
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer", thrownMessage([&] { q.atEnd(); }));
}

TEST_F(CppSQLite3Fixture, InvalidColumnIndexAndName)
{
    db.execute("insert into person (name) values ('a');");
    CppSQLite3Query q = db.query("select id, name from person;");
    const std::string expected = "CPPSQLITE_ERROR[1000]: Invalid field index requested";
    EXPECT_EQ(expected, thrownMessage([&] { q.getInt(-1); }));
    EXPECT_EQ(expected, thrownMessage([&] { q.getText(2); }));
    EXPECT_EQ(expected, thrownMessage([&] { q.columnType(2); }));
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Invalid field name requested", thrownMessage([&] { q.getIntByName("nope"); }));
}

TEST_F(CppSQLite3Fixture, QueryWithoutRowsIsAtEnd)
{
    CppSQLite3Query q = db.query("select * from person;");
    EXPECT_TRUE(q.atEnd());
    q.release();
    // A fresh result replaces the cursor's previous statement.
    q = db.query("select count(*) from person;");
    // A count without GROUP BY gives one row even over an empty table, so the cursor is not at its
    // end.
    EXPECT_FALSE(q.atEnd());
    q = db.query("select 2;");
    EXPECT_EQ(2, q.getInt(0));
}

TEST_F(CppSQLite3Fixture, SqlErrorsAndEmptyText)
{
    EXPECT_EQ("SQLITE_ERROR[1]: no such table: nope", thrownMessage([&] { db.execute("select * from nope;"); }));
    EXPECT_EQ("SQLITE_ERROR[1]: no such table: nope", thrownMessage([&] { db.query("select * from nope;"); }));
    EXPECT_EQ(0, db.execute(""));
    // execute takes a text without statements as nothing to do, but a query needs a statement to
    // step.
    EXPECT_NE("(nothing thrown)", thrownMessage([&] { db.query(""); }));
    // The table is empty, so there is no row to read. The next call has a row whose value is NULL,
    // and there the default applies instead.
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Invalid scalar query",
              thrownMessage([&] { db.scalarInt("select id from person;"); }));
    EXPECT_EQ(5, db.scalarInt("select NULL;", 5));
}

TEST_F(CppSQLite3Fixture, StepFailureMidwayReleasesCursor)
{
    db.execute("insert into person (age) values (1);");
    // The smallest 64-bit integer is written as a subtraction because SQLite would read its digits
    // alone as a real. It has no positive counterpart, so abs fails on it.
    db.execute("insert into person (age) values (-9223372036854775807 - 1);");
    // Rows come in primary key order without a sort, so abs runs row by row: the first succeeds
    // and the second fails within next.
    CppSQLite3Query q = db.query("select abs(age) from person order by id;");
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ("SQLITE_ERROR[1]: integer overflow", thrownMessage([&] { q.next(); }));
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer", thrownMessage([&] { q.getInt(0); }));
}

TEST_F(CppSQLite3Fixture, HasTableIsCaseSensitiveAndTakesAnyName)
{
    EXPECT_TRUE(db.hasTable("person"));
    EXPECT_FALSE(db.hasTable("Person"));
    // The quotes belong to the name being looked up. Pasted into SQL text, they would end the name
    // and add a condition that is true for any table.
    EXPECT_FALSE(db.hasTable("x' or '1'='1"));
    EXPECT_FALSE(db.hasTable(std::string(400, 'a').c_str()));
}

TEST_F(CppSQLite3Fixture, DescribeTable)
{
    // The types are SQLite's codes: 1 integer, 2 real, 3 text, 5 NULL. They follow the stored
    // values, not the declaration, so the empty table gives 5 for each column, and after one
    // insert just the unset photo still does.
    TableInfo empty;
    ASSERT_TRUE(db.describeTable("person", empty));
    EXPECT_EQ("person", empty.name);
    ASSERT_EQ(5, empty.columnCount);
    ASSERT_EQ(5u, empty.columns.size());
    EXPECT_EQ("name", empty.columns[1].name);
    EXPECT_EQ("varchar(32)", empty.columns[1].declaredType);
    for (const ColumnInfo& c : empty.columns)
        EXPECT_EQ(5, c.type) << c.name;

    db.execute("insert into person (name, age, score) values ('a', 3, 0.5);");
    TableInfo filled;
    ASSERT_TRUE(db.describeTable("person", filled));
    EXPECT_EQ(1, filled.columns[0].type);
    EXPECT_EQ(3, filled.columns[1].type);
    EXPECT_EQ(1, filled.columns[2].type);
    EXPECT_EQ(5, filled.columns[3].type);
    EXPECT_EQ(2, filled.columns[4].type);

    TableInfo missing;
    EXPECT_FALSE(db.describeTable("nope", missing));
    EXPECT_FALSE(db.describeTable("person\"; drop table person; --", missing));
    EXPECT_EQ(-1, missing.columnCount);
    EXPECT_TRUE(missing.columns.empty());
    EXPECT_TRUE(db.hasTable("person"));
}

TEST_F(CppSQLite3Fixture, TransactionsReturnCodes)
{
    EXPECT_EQ(0, db.beginTransaction());
    EXPECT_FALSE(db.autocommitMode());
    EXPECT_EQ(1, db.beginTransaction());  // nested begin fails, the first stays open
    db.execute("insert into person (name) values ('t');");
    EXPECT_EQ(0, db.commitTransaction());
    EXPECT_TRUE(db.autocommitMode());
    EXPECT_EQ(1, db.scalarInt("select count(*) from person;"));
    // No transaction is open any more. This is reported by the return value 1, not by an
    // exception.
    EXPECT_EQ(1, db.commitTransaction());
}

TEST_F(CppSQLite3Fixture, StatementBindsOutsideValuesAsData)
{
    // Parameters are numbered from 1 by position, named ones included: :age is number 2, so the
    // blob is 3 and the score 4.
    CppSQLite3Statement insert =
        db.makeStatement("insert into person (name, age, photo, score) values (?, :age, ?, ?);");
    const std::string hostile = "O'Brien'); drop table person; --";
    // A zero, a one, a quote and a high byte: the blob has to be stored by its length of 4, as C
    // string handling would stop at the first byte.
    const unsigned char bytes[] = {0, 1, 0x27, 0xff};
    insert.bindText(1, hostile);
    insert.bindInt(":age", 40);
    insert.bindBlob(3, bytes, 4);
    insert.bindDouble(4, 2.25);
    EXPECT_EQ(1, insert.execute());
    insert.bindText(1, "second");
    insert.bindNull(":age");
    insert.bindNull(3);
    // 2^40 is too large for 32 bits. The column stores it as a real, which holds whole numbers
    // exactly up to 2^53, so getInt64 reads back the same number.
    insert.bindInt64(4, 1LL << 40);
    EXPECT_EQ(1, insert.execute());

    CppSQLite3Statement select =
        db.makeStatement("select name, age, photo, score from person where id >= ? order by id;");
    select.bindInt(1, 0);
    CppSQLite3Query q = select.query();
    ASSERT_FALSE(q.atEnd());
    EXPECT_EQ(hostile, q.getText(0));
    EXPECT_EQ(40, q.getInt(1));
    int length = 0;
    // The pointer refers to the current row, so the bytes are compared before next moves on.
    const unsigned char* blob = q.getBlob(2, length);
    ASSERT_EQ(4, length);
    EXPECT_EQ(0, std::memcmp(bytes, blob, 4));
    q.next();
    EXPECT_TRUE(q.isNull(1));
    EXPECT_EQ(1LL << 40, q.getInt64(3));
    q.next();
    EXPECT_TRUE(q.atEnd());
    // SQLite refuses to bind on a statement that was stepped and not reset. After this, the errors
    // below concern the parameter alone.
    select.reset();

    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Parameter ':nope' is not valid for this statement",
              thrownMessage([&] { select.bindInt(":nope", 1); }));
    EXPECT_EQ("SQLITE_RANGE[25]: Error binding int param", thrownMessage([&] { select.bindInt(9, 1); }));
    EXPECT_TRUE(db.hasTable("person"));
    EXPECT_EQ(2, db.scalarInt("select count(*) from person;"));
}

TEST_F(CppSQLite3Fixture, StatementStepFailureKeepsStatementUsable)
{
    db.execute("insert into person (age) values (-9223372036854775807 - 1);");
    db.execute("insert into person (age) values (2);");
    // Descending order brings the row with 2 first, so the overflow comes in the second step,
    // after a good read.
    CppSQLite3Statement select = db.makeStatement("select abs(age) from person where age < ? order by id desc;");
    select.bindInt(1, 100);
    {
        CppSQLite3Query q = select.query();
        ASSERT_FALSE(q.atEnd());
        EXPECT_EQ(2, q.getInt(0));
        EXPECT_EQ("SQLITE_ERROR[1]: integer overflow", thrownMessage([&] { q.next(); }));
    }
    // The borrowed statement was reset, not freed, so it can run again.
    select.bindInt(1, 10);
    CppSQLite3Query again = select.query();
    EXPECT_EQ(2, again.getInt(0));
}

TEST_F(CppSQLite3Fixture, LoadTable)
{
    db.execute("insert into person (name, age) values ('a', 1); insert into person (name, age) values (NULL, 2);");
    CppSQLite3Table t = db.loadTable("select name, age from person order by id;");
    EXPECT_EQ(2, t.rowCount());
    EXPECT_EQ(2, t.columnCount());
    EXPECT_STREQ("age", t.columnName(1));
    // A loaded table starts on row 0, so it can be read before any seekRow.
    EXPECT_STREQ("a", t.getText("name"));
    t.seekRow(1);
    EXPECT_TRUE(t.isNull(0));
    EXPECT_EQ(2, t.getInt("age"));
    EXPECT_EQ("CPPSQLITE_ERROR[1000]: Invalid row index requested", thrownMessage([&] { t.seekRow(2); }));
    CppSQLite3Table none = db.loadTable("select name from person where id < 0;");
    EXPECT_EQ(0, none.rowCount());
    EXPECT_NE("(nothing thrown)", thrownMessage([&] { none.getText(0); }));
}

TEST_F(CppSQLite3Fixture, ReopenClosesThePreviousConnection)
{
    db.execute("insert into person (name) values ('first');");
    db.open(dir.file("second.db"));
    // The new file has no tables. Opening the first one again below finds its row, so switching
    // lost nothing.
    EXPECT_FALSE(db.hasTable("person"));
    db.close();
    db.open(dir.file("t.db"));
    EXPECT_EQ(1, db.scalarInt("select count(*) from person;"));
}

TEST_F(CppSQLite3Fixture, OneConnectionSharedByThreadsUnderALock)
{
    std::mutex lock;  // the owning store's lock
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Taken before the statement and cursor are made, so these are destroyed first,
                // and the shared connection is not touched outside the lock.
                std::lock_guard<std::mutex> guard(lock);
                CppSQLite3Statement s = db.makeStatement("insert into person (name, age) values (?, ?);");
                s.bindText(1, "t" + std::to_string(t));
                s.bindInt(2, i);
                s.execute();
                CppSQLite3Query q = db.query("select count(*) from person;");
                EXPECT_GT(q.getInt(0), 0);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(200, db.scalarInt("select count(*) from person;"));
    EXPECT_EQ(50, db.scalarInt("select count(*) from person where name = 't3';"));
}

TEST_F(CppSQLite3Fixture, TwoConnectionsWaitForEachOtherInsteadOfFailing)
{
    CppSQLite3DB other;
    other.open(dir.file("t.db"));
    ASSERT_EQ(0, db.beginTransaction());
    // This insert takes SQLite's write lock, which db keeps until the commit on the other thread.
    db.execute("insert into person (name) values ('w');");
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        db.commitTransaction();
    });
    // Busy until the commit: the busy time-out makes this wait, not throw.
    EXPECT_EQ(1, other.execute("insert into person (name) values ('x');"));
    committer.join();
    EXPECT_EQ(2, other.scalarInt("select count(*) from person;"));
}

}  // namespace
