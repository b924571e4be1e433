/*
 * Checks listing, naming and ending processes against a real child and the test program itself.
 * The child goes from fork to exec to signal to reaping, and the tests must follow that order.
 */
#include "platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child running /bin/sleep, ended and reaped when the test ends.
class SleepingChild {
public:
    SleepingChild()
    {
        m_pid = fork();
        if (m_pid == 0) {
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            // Reached only if the exec failed. _exit ends the copy without running the test
            // program's exit handlers a second time.
            _exit(127);
        }
    }
    ~SleepingChild()
    {
        // Once reaped, the pid may belong to another process, so it must not be signalled again.
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    int reap()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        return status;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

bool listed(uint32_t pid, const std::string& name)
{
    std::vector<ProcessTable::Entry> entries;
    EXPECT_TRUE(ProcessTable::List(&entries));
    for (const ProcessTable::Entry& entry : entries) {
        if (entry.pid == pid && entry.exeName == name)
            return true;
    }
    return false;
}

}  // namespace

TEST(ProcessTable, ListsAndEndsOwnProcesses)
{
    SleepingChild child;
    ASSERT_GT(child.pid(), 0);
    // The exec may not have happened yet: wait for the name to change.
    for (int i = 0; i < 200 && ProcessTable::ExeNameOf(child.pid()) != "sleep"; ++i)
        usleep(10000);
    EXPECT_EQ(ProcessTable::ExeNameOf(child.pid()), "sleep");
    EXPECT_TRUE(listed(static_cast<uint32_t>(child.pid()), "sleep"));
    EXPECT_TRUE(listed(static_cast<uint32_t>(getpid()), "platform_tests"));

    ASSERT_TRUE(ProcessTable::Terminate(static_cast<uint32_t>(child.pid())));
    // The wait status tells how the child ended: by SIGTERM, which a process can handle, and not
    // by SIGKILL.
    int status = child.reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(ProcessTable, RefusesSelfAndMissingProcesses)
{
    EXPECT_FALSE(ProcessTable::Terminate(static_cast<uint32_t>(getpid())));
    // For kill(), pid 0 means the caller's whole process group, so passing it on would hit the
    // test program itself. The large number below lies above any pid Linux gives out.
    EXPECT_FALSE(ProcessTable::Terminate(0));
    EXPECT_FALSE(ProcessTable::Terminate(0x7FFFFFF0u));
    EXPECT_EQ(ProcessTable::ExeNameOf(0x7FFFFFF0u), "");
    EXPECT_NE(ProcessTable::SelfExePath().find("platform_tests"), std::string::npos);
}
