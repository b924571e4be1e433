/*
 * Checks who owns the one object a Singleton keeps, by counting constructions and destructions of
 * a small test type. The instance and both counters are static and outlast a single test, so the
 * fixture clears them around each one.
 */
#include "ui/shell/logic/Singleton.h"

#include <gtest/gtest.h>

namespace {

struct Counted {
    static int made;
    static int gone;
    Counted() { ++made; }
    ~Counted() { ++gone; }
};
int Counted::made = 0;
int Counted::gone = 0;

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Destroying comes before zeroing because an instance left behind would raise the gone
        // counter from its destructor.
        Singleton<Counted>::destroyInstance();
        Counted::made = Counted::gone = 0;
    }
    void TearDown() override { Singleton<Counted>::destroyInstance(); }
};

TEST_F(SingletonTest, WithoutCreationNothingIsMade)
{
    EXPECT_EQ(Singleton<Counted>::getInstance(false), nullptr);
    EXPECT_EQ(Counted::made, 0);
}

TEST_F(SingletonTest, CreatingCallsShareOneObject)
{
    Counted* first = Singleton<Counted>::getInstance(true);
    EXPECT_EQ(Singleton<Counted>::getInstance(true), first);
    EXPECT_EQ(Singleton<Counted>::getInstance(false), first);
    EXPECT_EQ(Counted::made, 1);
}

TEST_F(SingletonTest, ReleaseForgetsWithoutDeletingAndDestroyThenDeletesNothing)
{
    // After releaseInstance() the caller owns the object, and the singleton holds nothing that
    // destroyInstance() could delete. The test therefore deletes it itself.
    Counted* held = Singleton<Counted>::getInstance(true);
    EXPECT_EQ(Singleton<Counted>::releaseInstance(), held);
    EXPECT_EQ(Counted::gone, 0);
    Singleton<Counted>::destroyInstance();
    EXPECT_EQ(Counted::gone, 0);
    EXPECT_EQ(Singleton<Counted>::getInstance(false), nullptr);
    delete held;
}

TEST_F(SingletonTest, DestroyDeletesOnceAndTheNextCreationIsANewObject)
{
    Singleton<Counted>::getInstance(true);
    Singleton<Counted>::destroyInstance();
    EXPECT_EQ(Counted::gone, 1);
    Singleton<Counted>::getInstance(true);
    EXPECT_EQ(Counted::made, 2);
}

}  // namespace
