#include <gtest/gtest.h>

#include "engine/CSLMWork.h"

// A built engine has a worker for every job kind the queues dispatch, each
// registered by the topic that owns it. Friend requests and subscriptions
// run from the friends topic's own queue and have no kind here.
TEST(JobRegistration, EveryQueuedKindHasItsWorker)
{
    CSLMWork engine;
    JobHandlers& jobs = engine.Jobs();

    for (int k = static_cast<int>(SendWorker::None) + 1; k <= static_cast<int>(SendWorker::DealViewBigPict); ++k) {
        const auto kind = static_cast<SendWorker>(k);
        EXPECT_TRUE(jobs.Handles(kind)) << SendWorkerName(kind);
    }

    for (int k = static_cast<int>(RecvWorker::None) + 1; k <= static_cast<int>(RecvWorker::DealLeaveRoom); ++k) {
        const auto kind = static_cast<RecvWorker>(k);
        EXPECT_TRUE(jobs.Handles(kind)) << RecvWorkerName(kind);
    }
    EXPECT_TRUE(jobs.HandlesRecvTexts(RecvWorker::DealSingleChatMsg));
    EXPECT_TRUE(jobs.HandlesRecvTexts(RecvWorker::DealRoomChatMsg));
}
