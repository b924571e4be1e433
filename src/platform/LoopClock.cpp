#include "platform/LoopClock.h"

namespace {

class SystemClock : public LoopClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline) override
    {
        if (deadline == time_point::max())
            cv.wait(lock);
        else
            cv.wait_until(lock, deadline);
    }
};

}  // namespace

LoopClock& LoopClock::system()
{
    static SystemClock clock;
    return clock;
}

LoopClock::time_point ManualClock::now() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_now;
}

void ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline)
{
    // Time stands still until advance(), which notifies every attached loop.
    if (now() >= deadline)
        return;
    cv.wait(lock);
}

void ManualClock::attach(std::mutex* mutex, std::condition_variable* cv)
{
    std::lock_guard<std::mutex> guard(m_notifyMutex);
    m_waiters.insert({mutex, cv});
}

void ManualClock::detach(std::mutex* mutex, std::condition_variable* cv)
{
    std::lock_guard<std::mutex> guard(m_notifyMutex);
    m_waiters.erase({mutex, cv});
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_now += by;
    }
    // Held while notifying so a loop cannot detach and go away meanwhile.
    // Taking each loop's mutex before notifying closes the gap between its
    // deadline check and its wait.
    std::lock_guard<std::mutex> notifyGuard(m_notifyMutex);
    for (auto& [mutex, cv] : m_waiters) {
        std::lock_guard<std::mutex> guard(*mutex);
        cv->notify_all();
    }
}
