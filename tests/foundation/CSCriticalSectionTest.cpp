/*
 * Checks that one thread can take a CSCriticalSection twice, that other threads are kept out
 * meanwhile, and that one never initialised can be destroyed.
 */
#include "foundation/CSAutoLock.h"
#include "foundation/CSCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CSCriticalSectionTest, ReentrantAndExcludesOtherThreads)
{
    CSCriticalSection section;
    section.Init();
    int counter = 0;
    std::thread threads[4];
    for (auto& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 1000; ++i) {
                CSAutoLock outer(&section);
                CSAutoLock inner(&section);  // a nested take on one thread must not block
                // A plain int, guarded by the section alone: a lost update would leave less than 4
                // x 1000.
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(4000, counter);
}

TEST(CSCriticalSectionTest, NeverInitialisedIsDestroyedQuietly)
{
    CSCriticalSection section;
    EXPECT_FALSE(section.IsInitialised());
}

}  // namespace
