/*
 * Ends the process when a test case hangs. A thread sleeps on a condition variable until start()
 * sets a deadline, then until that deadline or the next change. start(), stop() and the destructor
 * change the shared state under the mutex, then wake it.
 */
#include "support/CaseClock.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace lumo::testing {

// The thread enters watch() at once, so it has to stay the last member declared: the mutex, the
// condition variable and the flags are built before it.
CaseClock::CaseClock(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { watch(); })
{}

CaseClock::~CaseClock()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CaseClock::start(const std::string& caseName)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_case = caseName;
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_running = true;
    }
    m_changed.notify_all();
}

void CaseClock::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_changed.notify_all();
}

std::chrono::seconds CaseClock::limitFromEnvironment()
{
    const char* value = std::getenv("LUMO_TEST_CASE_TIMEOUT");
    const long seconds = value ? std::strtol(value, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 0);
}

void CaseClock::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_done) {
        if (!m_running) {
            m_changed.wait(lock);
            continue;
        }
        const auto deadline = m_deadline;
        if (m_changed.wait_until(lock, deadline) != std::cv_status::timeout)
            continue;
        // stop() or a new start() may take the mutex just as the wait times out, so only a running
        // case with the same deadline counts as hung.
        if (m_running && !m_done && m_deadline == deadline) {
            std::fprintf(stderr, "\n[  TIMEOUT ] %s ran past its limit of %lld s; the cases after it did not run\n",
                         m_case.c_str(), static_cast<long long>(m_limit.count()));
            std::fflush(stdout);
            std::fflush(stderr);
            // The case's threads still hold what it made: nothing is torn down.
            _exit(1);
        }
    }
}

}  // namespace lumo::testing
