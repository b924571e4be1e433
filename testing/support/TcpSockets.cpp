/*
 * Turns the kernel's /proc text into values a test can compare. The inode strings from a process's
 * descriptor links can be looked up among the table rows, which ties a socket to its owner.
 */
#include "support/TcpSockets.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumo::testing {

std::vector<TcpSocket> tcpSockets()
{
    std::vector<TcpSocket> sockets;
    // A table that cannot be opened fails both getline calls, so the result is empty.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, queues, timer, retransmits, uid, timeout;
        TcpSocket socket;
        fields >> slot >> socket.local >> socket.remote >> socket.state >> queues >> timer >> retransmits >> uid >>
            timeout >> socket.inode;
        // "transmit:receive", both in hex.
        const size_t colon = queues.find(':');
        // "00000000:00000003" gives 3.
        if (colon != std::string::npos)
            socket.receiveQueue = std::strtol(queues.c_str() + colon + 1, nullptr, 16);
        sockets.push_back(socket);
    }
    return sockets;
}

std::string loopbackAddress(int port)
{
    char written[16];
    std::snprintf(written, sizeof written, "0100007F:%04X", port);
    return written;
}

bool onPort(const std::string& address, int port)
{
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    // The suffix keeps its colon and four padded digits, so port 80 is ":0050" and cannot match
    // the tail of a longer number.
    const size_t n = std::strlen(suffix);
    return address.size() > n && address.compare(address.size() - n, n, suffix) == 0;
}

std::set<std::string> socketInodesOf(pid_t pid)
{
    std::set<std::string> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr)
        return inodes;
    static const char kSocket[] = "socket:[";
    while (const dirent* entry = ::readdir(fds)) {
        char target[64] = {};
        const std::string link = folder + "/" + entry->d_name;
        // readlink adds no terminator; the zeroed array and the byte held back supply it. Entries
        // that are not links, such as "." and "..", give -1 and are skipped.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // sizeof kSocket is 9 with its terminator, which stands in for the closing bracket:
        // "socket:[12345]" has 14 characters, leaving 14 - 9 = 5 digits.
        if (n > static_cast<ssize_t>(sizeof kSocket) && std::strncmp(target, kSocket, sizeof kSocket - 1) == 0)
            inodes.insert(std::string(target + sizeof kSocket - 1, static_cast<size_t>(n) - sizeof kSocket));
    }
    ::closedir(fds);
    return inodes;
}

}  // namespace lumo::testing
