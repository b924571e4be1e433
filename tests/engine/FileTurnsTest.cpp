#include "engine/FileTurns.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using Circle = FileTurns::Circle;
using File = FileTurns::File;

constexpr unsigned long long kMb = 1024ull * 1024;
constexpr unsigned long long kCap = 32 * kMb;

File fileOf(const std::string& sender, int n, Circle circle, const std::string& host = "files:443",
            unsigned long long announced = 1024)
{
    File file;
    file.path = sender + "/" + std::to_string(n);
    file.sender = sender;
    file.host = host;
    file.circle = circle;
    file.announced = announced;
    file.most = kCap;
    return file;
}

bool queue(FileTurns& turns, const File& file)
{
    if (!turns.Admit(file))
        return false;
    turns.Enqueue(file);
    return true;
}

// Every file a thread may take now; those refused past their bounds are counted apart.
std::vector<File> takeAll(FileTurns& turns, int* refused = nullptr)
{
    std::vector<File> taken;
    FileTurns::Taken next;
    while (turns.Take(next)) {
        if (next.withinBounds)
            taken.push_back(next.file);
        else if (refused)
            ++*refused;
    }
    return taken;
}

}  // namespace

// Twenty pictures of 31 MB from one sender, whatever their messages
// announce: his files write at most the bound and one file more, and no
// less than the bound less one file.
TEST(FileTurns, ASendersBurstWritesAtMostTheBoundAndOneFileMore)
{
    const struct {
        const char* name;
        unsigned long long announced;
    } cases[] = {
        {"their length", 31 * kMb},
        {"a preview's length", 10 * 1024},
        {"nothing (counted at the cap)", kCap},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        FileTurns turns;
        turns.NewSession();
        int notFetched = 0;
        for (int i = 0; i < 20; ++i) {
            File file = fileOf("5001", i, Circle::kColleague, "files:443", one.announced);
            file.session = turns.Session();
            notFetched += queue(turns, file) ? 0 : 1;
        }
        unsigned long long written = 0;
        std::deque<File> running;
        for (;;) {
            for (const File& file : takeAll(turns, &notFetched))
                running.push_back(file);
            if (running.empty())
                break;
            turns.Done(running.front(), 31 * kMb);
            written += 31 * kMb;
            running.pop_front();
        }
        EXPECT_LE(written, FileTurns::kMaxSenderBytes + 31 * kMb);
        EXPECT_GE(written + 31 * kMb, FileTurns::kMaxSenderBytes);
        EXPECT_EQ(written / (31 * kMb) + notFetched, 20u) << "every file fetched or not fetched";
    }
}

// Colleagues' and strangers' fetches that never end, on one file server and
// on several: a friend's file still finds a thread and a place on its
// server, and a second friend's once the first gives back its place.
TEST(FileTurns, StalledFetchesOfFartherCirclesLeaveAPlaceForTheClosest)
{
    const struct {
        const char* name;
        std::vector<std::string> hosts;
    } cases[] = {{"one file server", {"files:443"}}, {"three file servers", {"a:443", "b:443", "c:443"}}};
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        FileTurns turns;
        for (int sender = 0; sender < 6; ++sender)
            for (int i = 0; i < 50; ++i)
                ASSERT_TRUE(queue(
                    turns, fileOf(std::to_string(6000 + sender), i, sender < 2 ? Circle::kColleague : Circle::kStranger,
                                  one.hosts[size_t(i) % one.hosts.size()])));
        const std::vector<File> stalled = takeAll(turns);
        ASSERT_FALSE(stalled.empty());
        EXPECT_LE(stalled.size(), size_t(FileTurns::kWorkers - 1));

        const File friendFile = fileOf("5005", 0, Circle::kClose, one.hosts[0]);
        ASSERT_TRUE(queue(turns, friendFile));
        std::vector<File> taken = takeAll(turns);
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].path, friendFile.path);
        for (const File& farther : stalled)
            EXPECT_FALSE(turns.HeldBackBehind(farther)) << "nothing closer waits";

        // The first friend's fetch stalls too: another friend's file waits
        // for its place, which it gives back.
        const File second = fileOf("5006", 0, Circle::kClose, one.hosts[0]);
        ASSERT_TRUE(queue(turns, second));
        ASSERT_TRUE(takeAll(turns).empty());
        ASSERT_TRUE(turns.HeldBackBehind(taken[0]));
        turns.GiveBack(taken[0]);
        taken = takeAll(turns);
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken[0].path, second.path);
    }
}

// A sender whose fetch stalls while only his own files wait keeps his
// place: giving it back would only hand it to him again.
TEST(FileTurns, AStalledFetchKeepsItsPlaceWhenOnlyItsOwnTurnWaits)
{
    FileTurns turns;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(queue(turns, fileOf("7001", i, Circle::kStranger)));
    const std::vector<File> running = takeAll(turns);
    ASSERT_EQ(running.size(), size_t(FileTurns::kMostForStrangers));
    for (const File& file : running)
        EXPECT_FALSE(turns.HeldBackBehind(file));

    // Another stranger waits, a farther circle does not count.
    ASSERT_TRUE(queue(turns, fileOf("7002", 0, Circle::kStranger)));
    EXPECT_TRUE(turns.HeldBackBehind(running[0]));
}

// Past their bounds, a sender's files and strangers' are refused as they
// are queued; what the user opens is not, and goes before everybody's.
TEST(FileTurns, WaitingBoundsRefuseAndWhatTheUserOpensGoesFirst)
{
    FileTurns turns;
    for (size_t i = 0; i < FileTurns::kMaxWaitingPerSender; ++i)
        ASSERT_TRUE(queue(turns, fileOf("8001", int(i), Circle::kClose, "files:443", 1024)));
    EXPECT_FALSE(queue(turns, fileOf("8001", 9999, Circle::kClose, "files:443", 1024))) << "his waiting bound";
    for (size_t i = 0; i < FileTurns::kMaxStrangersWaiting; ++i)
        ASSERT_TRUE(queue(turns, fileOf(std::to_string(100000 + i), 0, Circle::kStranger, "files:443", 1024)));
    EXPECT_FALSE(queue(turns, fileOf("9999", 0, Circle::kStranger, "files:443", 1024))) << "strangers' bound";
    EXPECT_TRUE(queue(turns, fileOf("9999", 0, Circle::kColleague, "files:443", 1024))) << "a colleague's";

    File opened = fileOf("9999", 1, Circle::kClose, "files:443", 1024);
    opened.opened = true;
    EXPECT_TRUE(queue(turns, opened)) << "opened: past every bound";
    File waitingOne = fileOf(std::to_string(100000 + 500), 0, Circle::kStranger, "files:443", 1024);
    ASSERT_TRUE(turns.Open(waitingOne));
    const std::vector<File> first = takeAll(turns);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0].path, opened.path);
    EXPECT_EQ(first[1].path, waitingOne.path);
}

// A file queued while another of its sender's runs counts that one at what
// its message announces: only a thread taking it counts a running fetch at
// its cap.
TEST(FileTurns, AFileQueuedBesideARunningOneCountsWhatThatOneAnnounces)
{
    FileTurns turns;
    turns.SetMaxSenderBytes(15 * kMb);
    ASSERT_TRUE(queue(turns, fileOf("5001", 0, Circle::kStranger)));
    ASSERT_EQ(takeAll(turns).size(), 1u);
    EXPECT_TRUE(queue(turns, fileOf("5001", 1, Circle::kStranger)));
    int refused = 0;
    EXPECT_TRUE(takeAll(turns, &refused).empty()) << "it waits while the first may write its cap";
    EXPECT_EQ(refused, 0);
}

// A sender's turn waits on the server of his next file, which changes as
// his first file leaves: opened by the user, or taken and ended. Server
// "a" is full (two friends' fetches and a colleague's stall there), "b" has
// room for one.
TEST(FileTurns, ATurnWaitsOnTheServerOfItsNextFile)
{
    auto fullServerA = [](FileTurns& turns) {
        for (const File& file : {fileOf("5101", 0, Circle::kClose, "a"), fileOf("5102", 0, Circle::kClose, "a"),
                                 fileOf("6101", 0, Circle::kColleague, "a")})
            ASSERT_TRUE(queue(turns, file));
        ASSERT_EQ(takeAll(turns).size(), 3u);
    };
    auto pathsOf = [](const std::vector<File>& files) {
        std::vector<std::string> paths;
        for (const File& file : files)
            paths.push_back(file.path);
        return paths;
    };
    {
        SCOPED_TRACE("its first file opened");
        FileTurns turns;
        fullServerA(turns);
        File first = fileOf("5001", 0, Circle::kClose, "a");
        ASSERT_TRUE(queue(turns, first));
        ASSERT_TRUE(queue(turns, fileOf("5001", 1, Circle::kClose, "b")));
        EXPECT_TRUE(takeAll(turns).empty()) << "behind his first file, on a";
        ASSERT_TRUE(turns.Open(first));
        EXPECT_EQ(pathsOf(takeAll(turns)), std::vector<std::string>{"5001/1"}) << "the opened one waits for a";
    }
    {
        SCOPED_TRACE("its first file taken and ended");
        FileTurns turns;
        fullServerA(turns);
        for (const File& file : {fileOf("5001", 0, Circle::kClose, "b"), fileOf("5001", 1, Circle::kClose, "a"),
                                 fileOf("5001", 2, Circle::kClose, "b")})
            ASSERT_TRUE(queue(turns, file));
        const std::vector<File> taken = takeAll(turns);
        ASSERT_EQ(pathsOf(taken), std::vector<std::string>{"5001/0"});
        ASSERT_TRUE(queue(turns, fileOf("5002", 0, Circle::kClose, "b"))) << "behind his turn";
        turns.Done(taken[0], 1024);
        EXPECT_EQ(pathsOf(takeAll(turns)), std::vector<std::string>{"5002/0"}) << "his next one waits for a";
    }
}
