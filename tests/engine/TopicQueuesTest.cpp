/*
 * Checks that work meant for other engine threads waits on a queue while only a code is posted,
 * with a recording poster in place of the threads. Nothing drains the queues in the background:
 * each test hands work to the engine class, looks at the recorded thread and code, then calls the
 * pop or process method itself, as the woken thread would. This keeps the order fixed and lets an
 * empty queue be tried as well as a filled one.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/EventBroadcaster.h"
#include "engine/OrgSync.h"
#include "engine/ReadState.h"
#include "engine/ReceivePath.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSServerClock.h"

namespace {

// The thread edge: records each posted code, and can refuse like an ended
// thread.
class RecordingPoster : public ThreadPoster {
public:
    bool PostToThread(EngineThread thread, unsigned code) override
    {
        // Recorded before the answer is given, so a refused post can still be looked at.
        posts.emplace_back(thread, code);
        return accept;
    }

    bool accept = true;
    std::vector<std::pair<EngineThread, unsigned>> posts;
};

}  // namespace

TEST(TopicQueues, SyncOrgJobsWaitOnTheQueueInOrder)
{
    // The objects are declared from the bottom up, as later ones are built from earlier ones.
    // Locals are destroyed in reverse order, so orgSync goes before the things it was given.
    RecordingPoster poster;
    EventBroadcaster broadcaster;
    CSCmsClient cmsClient;
    AccountData account{EngineStores::Process()};
    AccountFolders folders{[] { return std::string(); }};
    CSSessionList sessions;
    CSServerClock clock;
    ContactCaches caches(account, folders, sessions, clock, cmsClient, EngineStores::Process());
    PictureDownloads downloads(folders);
    Avatars avatars(broadcaster, caches, account, downloads, cmsClient, EngineStores::Process());
    CSTaskPool taskPool;
    OrgSync orgSync(poster, broadcaster, cmsClient, account, caches, sessions, avatars, taskPool,
                    EngineStores::Process());

    CmsGroupVersions first;
    first.mobile = "13800000001";
    CmsGroupVersions second;
    second.mobile = "13800000002";
    // Only the second job has versions, so the pop also shows that the list travels with its own
    // job.
    second.versions.resize(3);
    EXPECT_TRUE(orgSync.PostSyncOrg(first));
    EXPECT_TRUE(orgSync.PostSyncOrg(second));
    ASSERT_EQ(poster.posts.size(), 2u);
    EXPECT_EQ(poster.posts[0].first, ThreadPoster::SyncOrgThread);
    EXPECT_EQ(poster.posts[0].second, static_cast<unsigned>(WM_SYNC_ORG));

    CmsGroupVersions out;
    ASSERT_TRUE(orgSync.PopSyncOrg(out));
    EXPECT_EQ(out.mobile, "13800000001");
    ASSERT_TRUE(orgSync.PopSyncOrg(out));
    EXPECT_EQ(out.mobile, "13800000002");
    EXPECT_EQ(out.versions.size(), 3u);
    EXPECT_FALSE(orgSync.PopSyncOrg(out)) << "a code without a job finds nothing";
    // The failed pop must leave the output as the second pop filled it.
    EXPECT_EQ(out.mobile, "13800000002");
}

TEST(TopicQueues, BatchKeysReachTheBatInsertThread)
{
    RecordingPoster poster;
    EventBroadcaster broadcaster;
    ReceivePath receive(poster, broadcaster);

    poster.accept = false;
    EXPECT_FALSE(receive.PostBatInsert("batch-1")) << "an ended thread refuses the code";
    ASSERT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(poster.posts[0].first, ThreadPoster::BatInsertThread);
    EXPECT_EQ(poster.posts[0].second, static_cast<unsigned>(WM_BAT_INSERT));

    std::string key;
    // The key was queued although the post was refused: the false result speaks of the code, not
    // of the key.
    ASSERT_TRUE(receive.PopBatInsert(key));
    EXPECT_EQ(key, "batch-1");
    EXPECT_FALSE(receive.PopBatInsert(key));
}

TEST(TopicQueues, EmptyPeerReadQueueLeavesTheOutputAlone)
{
    RecordingPoster poster;
    EventBroadcaster broadcaster;
    CSServerClock clock;
    ReadState reads(poster, broadcaster, clock, EngineStores::Process());
    MsgInfo out;
    // A marker that an empty pop must not overwrite.
    out.msgid = "kept";
    EXPECT_FALSE(reads.PopPeerRead(out));
    EXPECT_EQ(out.msgid, "kept");
    reads.ClearPeerReadQueue();
    EXPECT_FALSE(reads.PopPeerRead(out));
}

TEST(TopicQueues, PeerReceiptIsStampedAndToldOnItsThread)
{
    RecordingPoster poster;
    EventBroadcaster broadcaster;
    CSServerClock clock;
    ReadState reads(poster, broadcaster, clock, EngineStores::Process());
    struct Keep : CIMEventListener {
        void OnMsg(CMsgBase* msg) override
        {
            if (auto* read = dynamic_cast<CMsgRecvPeerRead*>(msg))
                receipts.push_back(read->msg);
            // Released for every message, also those the cast turns down. The receipt is copied
            // out first, as the message may be gone afterwards.
            msg->Release();
        }
        std::vector<MsgInfo> receipts;
    } keep;
    broadcaster.AddEventListener(&keep);

    MsgInfo receipt;
    receipt.msgid = "m-7";
    receipt.fromjid = "1002@localhost";
    reads.OnRecvPeerRead(&receipt);
    // A null receipt is ignored: the count of posts below stays at one.
    reads.OnRecvPeerRead(nullptr);
    ASSERT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(poster.posts[0].first, ThreadPoster::RecvPeerReadThread);
    EXPECT_EQ(poster.posts[0].second, static_cast<unsigned>(WM_RECV_PEER_READ));

    reads.ProcessPeerRead();
    reads.ProcessPeerRead();  // nothing waits: nothing told
    ASSERT_EQ(keep.receipts.size(), 1u);
    EXPECT_EQ(keep.receipts[0].msgid, "m-7");
    // The receipt went in without a date or time, so both were filled in on the way to the
    // listener.
    EXPECT_FALSE(keep.receipts[0].msgdate.empty()) << "stamped with the server clock";
    EXPECT_GT(keep.receipts[0].msgtime, 0.0);
    // The listener is declared after the broadcaster and so is destroyed first; it is taken out
    // before that, or the broadcaster would keep a pointer to a dead object.
    broadcaster.RemoveEventListener(&keep);
}
