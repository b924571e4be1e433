#pragma once

// What a benchmark's process (and its child processes) holds, read from
// /proc: resident memory now ("VmRSS") and at its peak ("VmHWM").
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The process ids of the process's children (a client's decoders).
inline std::vector<int> childIds()
{
    std::vector<int> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        int pid = 0;
        while (children >> pid)
            ids.push_back(pid);
    }
    return ids;
}

// What the process's children hold, in MB.
inline double childrenMb()
{
    double total = 0;
    for (const int pid : childIds())
        total += statusMb("VmRSS", "/proc/" + std::to_string(pid) + "/status");
    return total;
}

// The sum of the children's peaks, in MB.
inline double childrenPeakMb()
{
    double total = 0;
    for (const int pid : childIds())
        total += statusMb("VmHWM", "/proc/" + std::to_string(pid) + "/status");
    return total;
}

// The peaks of the process and of its children start again from now.
inline void resetPeaks()
{
    resetPeak();
    for (const int pid : childIds())
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

}  // namespace processmemory
