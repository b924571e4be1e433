/*
 * Exercises a MessageThread, a queue whose messages one thread hands to a handler, with timers
 * whose ticks arrive as messages too. Messages and timers may be added before start(); quit()
 * closes the queue to new posts, and join() waits until what was queued has been handled. The
 * handlers feed a Recorder, which the test thread waits on. Most timer tests drive a ManualClock,
 * so periods of minutes pass in no real time.
 */
#include "platform/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Collects what a loop handled, and lets the test wait for a count.
class Recorder {
public:
    void add(const ThreadMessage& m)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_messages.push_back(m);
        // Kept in step with the messages: entry i is the thread that handled message i.
        m_threads.push_back(std::this_thread::get_id());
        m_cv.notify_all();
    }
    bool waitFor(size_t count, std::chrono::milliseconds limit = 60000ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // True once at least that many messages have come, so a surplus does not show here. Tests
        // that need an exact number check the size afterwards.
        return m_cv.wait_for(lock, limit, [&] { return m_messages.size() >= count; });
    }
    std::vector<ThreadMessage> messages()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_messages;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<ThreadMessage> m_messages;
    std::vector<std::thread::id> m_threads;
};

}  // namespace

TEST(MessageThread, MessagesPostedBeforeStartArriveInOrderOnTheLoopThread)
{
    // Declared before the loop, here and below, because locals end in reverse order and the
    // handler refers to the recorder as long as the loop runs.
    Recorder seen;
    MessageThread loop("test");
    ASSERT_TRUE(loop.post(0xB634, 1, -1));
    ASSERT_TRUE(loop.post(0xB635, 2, -2));
    ASSERT_TRUE(loop.start([&](const ThreadMessage& m) { seen.add(m); }));
    ASSERT_TRUE(loop.post(0xB636, 3, -3));
    ASSERT_TRUE(seen.waitFor(3));

    auto messages = seen.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].code, 0xB634u);
    EXPECT_EQ(messages[1].wParam, 2u);
    EXPECT_EQ(messages[2].lParam, -3);
    for (auto id : seen.threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(MessageThread, ALoopToldToQuitRefusesPostsAndDoesNotStart)
{
    MessageThread loop("test");
    EXPECT_TRUE(loop.post(1));
    loop.quit();
    EXPECT_FALSE(loop.post(2));
    EXPECT_FALSE(loop.start([](const ThreadMessage&) {}));
    EXPECT_FALSE(loop.isRunning());
}

TEST(MessageThread, QuitEndsARunningLoopAfterItsQueue)
{
    Recorder seen;
    MessageThread loop("test");
    ASSERT_TRUE(loop.start([&](const ThreadMessage& m) {
        // Makes handling slower than posting, so quit() arrives while messages are still queued.
        // All 50 must be handled all the same.
        std::this_thread::sleep_for(1ms);
        seen.add(m);
    }));
    for (unsigned i = 0; i < 50; ++i)
        loop.post(i);
    loop.quit();
    loop.join();
    EXPECT_EQ(seen.messages().size(), 50u);
    EXPECT_FALSE(loop.isRunning());
    EXPECT_FALSE(loop.post(99));
}

TEST(MessageThread, ManyProducersLoseNothing)
{
    std::atomic<int> handled{0};
    MessageThread loop("test");
    ASSERT_TRUE(loop.start([&](const ThreadMessage&) { ++handled; }));
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&] {
            // Eight producers with 5000 posts each make the 40000 expected below. A failed ASSERT
            // here ends only its own producer.
            for (int i = 0; i < 5000; ++i)
                ASSERT_TRUE(loop.post(0xB634));
        });
    for (auto& p : producers)
        p.join();
    loop.quit();
    loop.join();
    EXPECT_EQ(handled.load(), 40000);
}

TEST(MessageThread, TimersTickOnTheTestClockAtTheirPeriods)
{
    ManualClock clock;
    Recorder seen;
    MessageThread loop("timers", clock);
    int fast = loop.setTimer(5000ms);
    int slow = loop.setTimer(300000ms);
    ASSERT_GT(fast, 0);
    ASSERT_GT(slow, 0);
    ASSERT_TRUE(loop.start([&](const ThreadMessage& m) { seen.add(m); }));

    clock.advance(4999ms);
    // The manual clock stands 1 ms short of the period. The real pause gives the loop a chance to
    // deliver a tick too early, which would otherwise go unseen.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(seen.messages().empty());

    clock.advance(1ms);
    ASSERT_TRUE(seen.waitFor(1));
    auto messages = seen.messages();
    EXPECT_EQ(messages[0].code, MessageThread::kTimerMessage);
    EXPECT_EQ(messages[0].wParam, static_cast<std::uintptr_t>(fast));

    // Steps of 5 s, so the fast timer ticks on each and the slow one once.
    for (int step = 0; step < 59; ++step) {
        clock.advance(5000ms);
        // Waiting after each step keeps the loop level with the clock, so every period gives its
        // own tick. Step 0 waits for 2 messages and step 58 for 60, at 5 + 59 * 5 = 300 s, when
        // the slow timer falls due as well.
        ASSERT_TRUE(seen.waitFor(2 + step));
    }
    ASSERT_TRUE(seen.waitFor(61));  // 60 fast ticks and the slow one at 300 s
    // Time for a surplus tick to turn up before the exact counts are taken.
    std::this_thread::sleep_for(20ms);
    int fastTicks = 0, slowTicks = 0;
    for (auto& m : seen.messages()) {
        fastTicks += m.wParam == static_cast<std::uintptr_t>(fast);
        slowTicks += m.wParam == static_cast<std::uintptr_t>(slow);
    }
    EXPECT_EQ(fastTicks, 60);
    EXPECT_EQ(slowTicks, 1);
}

TEST(MessageThread, AKilledTimerStopsTicking)
{
    ManualClock clock;
    Recorder seen;
    MessageThread loop("timers", clock);
    int id = loop.setTimer(10000ms);
    ASSERT_TRUE(loop.start([&](const ThreadMessage& m) { seen.add(m); }));
    clock.advance(10000ms);
    ASSERT_TRUE(seen.waitFor(1));
    loop.killTimer(id);
    clock.advance(10000ms);
    // This message marks the end: once it has arrived, exactly two messages in all show that the
    // second period passed without a tick.
    loop.post(7);
    ASSERT_TRUE(seen.waitFor(2));
    auto messages = seen.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].code, 7u);
}

TEST(MessageThread, RealClockTimerTicks)
{
    Recorder seen;
    MessageThread loop("timers");
    // Without a clock argument the loop runs on real time. Only a minimum number of ticks is asked
    // for, as their exact timing depends on the machine.
    loop.setTimer(10ms);
    ASSERT_TRUE(loop.start([&](const ThreadMessage& m) { seen.add(m); }));
    EXPECT_TRUE(seen.waitFor(3));
}
