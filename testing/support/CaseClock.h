#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace lumo::testing {

// The time limit of each test case when the cases of a suite share one
// process: a case that runs past it ends the process, named on stderr, so the
// run says which case hung instead of only that the whole group timed out.
class CaseClock {
public:
    explicit CaseClock(std::chrono::seconds limit);
    ~CaseClock();
    CaseClock(const CaseClock&) = delete;
    CaseClock& operator=(const CaseClock&) = delete;

    void start(const std::string& caseName);
    void stop();

    // The limit ctest gives each case (LUMO_TEST_CASE_TIMEOUT, in seconds);
    // zero, for no limit, in a program started by hand.
    static std::chrono::seconds limitFromEnvironment();

private:
    void watch();

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_case;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_running = false;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace lumo::testing
