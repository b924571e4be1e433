#pragma once

// What a benchmark's process (and its child processes) holds and spends, read
// from /proc: resident memory now ("VmRSS") and at its peak ("VmHWM"), and
// processor time.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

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

// Processor time (user and system) the process and its living children
// (a client's decoders) have spent, in ms.
inline double processorMs()
{
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    auto ofStat = [tick](const std::string& path) {
        std::ifstream in(path);
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = stat.rfind(')');
        if (end == std::string::npos)
            return 0.0;
        std::istringstream fields(stat.substr(end + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i)
            fields >> skip;
        double user = 0;
        double system = 0;
        fields >> user >> system;
        return (user + system) * tick;
    };
    double total = ofStat("/proc/self/stat");
    for (const int pid : childIds())
        total += ofStat("/proc/" + std::to_string(pid) + "/stat");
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

// What the process and its children hold now, in MB: resident memory from
// statm, cheap enough to read every millisecond.
inline double togetherNowMb()
{
    static const double pageMb = double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    auto residentPages = [](const std::string& path) {
        std::ifstream in(path);
        double size = 0;
        double resident = 0;
        in >> size >> resident;
        return resident;
    };
    double pages = residentPages("/proc/self/statm");
    for (const int pid : childIds())
        pages += residentPages("/proc/" + std::to_string(pid) + "/statm");
    return pages * pageMb;
}

// The peaks of the process and of its children start again from now.
inline void resetPeaks()
{
    resetPeak();
    for (const int pid : childIds())
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

}  // namespace processmemory
