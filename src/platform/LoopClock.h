#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

// The time source of message-loop timers. The system clock is the default;
// tests drive timers with a ManualClock instead of waiting for real seconds.
class LoopClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~LoopClock() = default;
    virtual time_point now() const = 0;

    // Blocks on `cv` (whose mutex `lock` holds) until notified or until the
    // clock reaches `deadline`. Spurious returns are allowed.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline) = 0;

    // Loops register while they run so a manual clock can wake them.
    virtual void attach(std::mutex* mutex, std::condition_variable* cv)
    {
        (void)mutex;
        (void)cv;
    }
    virtual void detach(std::mutex* mutex, std::condition_variable* cv)
    {
        (void)mutex;
        (void)cv;
    }

    static LoopClock& system();
};

// A clock that moves only when a test calls advance().
class ManualClock : public LoopClock {
public:
    time_point now() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline) override;
    void attach(std::mutex* mutex, std::condition_variable* cv) override;
    void detach(std::mutex* mutex, std::condition_variable* cv) override;

    void advance(std::chrono::milliseconds by);

private:
    mutable std::mutex m_mutex;  // guards m_now
    time_point m_now{};
    std::mutex m_notifyMutex;  // guards m_waiters; taken before a loop's mutex
    std::set<std::pair<std::mutex*, std::condition_variable*>> m_waiters;
};
