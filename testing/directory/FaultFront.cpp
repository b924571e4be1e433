/*
 * Accepts TCP connections on a loopback port and either relays them to a backend or makes them
 * fail in a chosen way. One thread accepts and picks the mode, then hands the connection to a
 * worker thread that serves it to its end. The modes and the worker list are shared under m_mutex,
 * and the loops look at m_stopping between short polls. Relayed bytes are not interpreted, so TLS
 * runs end to end between client and backend.
 */
#include "directory/FaultFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace lumo::testing {

namespace {

const int kPollMs = 50;

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Port 0 lets the kernel pick a free port, which getsockname reads back. `port` is written only on
// success, and the caller owns the descriptor.
int listenOn(int* port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// A relay passes on each piece as it comes: with Nagle's rule a second small
// piece would wait for the acknowledgement of the first, which the peer
// delays by 40 ms.
void sendAtOnce(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    sendAtOnce(fd);
    return fd;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // May take only part of the data: if 10000 of 16384 bytes go, the next round sends the
        // other 6384. MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that
        // would end the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

FaultFront::FaultFront(int backendPort) : m_backendPort(backendPort)
{
    m_listenFd = listenOn(&m_port);
    if (m_listenFd < 0)
        throw std::runtime_error("FaultFront: cannot listen on 127.0.0.1");
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FaultFront::~FaultFront()
{
    m_stopping = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // With the accept thread joined, no worker can be added after this swap.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
    ::close(m_listenFd);
}

void FaultFront::setMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
}

// Counts accepted connections: after failNext(2, Mode::Close) the next two are closed and the
// third gets the standing mode again. A new call replaces the remaining count.
void FaultFront::failNext(int count, Mode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCount = count;
    m_failMode = mode;
}

int FaultFront::refusedPort()
{
    int port = 0;
    int fd = listenOn(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

void FaultFront::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        sendAtOnce(client);
        ++m_connections;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The mode is fixed here, so a later setMode leaves connections already accepted as they
        // are.
        Mode mode = m_mode;
        if (m_failCount > 0) {
            --m_failCount;
            mode = m_failMode;
        }
        m_workers.emplace_back([this, client, mode] { serve(client, mode); });
    }
}

void FaultFront::serve(int fd, Mode mode)
{
    switch (mode) {
    case Mode::Pass:
        relay(fd);
        break;
    case Mode::Junk: {
        static const char kPlain[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        writeAll(fd, kPlain, sizeof(kPlain) - 1);
        ::shutdown(fd, SHUT_WR);
        break;
    }
    case Mode::Silent:
        // Hold the connection until the client gives up or the front stops.
        while (!m_stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) > 0) {
                char buffer[4096];
                // Reading and dropping the input lets the client's close show up as a result of 0.
                if (::recv(fd, buffer, sizeof(buffer), 0) <= 0)
                    break;
            }
        }
        break;
    case Mode::Close:
        break;
    }
    ::close(fd);
}

void FaultFront::relay(int client)
{
    int backend = connectTo(m_backendPort);
    if (backend < 0)
        return;
    char buffer[16384];
    bool open = true;
    while (open && !m_stopping) {
        pollfd p[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
        if (::poll(p, 2, kPollMs) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            // Hang-ups and errors go to recv too, whose result then ends the relay; skipped, they
            // would make poll return at once each time.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::recv(p[i].fd, buffer, sizeof(buffer), 0);
            // Index 1 - i is the opposite side. An end in either direction closes both.
            if (n <= 0 || !writeAll(p[1 - i].fd, buffer, static_cast<size_t>(n)))
                open = false;
        }
    }
    ::close(backend);
}

}  // namespace lumo::testing
