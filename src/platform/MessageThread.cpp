/*
 * Runs a handler on its own thread for queued messages and due timers. Callers change the queue,
 * the timers and the quit flag under m_mutex, then signal m_wake; run() holds the same mutex
 * except while it waits or is inside the handler. Queued messages go first, then the quit check,
 * then timers.
 */
#include "platform/MessageThread.h"

#include <vector>

MessageThread::MessageThread(std::string name, LoopClock& clock) : m_name(std::move(name)), m_clock(clock)
{
    m_clock.attach(&m_mutex, &m_wake);
}

MessageThread::~MessageThread()
{
    quit();
    join();
    m_clock.detach(&m_mutex, &m_wake);
}

bool MessageThread::start(Handler handler)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_started || m_quitting || !handler)
        return false;
    m_started = true;
    m_running = true;
    m_handler = std::move(handler);
    // The new thread blocks on m_mutex until start() returns, so m_thread is assigned before a
    // handler can call isLoopThread().
    m_thread = std::thread(&MessageThread::run, this);
    return true;
}

bool MessageThread::post(unsigned code, std::uintptr_t wParam, std::intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_quitting)
            return false;
        m_queue.push_back({code, wParam, lParam});
    }
    m_wake.notify_one();
    return true;
}

int MessageThread::setTimer(std::chrono::milliseconds period)
{
    if (period.count() <= 0)
        return 0;
    int id;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        id = m_nextTimerId++;
        m_timers[id] = {period, m_clock.now() + period};
    }
    m_wake.notify_one();
    return id;
}

void MessageThread::killTimer(int id)
{
    // No wake-up is needed: at worst the loop wakes at the old deadline and finds nothing due.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_timers.erase(id);
}

void MessageThread::quit()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_quitting = true;
    }
    m_wake.notify_one();
}

void MessageThread::join()
{
    if (m_thread.joinable() && !isLoopThread())
        m_thread.join();
}

bool MessageThread::isRunning() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_running;
}

void MessageThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!m_queue.empty()) {
            ThreadMessage message = m_queue.front();
            m_queue.pop_front();
            // Unlocked so that the handler can call post(), setTimer() or quit(), which take this
            // non-recursive mutex.
            lock.unlock();
            m_handler(message);
            lock.lock();
            continue;
        }
        if (m_quitting)
            break;

        // Timers only tick while the queue is empty, as WM_TIMER does.
        LoopClock::time_point now = m_clock.now();
        LoopClock::time_point earliest = LoopClock::time_point::max();
        std::vector<int> due;
        for (auto& [id, timer] : m_timers) {
            if (timer.next <= now) {
                due.push_back(id);
                // Counted from now, not from the missed tick: a 100 ms timer due at 100 but seen
                // at 350 ticks once, then at 450.
                timer.next = now + timer.period;
            }
            if (timer.next < earliest)
                earliest = timer.next;
        }
        if (!due.empty()) {
            for (int id : due) {
                if (!m_timers.count(id))  // killed by an earlier handler
                    continue;
                lock.unlock();
                m_handler({kTimerMessage, static_cast<std::uintptr_t>(id), 0});
                lock.lock();
            }
            continue;
        }
        m_clock.waitUntil(lock, m_wake, earliest);
    }
    m_running = false;
    m_timers.clear();
}
