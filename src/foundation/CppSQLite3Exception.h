#pragma once

// The one exception type of the SQLite wrapper. Its message always reads
// "<code name>[<code>]: <text>", e.g. "CPPSQLITE_ERROR[1000]: Database not open".
class CppSQLite3Exception {
public:
    // Code of the errors the wrapper detects itself.
    static constexpr int CPPSQLITE_ERROR = 1000;

    // When freeText is set, text was allocated by SQLite and is released here.
    CppSQLite3Exception(int code, const char* text, bool freeText = false);
    CppSQLite3Exception(const CppSQLite3Exception& other);
    CppSQLite3Exception& operator=(const CppSQLite3Exception& other);
    virtual ~CppSQLite3Exception();

    int errorCode() const { return code; }
    // Never null after construction.
    const char* errorMessage() const { return message ? message : ""; }

    static const char* codeName(int code);

private:
    int code;
    char* message;
};
