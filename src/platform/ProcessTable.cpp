/*
 * Walks the numeric directories of /proc and names each process from its executable link, or from
 * comm when the link gives nothing. The owner check sits in ExeNameOf(), so List() drops other
 * users' processes simply because their name comes back empty; Terminate() makes the same check
 * before it signals.
 */
#include "platform/ProcessTable.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool parsePid(const char* name, uint32_t* pid)
{
    if (!name || !*name)
        return false;
    char* end = nullptr;
    errno = 0;
    // The whole name must be a number: "self" and "12a" leave end short of the terminator.
    unsigned long value = strtoul(name, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > 0xFFFFFFFFul)
        return false;
    *pid = static_cast<uint32_t>(value);
    return true;
}

bool ownedByMe(uint32_t pid)
{
    struct stat st;
    std::string dir = "/proc/" + std::to_string(pid);
    return stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid();
}

std::string readLink(const std::string& path)
{
    std::string buffer(4096, '\0');
    // readlink adds no terminator; its return value is the length used below.
    ssize_t n = readlink(path.c_str(), &buffer[0], buffer.size() - 1);
    if (n <= 0)
        return std::string();
    buffer.resize(static_cast<size_t>(n));
    // A replaced executable still runs under its old name.
    const std::string deleted = " (deleted)";
    if (buffer.size() > deleted.size() && buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0)
        buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

}  // namespace

std::string ProcessTable::ExeNameOf(uint32_t pid)
{
    if (!ownedByMe(pid))
        return std::string();
    std::string base = "/proc/" + std::to_string(pid);
    std::string path = readLink(base + "/exe");
    if (!path.empty())
        return path.substr(path.rfind('/') + 1);
    // No executable link (a zombie, say): the kernel's short command name.
    std::ifstream comm(base + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool ProcessTable::List(std::vector<Entry>* entries)
{
    if (!entries)
        return false;
    DIR* dir = opendir("/proc");
    if (!dir)
        return false;
    while (struct dirent* item = readdir(dir)) {
        uint32_t pid = 0;
        if (!parsePid(item->d_name, &pid))
            continue;
        std::string name = ExeNameOf(pid);
        // Also covers a process that ended after readdir returned it.
        if (name.empty())
            continue;
        entries->push_back(Entry{pid, name});
    }
    closedir(dir);
    return true;
}

bool ProcessTable::Terminate(uint32_t pid, bool force)
{
    // kill() with pid 0 would signal the caller's whole process group. A value too big for pid_t
    // would turn negative and also address a group, but it has no /proc entry, so ownedByMe()
    // refuses it.
    if (pid == 0 || pid == static_cast<uint32_t>(getpid()) || !ownedByMe(pid))
        return false;
    return kill(static_cast<pid_t>(pid), force ? SIGKILL : SIGTERM) == 0;
}

std::string ProcessTable::SelfExePath()
{
    return readLink("/proc/self/exe");
}
