#include <gtest/gtest.h>

#include <set>

#include "engine/CSLMWork.h"

// A built engine has a worker for every job kind the queues dispatch, each
// registered by the topic that owns it. Friend requests and subscriptions
// run from the friends topic's own queue and have none here.
TEST(JobRegistration, EveryQueuedKindHasItsWorker)
{
    CSLMWork engine;
    JobHandlers& jobs = engine.Jobs();

    const std::set<SendWorker> friendSends = {SendWorker::DealAddFriend, SendWorker::DealAgreeFriend,
                                              SendWorker::DealRejectFriend, SendWorker::DealDelFriend};
    for (int k = static_cast<int>(SendWorker::None) + 1; k <= static_cast<int>(SendWorker::DealViewBigPict); ++k) {
        const auto kind = static_cast<SendWorker>(k);
        EXPECT_EQ(jobs.Handles(kind), friendSends.count(kind) == 0) << SendWorkerName(kind);
    }

    const std::set<RecvWorker> friendRecvs = {RecvWorker::DealSubscribe, RecvWorker::DealSubscribed,
                                              RecvWorker::DealUnsubscribe, RecvWorker::DealUnsubscribed};
    for (int k = static_cast<int>(RecvWorker::None) + 1; k <= static_cast<int>(RecvWorker::DealLeaveRoom); ++k) {
        const auto kind = static_cast<RecvWorker>(k);
        EXPECT_EQ(jobs.Handles(kind), friendRecvs.count(kind) == 0) << RecvWorkerName(kind);
    }
    EXPECT_TRUE(jobs.HandlesRecvTexts(RecvWorker::DealSingleChatMsg));
    EXPECT_TRUE(jobs.HandlesRecvTexts(RecvWorker::DealRoomChatMsg));
}
