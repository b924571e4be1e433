/*
 * Checks that a CSMutex excludes other threads and other processes, and that its holder can take
 * it again. Create must succeed before Wait and Release work; each further Wait by the holder
 * needs its own Release, which CSMutexLock gives by scope. Contention is tried from a second
 * thread through waitFromOtherThread, and from a second process through takeInChild, which tells
 * its outcome in one letter.
 */
#include "foundation/CSMutex.h"
#include "foundation/CSMutexLock.h"

#include "support/ForkedChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using lumo::testing::ForkedChild;

// 32 hex characters, as the appset.db lock name is.
const char* const kName = "0123456789abcdef0123456789abcdef";

// Result of Wait(timeoutMs) on the named mutex, taken from another thread.
unsigned waitFromOtherThread(CSMutex& mutex, int timeoutMs)
{
    unsigned result = 0;
    std::thread other([&] {
        result = mutex.Wait(timeoutMs);
        // The thread that took the mutex must also give it back, because a Release from another
        // thread is refused. Without this, the probe would leave it locked for the rest of the
        // test.
        if (result == WAIT_OBJECT_0)
            mutex.Release();
    });
    other.join();
    return result;
}

TEST(CSMutexTest, WithoutCreateEveryCallFails)
{
    CSMutex mutex;
    EXPECT_EQ(WAIT_FAILED, mutex.Wait(-1));
    EXPECT_EQ(0, mutex.Release());
}

TEST(CSMutexTest, NestedLocksOnOneThreadThenFreeForOthers)
{
    // The cast gives both list entries one type, which the loop needs to deduce its list. A null
    // name is valid, unlike the empty one refused further down.
    for (const char* name : {static_cast<const char*>(nullptr), "nested"}) {
        CSMutex mutex;
        ASSERT_EQ(1, mutex.Create(name));
        {
            CSMutexLock outer(&mutex);
            {
                CSMutexLock inner(&mutex);
                EXPECT_EQ(WAIT_TIMEOUT, waitFromOtherThread(mutex, 0));
            }
            // The inner lock has ended but the outer one still counts, so the mutex stays taken.
            EXPECT_EQ(WAIT_TIMEOUT, waitFromOtherThread(mutex, 20));
            EXPECT_EQ(0, [&] {
                // Starts at 1 so that the expected 0 can come only from Release.
                int released = 1;
                std::thread other([&] { released = mutex.Release(); });
                other.join();
                return released;
            }()) << "a thread that does not hold it cannot release it";
        }
        EXPECT_EQ(WAIT_OBJECT_0, waitFromOtherThread(mutex, 0));
    }
}

TEST(CSMutexTest, LockReleasedWhenExceptionLeavesBlock)
{
    CSMutex mutex;
    ASSERT_EQ(1, mutex.Create(nullptr));
    try {
        CSMutexLock lock(&mutex);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(WAIT_OBJECT_0, waitFromOtherThread(mutex, 0));
}

TEST(CSMutexTest, WaitForeverReturnsWhenHolderReleases)
{
    CSMutex mutex;
    ASSERT_EQ(1, mutex.Create("forever"));
    ASSERT_EQ(WAIT_OBJECT_0, mutex.Wait(-1));
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        taken = mutex.Wait(-1) == WAIT_OBJECT_0;
        mutex.Release();
    });
    // Gives the waiter time to reach its Wait. If it starts late, the check below still holds, as
    // the mutex is held here until Release.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(taken);
    mutex.Release();
    waiter.join();
    EXPECT_TRUE(taken);
}

TEST(CSMutexTest, TwoObjectsOfOneNameAreOneMutexInProcess)
{
    CSMutex a;
    CSMutex b;
    ASSERT_EQ(1, a.Create(kName));
    ASSERT_EQ(1, b.Create(kName));
    ASSERT_EQ(WAIT_OBJECT_0, a.Wait(-1));
    EXPECT_EQ(WAIT_OBJECT_0, b.Wait(0));  // same thread: re-entrant through either object
    EXPECT_EQ(1, b.Release());
    // Two waits and one release leave one hold, so the other thread is still kept out.
    EXPECT_EQ(WAIT_TIMEOUT, waitFromOtherThread(b, 0));
    EXPECT_EQ(1, a.Release());
    EXPECT_EQ(WAIT_OBJECT_0, waitFromOtherThread(b, 0));
}

TEST(CSMutexTest, NamesCannotLeaveTheLockFolder)
{
    CSMutex odd;
    EXPECT_EQ(1, odd.Create("../../escape/ 名字"));
    EXPECT_EQ(WAIT_OBJECT_0, odd.Wait(0));
    odd.Release();
    CSMutex empty;
    EXPECT_EQ(0, empty.Create(""));
    CSMutex tooLong;
    EXPECT_EQ(0, tooLong.Create(std::string(500, 'a').c_str()));
}

// In a second process: reports 'H' when it took the named mutex (and then
// holds it until killed), 'T' when the wait timed out, 'F' when it failed.
void takeInChild(const char* name, int waitMs, const ForkedChild::Report& report)
{
    CSMutex mutex;
    if (mutex.Create(name) != 1)
        return report('F');
    unsigned result = mutex.Wait(waitMs);
    report(result == WAIT_OBJECT_0 ? 'H' : result == WAIT_TIMEOUT ? 'T' : 'F');
    if (result == WAIT_OBJECT_0)
        ForkedChild::holdUntilKilled();
}

TEST(CSMutexTest, NamedMutexExcludesSecondProcessAndKilledHolderReleases)
{
    // This process holds it: a second process cannot take it.
    CSMutex mine;
    ASSERT_EQ(1, mine.Create(kName));
    ASSERT_EQ(WAIT_OBJECT_0, mine.Wait(-1));
    {
        ForkedChild other([](const ForkedChild::Report& report) { takeInChild(kName, 50, report); });
        EXPECT_EQ('T', other.report());
    }
    // Must come before the next child starts: that one waits without limit and would never report.
    ASSERT_EQ(1, mine.Release());

    // The other process holds it: this one cannot, until the holder is killed.
    ForkedChild holder([](const ForkedChild::Report& report) { takeInChild(kName, -1, report); });
    ASSERT_EQ('H', holder.report());
    EXPECT_EQ(WAIT_TIMEOUT, mine.Wait(50));
    holder.kill();
    // A limit instead of -1 turns a lock that is not freed into a failed check rather than a hang.
    EXPECT_EQ(WAIT_OBJECT_0, mine.Wait(5000));
    EXPECT_EQ(1, mine.Release());
}

}  // namespace
