#pragma once

#include <string>
#include <vector>

// One column of an existing table, as CppSQLite3DB::describeTable reports it.
struct ColumnInfo {
    int index = -1;
    // Storage class of the column in the table's first row
    // (1 integer, 2 float, 3 text, 4 blob, 5 null; 5 when the table is empty).
    int type = -1;
    std::string name;
    std::string declaredType;
};

// The column list of an existing table.
struct TableInfo {
    std::string name;
    int columnCount = -1;
    std::vector<ColumnInfo> columns;
};
