// The roster table of rst.db.
#include <cerrno>
#include <cstdlib>

#include "foundation/StringUtil.h"
#include "store/CSRstDB.h"
#include "store/CmsSql.h"
#include "store/RstTables.h"

namespace {

// The text ends without a where clause, an order or a semicolon, so each caller appends its own
// ending, such as " where uid = ?;" or just ";".
std::string RosterSelect()
{
    return rsttables::kRosters.Select();
}

// The column a roster selector names; null for 0 (every row) and for
// selectors outside the table.
const char* RosterSelectorColumn(int selector)
{
    // The selector is the index, so the order must match the selector list in the header: 8 gives
    // "photourl". A column name cannot be a bound parameter, so the SQL text takes it from this
    // fixed list and not from the caller.
    static const char* const columns[] = {nullptr, "jid",         "uid",    "displayname", "remark",
                                          "sub",   "ask",         "show",   "photourl",    "photourllocalstore",
                                          "sex",   "photostatus", "startag"};
    // Keeps the index inside the 13 entries. Callers sort out 0 and foreign selectors beforehand,
    // because adding a null pointer to the SQL string would be undefined behaviour.
    if (selector < 0 || selector > 12) {
        return nullptr;
    }
    return columns[selector];
}

// A whole decimal number that fits an int, as the numeric columns take it.
bool ParseInt(const std::string& text, int& value)
{
    if (text.empty()) {
        return false;
    }
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    // "12" passes. "12a" fails because end stops at the "a", before the end of the text.
    // "3000000000" fits a 64-bit long without setting errno and is caught by the range test. On
    // failure value is left untouched.
    if (errno != 0 || end != text.c_str() + text.size() || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// The stored columns into their fields (matched by name); the record's
// other fields keep what they hold.
void FillRoster(CppSQLite3Query& row, RosterInfo& item)
{
    rsttables::kRosters.Read(row, item);
}

// Starts from a fresh record, so fields without a stored column hold their defaults. A caller that
// must keep such fields uses FillRoster on its own record.
RosterInfo ReadRoster(CppSQLite3Query& row)
{
    RosterInfo item;
    FillRoster(row, item);
    return item;
}

// The statement text and the bound values come from the same table description, which keeps
// placeholders and fields in step.
void InsertRosterRow(CppSQLite3DB& db, const RosterInfo& r)
{
    CppSQLite3Statement st = db.makeStatement(rsttables::kRosters.Insert());
    rsttables::kRosters.Bind(st, r);
    st.execute();
}

}  // namespace

// Opens a connection through Run, puts the table name into the pattern and binds the values to the
// "?" marks from left to right, so the jid of the where clause comes last in the calls below. The
// result tells that the statement ran; the number of rows it changed is not looked at. The
// template is defined in this source file, so its callers have to be here too.
template <typename... Args>
bool CSRstDB::RosterUpdate(const char* pattern, const Args&... values)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::exec(db, Sql(pattern, rsttables::kRoster).c_str(), values...);
        return true;
    });
}

void CSRstDB::CreateRosterTable(CppSQLite3DB& db)
{
    rsttables::kRosters.CreateIfMissing(db);
}

void CSRstDB::DeleteAllRosters(CppSQLite3DB& db)
{
    // ClearTable reports failure by its result and swallows the exception. It has to become an
    // exception again, or ReplaceRoster would go on and insert the new rows beside the old ones.
    if (!ClearTable(rsttables::kRoster, db)) {
        cmssql::fail("Unable to empty the roster");
    }
}

void CSRstDB::InsertRosters(CppSQLite3DB& db, const std::list<RosterInfo>& roster)
{
    rsttables::kRosters.InsertAll(db, roster);
}

void CSRstDB::SelectRostersOrdered(CppSQLite3DB& db, std::list<RosterInfo>& roster)
{
    // The default (BINARY) collation orders zmpyq byte-wise: "B" before "a".
    cmssql::forEachRow(db, (RosterSelect() + " order by zmpyq asc;").c_str(),
                       [&](CppSQLite3Query& row) { roster.push_back(ReadRoster(row)); });
}

void CSRstDB::UpdateRosterMobile(CppSQLite3DB& db, int uid, const std::string& mobile)
{
    // uid is a VARCHAR column: match the number's decimal text.
    cmssql::exec(db, Sql("update %s set mobile = ? where uid = ?;", rsttables::kRoster).c_str(), mobile,
                 intToString(uid));
}

// The steps take the open connection instead of calling public methods such as InsertRoster, which
// would open a second connection outside this transaction. Delete, insert and read-back therefore
// succeed or fail together.
bool CSRstDB::ReplaceRoster(std::list<RosterInfo>& roster)
{
    return Run([&](CppSQLite3DB& db) {
        cmssql::Transaction transaction(db);
        DeleteAllRosters(db);
        InsertRosters(db, roster);
        std::list<RosterInfo> stored;
        // Read before the commit: the connection sees its own uncommitted rows, and a failing read
        // still prevents the replacement from being committed.
        SelectRostersOrdered(db, stored);
        transaction.commit();
        // Swapped after the commit, so an exception from any earlier step leaves the caller's list
        // as it was.
        roster.swap(stored);
        return true;
    });
}

bool CSRstDB::DeleteRosterBy(int selector, std::string value)
{
    // Counts as success, and the database file is not even opened.
    if (selector < 0 || selector > 12) {
        return true;
    }
    return Run([&](CppSQLite3DB& db) {
        if (selector == 0) {
            return ClearTable(rsttables::kRoster, &db);
        }
        // The column name is part of the text and the value is bound, so quotes in the value
        // cannot change the statement. Selector 4 gives "delete from <table> where remark = ?;".
        std::string sql = Sql("delete from %s where ", rsttables::kRoster) + RosterSelectorColumn(selector) + " = ?;";
        if (selector == 11 || selector == 12) {
            // Numeric columns: the value must be a number, bound as one.
            int number = 0;
            // Text that is not a number makes the whole call false before any statement runs,
            // unlike an unknown selector, which gives true.
            if (!ParseInt(value, number)) {
                return false;
            }
            cmssql::exec(db, sql.c_str(), number);
        } else {
            cmssql::exec(db, sql.c_str(), value);
        }
        return true;
    });
}

bool CSRstDB::UpdateRosterRemark(std::string jid, std::string remark)
{
    return RosterUpdate("update %s set remark = ? where jid = ?;", remark, jid);
}

bool CSRstDB::UpdateRosterPhoto(std::string jid, std::string photourllocalstore, int photostatus)
{
    return RosterUpdate("update %s set photourllocalstore = ?,photostatus = ?  where jid = ?;", photourllocalstore,
                        photostatus, jid);
}

bool CSRstDB::SetRosterStar(std::string jid, int star)
{
    if (star == 0) {
        return RosterUpdate("update %s set startag = 0 where jid = ?;", jid);
    }
    return RosterUpdate("update %s set startag = 1 where jid = ?;", jid);
}

bool CSRstDB::UpdateRosterMobiles(const std::list<CmsMemberInfo>& members)
{
    return Run([&](CppSQLite3DB& db) {
        // An update by uid has no expected failure: one that fails is a real
        // error, and no member gets a mobile.
        cmssql::Transaction transaction(db);
        // One transaction spans the loop: if the third of five updates throws, the commit is not
        // reached and the first two are dropped as well. An empty list commits no change and gives
        // true.
        for (const CmsMemberInfo& member : members) {
            UpdateRosterMobile(db, static_cast<int>(member.uid), member.mobile);
        }
        transaction.commit();
        return true;
    });
}

bool CSRstDB::UpdateRosterShow(std::string jid, std::string show)
{
    return RosterUpdate("update %s set show = ? where jid = ?;", show, jid);
}

bool CSRstDB::InsertRoster(const RosterInfo& item)
{
    return Run([&](CppSQLite3DB& db) {
        InsertRosterRow(db, item);
        return true;
    });
}

bool CSRstDB::SelectRosters(int selector, std::string value, std::list<RosterInfo>& roster)
{
    if (selector < 0 || selector > 12) {
        return false;
    }
    return Run([&](CppSQLite3DB& db) {
        // Rows are gathered here and moved to the caller's list at the end, so an exception
        // halfway through the rows adds nothing to it.
        std::list<RosterInfo> found;
        auto append = [&](CppSQLite3Query& row) { found.push_back(ReadRoster(row)); };
        if (selector == 0) {
            cmssql::forEachRow(db, (RosterSelect() + ";").c_str(), append);
        } else {
            // Selector 0 was handled above and foreign selectors were refused before the file was
            // opened, so the column name is not null here.
            std::string sql = RosterSelect() + " where " + RosterSelectorColumn(selector) + " = ?;";
            int number = 0;
            if (selector == 11) {
                // photostatus is compared as a number, like the delete does.
                if (!ParseInt(value, number)) {
                    return false;
                }
                cmssql::forEachRow(db, sql.c_str(), append, number);
            } else {
                cmssql::forEachRow(db, sql.c_str(), append, value);
            }
        }
        roster.splice(roster.end(), found);
        return true;
    });
}

bool CSRstDB::SelectRosterByUid(int uid, RosterInfo& item)
{
    return Run([&](CppSQLite3DB& db) {
        // Works on a copy that starts with the caller's values. Without a matching row the copy
        // goes back unchanged, with several each row overwrites the one before, and a failure
        // while reading leaves item alone.
        RosterInfo found = item;
        cmssql::forEachRow(
            db, (RosterSelect() + " where uid = ?;").c_str(), [&](CppSQLite3Query& row) { FillRoster(row, found); },
            uid);
        item = found;
        return true;
    });
}

// The row is found by jid, and photostatus chooses which columns are written. Columns outside the
// chosen statement, such as remark and startag, keep their stored values.
bool CSRstDB::UpdateRosterItem(RosterInfo item)
{
    if (item.photostatus == 0) {
        return RosterUpdate("update %s set displayname = ?,sub = ?,ask = ? where jid = ?;", item.displayname, item.sub,
                            item.ask, item.jid);
    }
    if (item.photostatus == 1) {
        // photostatus is written as the literal 1, since this branch is reached with that value
        // alone; photourl and the status change in one statement and cannot get out of step.
        return RosterUpdate("update %s set displayname = ?,sub = ?,ask = ?,photourl = ?,photostatus = 1 where jid = ?;",
                            item.displayname, item.sub, item.ask, item.photourl, item.jid);
    }
    // Any other photostatus, for example 2, is reported as success without opening the file; even
    // the display name is not stored.
    return true;
}

bool CSRstDB::UpdateRosterSub(std::string jid, std::string sub)
{
    return RosterUpdate("update %s set sub = ? where jid = ?;", sub, jid);
}

bool CSRstDB::UpdateRosterDisplayName(std::string jid, std::string displayname)
{
    return RosterUpdate("update %s set displayname = ? where jid = ?;", displayname, jid);
}

bool CSRstDB::SetRosterTop(std::string jid, int top, std::string topdate)
{
    if (top == 0) {
        // The date is emptied together with the flag, so an unpinned row keeps no old topdate. The
        // topdate argument is ignored in this case.
        return RosterUpdate("update %s set ntop = 0,topdate = '' where jid = ?;", jid);
    }
    return RosterUpdate("update %s set ntop = 1,topdate = ? where jid = ?;", topdate, jid);
}

bool CSRstDB::SetAllRosterShow(std::string show)
{
    // There is no where clause: the one value goes to all rows of the table.
    return RosterUpdate("update %s set show = ?;", show);
}
