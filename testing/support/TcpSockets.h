#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace lumo::testing {

// A row of the kernel's table of this machine's IPv4 TCP sockets
// (/proc/net/tcp). Addresses are as the kernel writes them, "0100007F:1F90"
// for 127.0.0.1:8080; the state is in hex, "0A" a listener and "01" a
// connection.
struct TcpSocket {
    std::string local;
    std::string remote;
    std::string state;
    long receiveQueue = 0;  // of a listener: the connections not yet accepted
    std::string inode;
};

std::vector<TcpSocket> tcpSockets();

// 127.0.0.1:port as the table writes it.
std::string loopbackAddress(int port);

// Whether a written address is on that port, whatever its host.
bool onPort(const std::string& address, int port);

// The inodes of the sockets process pid holds open.
std::set<std::string> socketInodesOf(pid_t pid);

}  // namespace lumo::testing
