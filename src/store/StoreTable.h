#pragma once

// One declaration per table: each column's name, its type as the table's
// CREATE text writes it, and the record field it holds. The CREATE statement,
// the select list, the row reader and the binder are all made from that one
// list, so a column cannot move in one of them and not in the others.

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/CmsSql.h"

namespace cmssql {

template <class Row>
struct Column {
    std::string name;
    // As the stored CREATE text has it, odd blanks included: files on disk
    // carry that text, and a new file gets the same.
    std::string type;
    // Added to files of earlier versions by ALTER TABLE.
    bool addedLater = false;
    // Left out of Insert(): the column is read, but records never write it.
    bool readOnly = false;
    // Empty for a column the file keeps but nothing reads or writes.
    std::function<void(CppSQLite3Query&, int, Row&)> read;
    std::function<void(CppSQLite3Statement&, int, const Row&)> bind;
    // The field from one record to another as a write and a read give it
    // back (the wrapper hands out C strings: a text ends at its first NUL).
    std::function<void(const Row&, Row&)> copy;
    // As bind, but a text field is bound without a copy (see BindKept).
    std::function<void(CppSQLite3Statement&, int, const Row&)> bindKept;
    // Whether two records hold the same value in the field (see BindKeptChanged).
    std::function<bool(const Row&, const Row&)> same;
};

// A column holding `field`: text, a 32-bit number (ids as their signed
// value) or an enumeration as its number, a 64-bit number, or a flag
// stored as 1 / 0.
template <class Row, class Field>
Column<Row> col(const char* name, const char* type, Field Row::*field, bool addedLater = false)
{
    Column<Row> c{name, type, addedLater, false, {}, {}, {}, {}, {}};
    c.copy = [field](const Row& from, Row& to) {
        to.*field = from.*field;
        if constexpr (std::is_same_v<Field, std::string>) {
            std::string::size_type end = (to.*field).find('\0');
            if (end != std::string::npos) {
                (to.*field).resize(end);
            }
        }
    };
    c.read = [field](CppSQLite3Query& q, int at, Row& row) {
        if constexpr (std::is_same_v<Field, std::string>) {
            row.*field = text(q, at);
        } else if constexpr (std::is_same_v<Field, bool>) {
            row.*field = q.getInt(at, 0) == 1;
        } else if constexpr ((std::is_integral_v<Field> && sizeof(Field) <= 4) || std::is_enum_v<Field>) {
            row.*field = static_cast<Field>(q.getInt(at, 0));
        } else {
            row.*field = static_cast<Field>(q.getInt64(at, 0));
        }
    };
    c.bind = [field](CppSQLite3Statement& st, int at, const Row& row) {
        if constexpr (std::is_same_v<Field, bool>) {
            st.bindInt(at, row.*field ? 1 : 0);
        } else {
            bindOne(st, at, row.*field);
        }
    };
    if constexpr (std::is_same_v<Field, std::string>) {
        c.bindKept = [field](CppSQLite3Statement& st, int at, const Row& row) { st.bindTextKept(at, row.*field); };
    }
    c.same = [field](const Row& a, const Row& b) { return a.*field == b.*field; };
    return c;
}

// A number kept in a VARCHAR column as its decimal text: an int, or an
// enumeration over int stored as its number.
template <class Row, class Field>
Column<Row> decimal(const char* name, const char* type, Field Row::*field)
{
    if constexpr (std::is_enum_v<Field>)
        static_assert(std::is_same_v<std::underlying_type_t<Field>, int>, "a decimal enumeration is over int");
    else
        static_assert(std::is_same_v<Field, int>, "a decimal column holds an int or an enumeration over int");
    Column<Row> c{name, type, false, false, {}, {}, {}, {}, {}};
    c.copy = [field](const Row& from, Row& to) { to.*field = from.*field; };
    c.read = [field](CppSQLite3Query& q, int at, Row& row) { row.*field = static_cast<Field>(q.getInt(at, 0)); };
    c.bind = [field](CppSQLite3Statement& st, int at, const Row& row) {
        st.bindText(at, std::to_string(static_cast<int>(row.*field)));
    };
    c.same = [field](const Row& a, const Row& b) { return a.*field == b.*field; };
    return c;
}

// A column the file keeps that no record field holds.
template <class Row>
Column<Row> unused(const char* name, const char* type)
{
    return Column<Row>{name, type, false, false, {}, {}, {}, {}, {}};
}

// A column that records read but never write (it reads back as its default).
template <class Row>
Column<Row> readOnly(Column<Row> c)
{
    c.readOnly = true;
    return c;
}

template <class Row>
class Table {
public:
    // `tail` follows the columns inside the parentheses: ",primary key(...)" or "".
    Table(const char* name, std::vector<Column<Row>> columns, const char* tail = "")
        : name(name), columns(std::move(columns)), tail(tail)
    {
        for (const Column<Row>& c : this->columns) {
            if (c.read) {
                names.push_back(c.name);
            }
            if (c.read && !c.readOnly) {
                written += (written.empty() ? "" : ",") + c.name;
                marks += marks.empty() ? "?" : ",?";
                assignments += (assignments.empty() ? "" : ",") + c.name + " = ?";
            }
        }
        list = List("");
    }

    // The same table, its declaration cut after the column `last`: what a
    // record of the leading columns reads and writes.
    Table Through(const char* last) const
    {
        std::vector<Column<Row>> leading;
        for (const Column<Row>& c : columns) {
            leading.push_back(c);
            if (c.name == last) {
                break;
            }
        }
        return Table(name, std::move(leading), tail);
    }
    // The same table without the column `name`: an update keyed by it sets the others.
    Table Without(const char* name) const
    {
        std::vector<Column<Row>> rest;
        for (const Column<Row>& c : columns) {
            if (c.name != name) {
                rest.push_back(c);
            }
        }
        return Table(this->name, std::move(rest), tail);
    }
    // The column list with each name behind `prefix` ("A." in a join).
    std::string List(const char* prefix) const
    {
        std::string text;
        for (const std::string& n : names) {
            text += (text.empty() ? "" : ",") + std::string(prefix) + n;
        }
        return text;
    }
    // How many columns Select() gives: a join's own columns come after them.
    int Size() const { return static_cast<int>(names.size()); }
    // The record as writing it and reading it back gives it: the columns
    // written and read copied over fresh defaults.
    Row AsReadBack(const Row& written) const
    {
        Row row;
        for (const Column<Row>& c : columns) {
            if (c.read && !c.readOnly) {
                c.copy(written, row);
            }
        }
        return row;
    }

    const char* Name() const { return name; }
    // The columns that records hold, in declaration order.
    const std::string& List() const { return list; }
    std::string Create() const
    {
        std::string sql = "CREATE TABLE " + std::string(name) + " (";
        for (size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? "," : "") + columns[i].name + " " + columns[i].type;
        }
        return sql + tail + ");";
    }
    std::string Select() const { return "select " + list + " from " + name; }
    std::string Insert() const
    {
        return "insert into " + std::string(name) + "(" + written + ") values(" + marks + ");";
    }
    // "update <table> set <each written column> = ?" followed by `where`,
    // whose parameters come after the record's (see Bind).
    std::string Update(const char* where) const
    {
        return "update " + std::string(name) + " set " + assignments + " " + where;
    }

    // Fills the record from a row of Select(), starting at column `first`.
    void Read(CppSQLite3Query& q, Row& row, int first = 0) const
    {
        int at = first;
        for (const Column<Row>& c : columns) {
            if (c.read) {
                c.read(q, at++, row);
            }
        }
    }
    // Copies into `to` the fields Read fills, as they are in `from`: a
    // row read before, given as Read would give it again.
    void CopyRead(const Row& from, Row& to) const
    {
        for (const Column<Row>& c : columns) {
            if (c.read) {
                c.copy(from, to);
            }
        }
    }
    // Binds the record to the parameters of Insert() or Update(), from
    // parameter `first`; the next parameter's number.
    int Bind(CppSQLite3Statement& st, const Row& row, int first = 1) const
    {
        int at = first;
        for (const Column<Row>& c : columns) {
            if (c.bind && !c.readOnly) {
                c.bind(st, at++, row);
            }
        }
        return at;
    }
    // As Bind, without copying the record's texts: the record must stay as
    // it is until the statement has run. For many rows in a row, where the
    // copies cost as much as the insert.
    int BindKept(CppSQLite3Statement& st, const Row& row, int first = 1) const
    {
        return BindKeptChanged(st, row, nullptr, first);
    }
    // As BindKept, for a record run right after `previous` on the same
    // statement: only the parameters whose field differs are bound again,
    // the others keep `previous`'s binding (a statement keeps its bindings
    // from one run to the next). Both records must stay as they are until
    // the statement has run. Without `previous` every parameter is bound.
    // In a storm most fields of one text repeat the text before it, and each
    // bind costs about as much as a field's share of the insert.
    int BindKeptChanged(CppSQLite3Statement& st, const Row& row, const Row* previous, int first = 1) const
    {
        int at = first;
        for (const Column<Row>& c : columns) {
            if (c.bind && !c.readOnly) {
                if (!previous || !c.same || !c.same(row, *previous))
                    BindOneKept(c, st, at, row);
                ++at;
            }
        }
        return at;
    }
    // Inserts every record through one statement, in order; throws at the
    // first that fails, the records before it written.
    template <class Rows>
    void InsertAll(CppSQLite3DB& db, const Rows& rows) const
    {
        CppSQLite3Statement st = db.makeStatement(Insert());
        InsertEach(st, rows.begin(), rows.end());
    }
    // The same for the records from `first` to `last`, through `st`, a
    // statement made of Insert(). The records are bound without copies (see
    // BindKeptChanged), so they must stay as they are until it returns.
    template <class Iterator>
    void InsertEach(CppSQLite3Statement& st, Iterator first, Iterator last) const
    {
        const Row* previous = nullptr;
        for (; first != last; ++first) {
            BindKeptChanged(st, *first, previous);
            st.execute();
            previous = &*first;
        }
    }
    // Creates the table when the file lacks it, whatever the columns of one it has.
    void CreateIfMissing(CppSQLite3DB& db) const
    {
        if (!db.hasTable(name)) {
            db.execute(Create());
        }
    }
    // Creates the table when the file lacks it; otherwise adds, in order, each
    // later column that a file of an earlier version does not have yet.
    void CreateOrUpgrade(CppSQLite3DB& db) const
    {
        if (!db.hasTable(name)) {
            CreateIfMissing(db);
            return;
        }
        TableInfo info;
        if (!db.describeTable(name, info)) {
            fail("Unable to read the table's columns");
        }
        for (const Column<Row>& c : columns) {
            if (!c.addedLater) {
                continue;
            }
            bool present = false;
            for (const ColumnInfo& stored : info.columns) {
                present = present || stored.name == c.name;
            }
            if (!present) {
                db.execute("ALTER TABLE " + std::string(name) + " ADD COLUMN " + c.name + " " + c.type + ";");
            }
        }
    }

private:
    // A text without a copy where the column can, else as Bind does.
    static void BindOneKept(const Column<Row>& c, CppSQLite3Statement& st, int at, const Row& row)
    {
        if (c.bindKept)
            c.bindKept(st, at, row);
        else
            c.bind(st, at, row);
    }

    const char* name;
    std::vector<Column<Row>> columns;
    const char* tail;
    std::vector<std::string> names;
    std::string list;
    std::string written;
    std::string marks;
    std::string assignments;
};

}  // namespace cmssql
