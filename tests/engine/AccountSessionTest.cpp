#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AccountSession.h"
#include "support/HeldAnswer.h"

// The end of a session: it waits for the step under way and no other, and
// whoever waits for the account's files is answered after every write the
// ends queued.
namespace {

// A session whose work asks for its next step as soon as one is over: the
// end returns after the step under way, and no step starts after it.
TEST(AccountSession, AnEndWaitsOnlyForTheStepUnderWay)
{
    AccountSession session;
    const AccountSession::Ticket ticket = session.Begin();
    std::atomic<long> steps{0};
    std::atomic<bool> ended{false};
    std::atomic<long> stepsAfterEnd{0};
    lumo::testing::HeldAnswer started;
    std::thread work([&] {
        while (session.Run(ticket, [&] {
            if (ended)
                ++stepsAfterEnd;
            if (++steps == 1)
                started.hold();
        })) {
        }
    });
    ASSERT_TRUE(started.waitArrived());
    started.release();
    session.End();
    ended = true;
    work.join();
    EXPECT_EQ(stepsAfterEnd.load(), 0);
    EXPECT_FALSE(ticket.Live());
}

// Ends queued behind a last step (a commit still finishing): their writes run
// after it, in order, and a wait for the files asked while one of them runs
// is answered only after the last.
TEST(AccountSession, TheFilesAreFreeOnlyAfterEveryQueuedWrite)
{
    AccountSession session;
    const AccountSession::Ticket ticket = session.Begin();
    lumo::testing::HeldAnswer commit;
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(orderMutex);
        order.push_back(what);
    };
    std::thread last([&] { session.RunLast(ticket, [&] { commit.hold(); }); });
    ASSERT_TRUE(commit.waitArrived());
    session.End([&] {
        // The panel asks while the flag is being cleared.
        session.WhenFilesFree([&] { note("read"); });
        note("flag");
    });
    session.Begin();
    session.End([&] { note("password"); });
    commit.release();
    last.join();
    session.AwaitFilesFree();
    EXPECT_EQ(order, (std::vector<std::string>{"flag", "password", "read"}));
}

}  // namespace
