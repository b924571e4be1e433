#include "support/ForkedChild.h"

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace lumo::testing {

ForkedChild::ForkedChild(const std::function<void(const Report&)>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        ::close(fds[0]);
        body([&](char c) { (void)!write(fds[1], &c, 1); });
        _exit(0);
    }
    ::close(fds[1]);
    m_read = fds[0];
}

ForkedChild::~ForkedChild()
{
    kill();
    if (m_read >= 0)
        ::close(m_read);
}

char ForkedChild::report()
{
    char c = '?';
    if (m_read < 0 || read(m_read, &c, 1) != 1)
        return '?';
    return c;
}

void ForkedChild::holdUntilKilled()
{
    for (;;)
        pause();
}

void ForkedChild::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

}  // namespace lumo::testing
