#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "messaging/OutgoingUploads.h"

// The order of each conversation's sends around the uploads under way: the
// uploads here end when the test lets them, so every order is the test's.
namespace {

MsgInfo part(const std::string& conversation, const std::string& msgid)
{
    MsgInfo job;
    job.roomid = conversation;
    job.msgid = msgid;
    return job;
}

class OutgoingUploadsTest : public ::testing::Test {
protected:
    // An upload that ends, with an address, once the test lets its id go.
    OutgoingUploads::Upload HeldUpload()
    {
        return [this](MsgInfo& job) {
            std::unique_lock<std::mutex> lock(mutex);
            startedIds.push_back(job.msgid);
            changed.notify_all();
            changed.wait(lock, [&] { return let.count(job.msgid) != 0; });
            job.picturl = "https://files.example/" + job.msgid;
        };
    }
    void Let(const std::string& msgid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        let.insert(msgid);
        changed.notify_all();
    }
    void AwaitStarted(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return startedIds.size() == static_cast<size_t>(count); });
    }
    // Waits until the upload of that id has started.
    void AwaitStarted(const std::string& msgid)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return std::find(startedIds.begin(), startedIds.end(), msgid) != startedIds.end(); });
    }
    std::vector<std::string> StartedIds()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return startedIds;
    }
    // Waits until `count` parts were queued; the ids of all queued so far,
    // in queue order.
    std::vector<std::string> Queued(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return queued.size() >= count; });
        std::vector<std::string> ids;
        for (const MsgInfo& job : queued)
            ids.push_back(job.msgid + (job.picturl.empty() ? "" : "+"));
        return ids;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> let;
    std::vector<std::string> startedIds;  // in the order the uploads started
    std::vector<MsgInfo> queued;
    OutgoingUploads uploads{[this](const MsgInfo& job) {
        std::lock_guard<std::mutex> lock(mutex);
        queued.push_back(job);
        changed.notify_all();
    }};
};

}  // namespace

// Another conversation's parts leave at once; the held conversation's wait
// behind its upload and leave in the user's order whichever upload ends
// first; a part marked "+" went with its address.
TEST_F(OutgoingUploadsTest, OnlyTheUploadsConversationWaitsAndKeepsTheUsersOrder)
{
    uploads.QueueInTurn(part("a", "t1"));
    uploads.UploadThenQueue(part("a", "p1"), HeldUpload());
    uploads.QueueInTurn(part("a", "t2"));
    uploads.UploadThenQueue(part("a", "p2"), HeldUpload());
    uploads.QueueInTurn(part("a", "t3"));
    uploads.QueueInTurn(part("b", "other"));
    AwaitStarted(2);
    EXPECT_EQ(Queued(2), (std::vector<std::string>{"t1", "other"}));
    EXPECT_EQ(uploads.UnderWay(), 2u);

    Let("p2");
    Let("p1");
    EXPECT_EQ(Queued(6), (std::vector<std::string>{"t1", "other", "p1+", "t2", "p2+", "t3"}));
    // The conversation's line has gone with its last upload.
    uploads.QueueInTurn(part("a", "t4"));
    EXPECT_EQ(Queued(7).back(), "t4");
}

// Stopping waits for the uploads under way (the engine ends their requests
// first) and queues what they held; a picture sent afterwards is queued at
// once without an address, for its worker to store as not sent.
TEST_F(OutgoingUploadsTest, StopQueuesWhatTheUploadsHeldAndUploadsNothingMore)
{
    uploads.UploadThenQueue(part("a", "p1"), HeldUpload());
    uploads.QueueInTurn(part("a", "t1"));
    AwaitStarted(1);
    Let("p1");
    uploads.Stop();
    EXPECT_EQ(Queued(0), (std::vector<std::string>{"p1+", "t1"})) << "queued before Stop returned";
    uploads.UploadThenQueue(part("a", "p2"), HeldUpload());
    EXPECT_EQ(Queued(3).back(), "p2");
    EXPECT_EQ(uploads.UnderWay(), 0u);
}

// A burst of uploads that never end takes only its conversation's share of a
// few threads: another conversation's upload still starts and its part
// leaves, a text elsewhere leaves at once, and the burst's own uploads start
// in the user's order as places free.
TEST_F(OutgoingUploadsTest, ABurstTakesItsConversationsShareOfAFewThreads)
{
    const int burst = 40;
    for (int i = 0; i < burst; ++i)
        uploads.UploadThenQueue(part("a", "a" + std::to_string(i)), HeldUpload());
    uploads.QueueInTurn(part("a", "after"));
    uploads.UploadThenQueue(part("b", "b0"), HeldUpload());
    uploads.QueueInTurn(part("b", "b-text"));
    uploads.QueueInTurn(part("c", "c-text"));
    AwaitStarted("b0");
    EXPECT_EQ(Queued(1), (std::vector<std::string>{"c-text"}));
    Let("b0");
    EXPECT_EQ(Queued(3), (std::vector<std::string>{"c-text", "b0+", "b-text"}));

    AwaitStarted(static_cast<int>(OutgoingUploads::kConversationShare) + 1);
    EXPECT_LE(uploads.Threads(), OutgoingUploads::kUploadThreads);
    EXPECT_EQ(uploads.UnderWay(), static_cast<size_t>(burst));
    std::vector<std::string> started = StartedIds();
    started.erase(std::remove(started.begin(), started.end(), "b0"), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"a0", "a1"}));
    // One ending frees one place, for the next in the user's order.
    Let("a1");
    AwaitStarted("a2");
    EXPECT_EQ(Queued(3).size(), 3u) << "a1 waits behind a0";
    for (int i = 0; i < burst; ++i)
        Let("a" + std::to_string(i));
    const std::vector<std::string> all = Queued(static_cast<size_t>(burst) + 4);
    EXPECT_EQ(all[3], "a0+");
    EXPECT_EQ(all.back(), "after");
    EXPECT_LE(uploads.Threads(), OutgoingUploads::kUploadThreads);
}

// What a session held is taken out whole, in the user's order, and never
// queued: the upload under way goes on and its result is dropped, the next
// session's parts of the same conversation leave at once.
TEST_F(OutgoingUploadsTest, TakenPartsAreNeverQueued)
{
    uploads.UploadThenQueue(part("a", "p1"), HeldUpload());
    uploads.QueueInTurn(part("a", "t1"));
    uploads.UploadThenQueue(part("a", "p2"), HeldUpload());
    uploads.UploadThenQueue(part("a", "p3"), HeldUpload());
    uploads.QueueInTurn(part("a", "t2"));
    AwaitStarted(2);
    std::vector<std::string> held;
    for (const MsgInfo& job : uploads.TakeHeld())
        held.push_back(job.msgid + (job.picturl.empty() ? "" : "+"));
    EXPECT_EQ(held, (std::vector<std::string>{"p1", "t1", "p2", "p3", "t2"}));
    uploads.QueueInTurn(part("a", "next"));
    EXPECT_EQ(Queued(1), (std::vector<std::string>{"next"}));
    Let("p1");
    Let("p2");
    Let("p3");
    uploads.Stop();
    EXPECT_EQ(Queued(1), (std::vector<std::string>{"next"}));
    EXPECT_EQ(StartedIds().size(), 2u) << "p3 never started";
}
