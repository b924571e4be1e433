#pragma once

// The running processes of the current user, read from /proc, and ending
// one of them. Stands in for the process snapshot and TerminateProcess.

#include <cstdint>
#include <string>
#include <vector>

class ProcessTable {
public:
    struct Entry {
        uint32_t pid = 0;
        std::string exeName;  // bare file name of the executable
    };

    // Processes owned by the calling user. False when /proc cannot be read.
    static bool List(std::vector<Entry>* entries);

    // The executable name of one process ("" when it is gone or not ours).
    static std::string ExeNameOf(uint32_t pid);

    // Ends a process of the current user (SIGTERM, or SIGKILL when `force`).
    // Refuses other users' processes and this process itself.
    static bool Terminate(uint32_t pid, bool force = false);

    // Full path of the running executable ("" when unreadable).
    static std::string SelfExePath();
};
