#pragma once

// What a benchmark's process (and its child processes) holds, read from
// /proc: resident memory now ("VmRSS") and at its peak ("VmHWM").
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace processmemory {

// MB of a line ("VmRSS", "VmHWM") of a process's status file.
inline double statusMb(const char* key, const std::string& status = "/proc/self/status")
{
    std::ifstream in(status);
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}

// The process's peak resident memory starts again from now.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the process's children (a client's decoders) hold, in MB.
inline double childrenMb()
{
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        int pid = 0;
        while (children >> pid)
            total += statusMb("VmRSS", "/proc/" + std::to_string(pid) + "/status");
    }
    return total;
}

}  // namespace processmemory
