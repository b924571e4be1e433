#pragma once

#include "foundation/CSLogFile.h"

#include <atomic>
#include <string>

// The program's log: one file per run, named from a prefix and the local
// start time, e.g. lumo2014-09-01T10-30-15.123Z.log. Refuses records until
// opened.
class CSLogger {
public:
    CSLogger() = default;
    ~CSLogger() = default;
    CSLogger(const CSLogger&) = delete;
    CSLogger& operator=(const CSLogger&) = delete;

    // The client's log, in Lumo/sys/log under the documents folder.
    bool Open(std::string prefix);
    // The same naming in a folder of the caller's choice (the updater's
    // ulog folder). The folder is made with its parents.
    bool OpenInFolder(const std::string& folder, std::string prefix);
    // False when not opened or the file cannot be written.
    bool Write(std::string caption, std::string text, int level);
    bool IsOpened() const { return opened; }

    // "<documents>/Lumo/sys/log"; empty when no documents folder is known.
    static std::string LogFolder();

private:
    CSLogFile file;
    std::atomic<bool> opened{false};
};

// The process-wide log of the client, made before main and never destroyed.
extern CSLogger* logger;
