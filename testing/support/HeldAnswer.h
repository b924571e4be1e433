#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumo::testing {

// An answer of a test server kept back until the test lets it go, so that a
// test fixes the order of events instead of sleeping. The server's handler
// calls hold(); the test waits for the request with waitArrived(), does what
// must come first and calls release(). Every wait ends after a minute, so a
// test that has failed still ends.
//
//     http.server().Get("/held.png", [this](const httplib::Request&, httplib::Response& res) {
//         held.hold();
//         res.set_content(kPng, "image/png");
//     });
class HeldAnswer {
public:
    // In the handler: tells the request came and waits for release().
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_released; });
    }
    bool waitArrived()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_arrived; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_released = false;
};

}  // namespace lumo::testing
