/*
 * Checks that a LockFile excludes other holders, both within one process and across processes, and
 * that the lock goes away with its holder. A file must be opened before it can be locked.
 */
#include "platform/LockFile.h"

#include "support/ForkedChild.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using lumo::testing::ForkedChild;
using lumo::testing::TempDir;

TEST(LockFileTest, TwoDescriptorsExcludeEachOther)
{
    TempDir dir;
    LockFile first(dir.file("a.lock"));
    LockFile second(dir.file("a.lock"));
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    EXPECT_EQ(LockFile::Result::Locked, first.lock(0));
    // Both objects live in one process, so the lock has to belong to the descriptor. A lock owned
    // by the process, like a classic fcntl record lock, would let the second one in.
    EXPECT_EQ(LockFile::Result::TimedOut, second.lock(0));
    EXPECT_EQ(LockFile::Result::TimedOut, second.lock(30));
    first.unlock();
    EXPECT_EQ(LockFile::Result::Locked, second.lock(-1));
    first.close();  // closing a descriptor that does not hold it changes nothing
    EXPECT_TRUE(second.isLocked());
}

TEST(LockFileTest, BadPathFailsClearly)
{
    LockFile none("/nonexistent-folder/x/y.lock");
    EXPECT_FALSE(none.open());
    EXPECT_EQ(LockFile::Result::Failed, none.lock(-1));
    LockFile empty("");
    EXPECT_FALSE(empty.open());
}

TEST(LockFileTest, KilledHolderReleases)
{
    TempDir dir;
    const std::string path = dir.file("held.lock");
    ForkedChild holder([&](const ForkedChild::Report& report) {
        LockFile held(path);
        report(held.open() && held.lock(-1) == LockFile::Result::Locked ? 'H' : 'F');
        ForkedChild::holdUntilKilled();
    });
    // Waiting for the report ensures that the child holds the lock before the parent tries for it.
    ASSERT_EQ('H', holder.report());
    LockFile mine(path);
    ASSERT_TRUE(mine.open());
    EXPECT_EQ(LockFile::Result::TimedOut, mine.lock(50));
    holder.kill();
    // The wait allows for the moment between the kill and the system's release of the lock.
    EXPECT_EQ(LockFile::Result::Locked, mine.lock(5000));
}

}  // namespace
