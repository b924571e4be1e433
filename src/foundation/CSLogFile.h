#pragma once

#include "foundation/CSMutex.h"

#include <cstdio>
#include <string>

// Appends self-contained records to one file, opening and closing it for each
// record so the file may be copied or removed between records. A record:
//   caption CR LF, "%Y-%m-%d %H:%M:%S" local time CR LF, level word CR LF,
//   "__LOG__" CR LF, text CR LF, CR LF
// with the level word "DBG_NOM" (1), "DBG_WRN" (2), "DBG_ERR" (3) or
// "DBG_NONE" (any other level).
class CSLogFile {
public:
    CSLogFile();
    ~CSLogFile();
    CSLogFile(const CSLogFile&) = delete;
    CSLogFile& operator=(const CSLogFile&) = delete;

    // False for an empty path or a file that cannot be created.
    bool Open(std::string path);
    // False when the file cannot be opened for appending.
    bool Write(std::string caption, std::string text, int level);
    void Close();

    // The record bytes for a time text already formatted.
    static std::string FormatRecord(const std::string& caption, const std::string& time, const std::string& text,
                                    int level);

private:
    FILE* file;
    std::string path;
    CSMutex mutex;
};
