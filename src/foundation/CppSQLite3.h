#pragma once

// The SQLite wrapper: include this to reach the whole layer.
#include "foundation/CppSQLite3DB.h"
#include "foundation/CppSQLite3Exception.h"
#include "foundation/CppSQLite3Query.h"
#include "foundation/CppSQLite3Statement.h"
#include "foundation/CppSQLite3Table.h"
#include "foundation/TableInfo.h"
