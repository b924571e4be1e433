#pragma once

#include "platform/LoopClock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// One posted thread message: a code and two parameters, as a Windows thread
// message queue carries them.
struct ThreadMessage {
    unsigned code = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// A thread running a message loop on its own FIFO queue, with periodic timers.
// The queue exists from construction, so messages posted before start() wait
// for the loop; a post after quit() is refused (returns false), never lost
// silently. Timer ticks arrive as `kTimerMessage` with the timer id in wParam;
// like Windows, a timer that fell behind ticks once, not once per period missed.
class MessageThread {
public:
    static constexpr unsigned kTimerMessage = 0x0113;  // WM_TIMER

    using Handler = std::function<void(const ThreadMessage&)>;

    explicit MessageThread(std::string name, LoopClock& clock = LoopClock::system());
    ~MessageThread();  // quits and joins

    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // Starts the loop; false when it was started before or has ended.
    bool start(Handler handler);

    bool post(unsigned code, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    // Returns the timer id (> 0); the first tick comes one period from now.
    int setTimer(std::chrono::milliseconds period);
    void killTimer(int id);

    // Ends the loop after the messages already queued; later posts fail.
    void quit();
    void join();

    bool isRunning() const;
    bool isLoopThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    const std::string& name() const { return m_name; }

private:
    struct Timer {
        std::chrono::milliseconds period;
        LoopClock::time_point next;
    };

    void run();

    std::string m_name;
    LoopClock& m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<ThreadMessage> m_queue;
    std::map<int, Timer> m_timers;
    int m_nextTimerId = 1;
    bool m_started = false;
    bool m_quitting = false;
    bool m_running = false;
    Handler m_handler;
    std::thread m_thread;
};
