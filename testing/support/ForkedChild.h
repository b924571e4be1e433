#pragma once

#include <functional>

#include <sys/types.h>

namespace lumo::testing {

// A forked copy of the test process that runs `body`, which sends characters
// back to the parent through `report`; the child ends when body returns. A
// body that must keep holding something calls holdUntilKilled() instead of
// returning. The destructor kills and reaps a child still running, so a
// failing test never leaves one behind.
class ForkedChild {
public:
    using Report = std::function<void(char)>;

    explicit ForkedChild(const std::function<void(const Report&)>& body);
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // The character the child sent; '?' when it sent none.
    char report();
    // SIGKILL, then waits for the child to end.
    void kill();

    // In the child: never returns; the child ends only when killed.
    [[noreturn]] static void holdUntilKilled();

private:
    pid_t m_pid = -1;
    int m_read = -1;
};

}  // namespace lumo::testing
