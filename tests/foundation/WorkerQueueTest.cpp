/*
 * Checks how a worker queue shuts down while a job is running. A gate holds job 1 inside its
 * worker, so jobs 2 and 3 are still waiting when a second thread calls Stop. Opening the gate then
 * lets job 1 finish, Stop return and the results be compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/WorkerQueue.h"

namespace {

// A job that holds its worker until the test lets it go.
struct Gate {
    // One condition variable serves both directions, the worker's arrival and the test's release,
    // so notify_all is used and each wait checks its own flag.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void Pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void AwaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(WorkerQueueTest, StopDropsTheWaitingJobsAndWaitsForTheOneUnderWay)
{
    Gate gate;
    std::vector<int> taken, worked, finished;  // under the queue's lock, but `worked`
    std::mutex workedMutex;
    WorkerQueue<int> queue(1, {[&](int& job) { taken.push_back(job); },
                               [&](int& job) {
                                   if (job == 1)
                                       gate.Pass();
                                   std::lock_guard<std::mutex> guard(workedMutex);
                                   worked.push_back(job);
                               },
                               [&](int& job) { finished.push_back(job); }});
    for (int job : {1, 2, 3}) {
        EXPECT_TRUE(queue.Queue([job](std::list<int>& waiting) {
            waiting.push_back(job);
            return true;
        }));
    }
    // Stop must not be called before job 1 has been taken, or it would be dropped with the others.
    gate.AwaitEntered();
    EXPECT_EQ(queue.Locked([](bool) { return 0; }), 0) << "the lock is free while a job works";

    std::atomic<bool> stopped{false};
    // Stop blocks until job 1 is done, and only this thread opens the gate, so calling Stop here
    // would hang the test.
    std::thread stopper([&] {
        queue.Stop();
        stopped = true;
    });
    // Stop has dropped the waiting jobs once Queue refuses.
    while (!queue.Stopped())
        std::this_thread::yield();
    EXPECT_FALSE(stopped) << "Stop waits for the job under way";
    gate.Open();
    stopper.join();

    // The vectors are read without a lock, so this has to stay after the join.
    EXPECT_EQ(taken, std::vector<int>{1});
    EXPECT_EQ(worked, std::vector<int>{1});
    EXPECT_EQ(finished, std::vector<int>{1});
    bool ran = false;
    // A stopped queue refuses without running the callback, so nothing can be added late.
    EXPECT_FALSE(queue.Queue([&](std::list<int>&) { return ran = true; }));
    EXPECT_FALSE(ran);
}
