#pragma once

// Fixture of the account-store tests: a documents folder of the test's own,
// and plain connections to look into the files the stores make.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <list>
#include <string>

#include "foundation/CppSQLite3.h"
#include "support/TempDir.h"

namespace storetest {

class StoreDocs : public ::testing::Test {
protected:
    StoreDocs() { setenv("XDG_DOCUMENTS_DIR", docs.path().c_str(), 1); }
    ~StoreDocs() override { unsetenv("XDG_DOCUMENTS_DIR"); }

    std::string accountDb(const std::string& mobile, const std::string& file) const
    {
        return docs.path() + "/Lumo/" + mobile + "/db/" + file;
    }

    static int fileMode(const std::string& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            return -1;
        }
        return static_cast<int>(st.st_mode & 0777);
    }

    static void execRaw(const std::string& path, const std::string& sql)
    {
        CppSQLite3DB db;
        db.open(path);
        db.execute(sql);
        db.close();
    }

    static int countRaw(const std::string& path, const std::string& sql)
    {
        CppSQLite3DB db;
        db.open(path);
        int n = db.scalarInt(sql);
        db.close();
        return n;
    }

    static std::string textRaw(const std::string& path, const std::string& sql)
    {
        CppSQLite3DB db;
        db.open(path);
        CppSQLite3Query q = db.query(sql);
        std::string value = q.atEnd() ? "<no row>" : q.getText(0, "<null>");
        q.release();
        db.close();
        return value;
    }

    // The CREATE text SQLite keeps for the table ("" when it is missing).
    static std::string tableSql(const std::string& path, const std::string& table)
    {
        return textRaw(path, "select sql from sqlite_master where type='table' and name='" + table + "';");
    }

    lumo::testing::TempDir docs;
};

// Values that must come back byte for byte and never change the statement.
inline const char* const kAwkwardValues[] = {
    "it's",
    "张三的签名",
    "x'); delete from LumoRosterInfo; --",
    "\"double\" and 'single' quotes",
};

inline std::string longValue()
{
    return std::string(70000, 'L') + "'尾";
}

}  // namespace storetest
