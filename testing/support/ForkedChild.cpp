#include "support/ForkedChild.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::testing {
namespace {

// Whether every other thread of the process sleeps. The child of a fork
// finds each lock as it was: one another thread held then (the sanitizers'
// allocator's, while a test server's threads start) stays held in the child
// forever, and the child hangs at its next allocation.
bool othersAsleep()
{
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return true;
    bool asleep = true;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.' || std::atol(task->d_name) == self)
            continue;
        std::ifstream stat(std::string("/proc/self/task/") + task->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // "tid (name) S ...": the name may hold anything, the state follows its last ')'.
        const size_t name = line.rfind(')');
        if (name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'S') {
            asleep = false;
            break;
        }
    }
    closedir(tasks);
    return asleep;
}

}  // namespace

ForkedChild::ForkedChild(const std::function<void(const Report&)>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    // A thread that never sleeps must not stop the test: after a while the
    // fork goes ahead.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!othersAsleep() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
