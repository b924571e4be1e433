#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace lumo::testing {

// A TCP relay on 127.0.0.1 and a free port in front of a backend port. Each
// accepted connection is relayed, or treated as the mode says, so a client
// can be shown every way a connection fails.
class FaultFront {
public:
    enum class Mode {
        Pass,    // relay to the backend
        Junk,    // answer in plain text, as a listener without TLS would
        Silent,  // accept and never answer
        Close,   // accept and close at once
    };

    explicit FaultFront(int backendPort);
    ~FaultFront();
    FaultFront(const FaultFront&) = delete;
    FaultFront& operator=(const FaultFront&) = delete;

    int port() const { return m_port; }
    // The mode of every later connection.
    void setMode(Mode mode);
    // The next `count` connections get `mode`, later ones the usual mode.
    void failNext(int count, Mode mode);
    // Connections accepted so far: one per attempt of a client.
    int connections() const { return m_connections; }

    // A port on 127.0.0.1 where nothing listens: connecting is refused.
    static int refusedPort();

private:
    void acceptLoop();
    void serve(int fd, Mode mode);
    void relay(int client);

    int m_backendPort;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    Mode m_mode = Mode::Pass;
    int m_failCount = 0;
    Mode m_failMode = Mode::Pass;
    std::thread m_acceptThread;
    std::vector<std::thread> m_workers;
};

}  // namespace lumo::testing
