/*
 * Checks CSSemaphore both as an in-process counter and as a named lock between processes. The
 * counts are set first, then Create checks them, and Wait and Release fail until it has succeeded.
 * Wait counts in seconds, with 0 for an immediate answer and -1 for no limit.
 */
#include "foundation/CSSemaphore.h"

#include "support/ForkedChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using lumo::testing::ForkedChild;

using Clock = std::chrono::steady_clock;

TEST(CSSemaphoreTest, CountsAndWaitsInSeconds)
{
    CSSemaphore sem;
    sem.SetInitialCount(0);
    sem.SetMaxCount(2);
    ASSERT_TRUE(sem.Create());

    auto start = Clock::now();
    EXPECT_EQ(CSSemaphore::kTimedOut, sem.Wait(1));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));

    EXPECT_TRUE(sem.Release());
    start = Clock::now();
    EXPECT_EQ(CSSemaphore::kSignalled, sem.Wait(1));
    // The release left one place, so the wait should return at once; half a second tells that
    // apart from running the full second.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(CSSemaphore::kTimedOut, sem.Wait(0));

    EXPECT_TRUE(sem.Release());
    EXPECT_TRUE(sem.Release());
    // The count is already 2 of 2. The refused release must leave it there, which the two
    // immediate waits below confirm.
    EXPECT_FALSE(sem.Release()) << "a release beyond the maximum is refused";
    EXPECT_EQ(CSSemaphore::kSignalled, sem.Wait(0));
    EXPECT_EQ(CSSemaphore::kSignalled, sem.Wait(0));
}

TEST(CSSemaphoreTest, WaitMinusOneWaitsUntilReleased)
{
    CSSemaphore sem;
    sem.SetInitialCount(0);
    sem.SetMaxCount(5);
    ASSERT_TRUE(sem.Create());
    std::atomic<int> done{0};
    std::thread workers[3];
    for (auto& w : workers)
        w = std::thread([&] {
            if (sem.Wait(-1) == CSSemaphore::kSignalled)
                ++done;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(0, done);
    // Three releases stay within the maximum of 5 and let one worker go each.
    for (int i = 0; i < 3; ++i)
        sem.Release();
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(3, done);
}

TEST(CSSemaphoreTest, BadCountsAndMissingCreateFail)
{
    struct Case {
        int initial;
        int max;
    } bad[] = {{0, 0}, {-1, 1}, {3, 2}};
    // The rows are no places at all, a negative start, and a start of 3 above a maximum of 2.
    for (const Case& c : bad) {
        CSSemaphore sem;
        sem.SetInitialCount(c.initial);
        sem.SetMaxCount(c.max);
        EXPECT_FALSE(sem.Create()) << c.initial << "/" << c.max;
        EXPECT_EQ(CSSemaphore::kFailed, sem.Wait(0));
        EXPECT_FALSE(sem.Release());
    }
    CSSemaphore counting;
    counting.SetInitialCount(0);
    counting.SetMaxCount(2);
    EXPECT_FALSE(counting.Create("13800000000")) << "named ones hold one place";
}

TEST(CSSemaphoreTest, NamedOneExcludesSecondProcessAndKilledHolderReleases)
{
    const char* account = "13800138000";
    auto makeAccountLock = [&](CSSemaphore& sem) {
        sem.SetInitialCount(1);
        sem.SetMaxCount(1);
        return sem.Create(account);
    };
    // The child starts before this process makes its own semaphore, so the two open the name
    // independently.
    ForkedChild holder([&](const ForkedChild::Report& report) {
        CSSemaphore sem;
        report(makeAccountLock(sem) && sem.Wait(1) == CSSemaphore::kSignalled ? 'H' : 'F');
        ForkedChild::holdUntilKilled();
    });
    ASSERT_EQ('H', holder.report());

    CSSemaphore sem;
    ASSERT_TRUE(makeAccountLock(sem));
    EXPECT_EQ(CSSemaphore::kTimedOut, sem.Wait(0));
    // The place is held by the child, and Release answers for what this object took.
    EXPECT_FALSE(sem.Release()) << "nothing taken here, nothing to give back";
    holder.kill();
    EXPECT_EQ(CSSemaphore::kSignalled, sem.Wait(5));

    // Held here now: a second object of the name in this process waits too.
    CSSemaphore again;
    ASSERT_TRUE(makeAccountLock(again));
    EXPECT_EQ(CSSemaphore::kTimedOut, again.Wait(0));
    EXPECT_TRUE(sem.Release());
    EXPECT_EQ(CSSemaphore::kSignalled, again.Wait(0));
}

}  // namespace
