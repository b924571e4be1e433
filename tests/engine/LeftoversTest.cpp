#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "engine/Leftovers.h"
#include "support/HeldAnswer.h"

// What a sign-out hands over is freed on the freeing thread, never on the
// thread that hands it over, and nothing of it outlives the holder.
namespace {

// Tells on which thread it was freed; a held one keeps its freeing thread
// until the test lets it go.
struct Tracked {
    explicit Tracked(std::atomic<int>& freed, lumo::testing::HeldAnswer* held = nullptr) : freed(&freed), held(held) {}
    Tracked(Tracked&& other) noexcept
        : freed(std::exchange(other.freed, nullptr)), held(std::exchange(other.held, nullptr)), thread(other.thread)
    {}
    Tracked(const Tracked&) = delete;
    ~Tracked()
    {
        if (!freed)
            return;  // moved from
        if (thread)
            *thread = std::this_thread::get_id();
        if (held)
            held->hold();
        ++*freed;
    }
    std::atomic<int>* freed;
    lumo::testing::HeldAnswer* held;
    std::thread::id* thread = nullptr;
};

}  // namespace

TEST(Leftovers, AHeldUpFreeingNeverHoldsTheThreadThatHandsOver)
{
    Leftovers leftovers;
    std::atomic<int> freed{0};
    lumo::testing::HeldAnswer held;
    std::thread::id freedOn;
    Tracked first(freed, &held);
    first.thread = &freedOn;
    leftovers.Free(std::move(first));
    ASSERT_TRUE(held.waitArrived());
    // The freeing thread is held in the first one's freeing: the second
    // hand-over returns all the same, and waits its turn.
    leftovers.Free(std::make_unique<Tracked>(freed));
    EXPECT_EQ(freed, 0);
    held.release();
    leftovers.Drain();
    EXPECT_EQ(freed, 2);
    EXPECT_NE(freedOn, std::this_thread::get_id());
    EXPECT_NE(freedOn, std::thread::id());
}

TEST(Leftovers, TheEndFreesWhatIsStillWaiting)
{
    std::atomic<int> freed{0};
    lumo::testing::HeldAnswer held;
    auto leftovers = std::make_unique<Leftovers>();
    leftovers->Free(Tracked(freed, &held));
    ASSERT_TRUE(held.waitArrived());
    for (int i = 0; i < 3; ++i)
        leftovers->Free(Tracked(freed));
    std::thread end([&] { leftovers.reset(); });
    held.release();
    end.join();
    EXPECT_EQ(freed, 4);
}

// The memory goes back to the system once what was freed has stayed free
// for the quiet time, never at once: the next sign-in, within it, reuses
// what malloc kept. The end gives nothing back.
TEST(Leftovers, FreedMemoryGoesBackOnceItHasStayedFree)
{
    std::atomic<int> givenBack{0};
    std::atomic<int> freed{0};
    {
        Leftovers leftovers(std::chrono::hours(1), [&] { ++givenBack; });
        leftovers.Free(Tracked(freed));
        leftovers.Drain();
        leftovers.Reusing();
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(givenBack, 0);
    }
    EXPECT_EQ(givenBack, 0);
    Leftovers leftovers(std::chrono::milliseconds(0), [&] { ++givenBack; });
    for (int round = 1; round <= 2; ++round) {
        leftovers.Free(Tracked(freed));
        leftovers.AwaitGivenBack();
        EXPECT_EQ(givenBack, round);
    }
    EXPECT_EQ(freed, 3);
}
