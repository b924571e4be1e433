#include <gtest/gtest.h>

#include "engine/CSLMWork.h"
#include "messaging/DispatchTables.h"
#include "records/MsgType.h"

// A built engine has a worker for every job kind the queues dispatch, each
// registered by the topic that owns it. Friend requests and subscriptions
// run from the friends topic's own queue and have no kind here.
TEST(JobRegistration, EveryQueuedKindHasItsWorker)
{
    CSLMWork engine;
    JobHandlers& jobs = engine.Jobs();

    for (int k = static_cast<int>(SendWorker::None) + 1; k < kSendWorkers; ++k) {
        const auto kind = static_cast<SendWorker>(k);
        EXPECT_TRUE(jobs.Handles(kind)) << SendWorkerName(kind);
    }

    for (int k = static_cast<int>(RecvWorker::None) + 1; k < kRecvWorkers; ++k) {
        const auto kind = static_cast<RecvWorker>(k);
        EXPECT_TRUE(jobs.Handles(kind)) << RecvWorkerName(kind);
    }
    EXPECT_TRUE(jobs.HandlesRecvTexts(RecvWorker::DealSingleChatMsg));
    EXPECT_TRUE(jobs.HandlesRecvTexts(RecvWorker::DealRoomChatMsg));
}

// Every kind of records/MsgType.h: a job the queues hand on reaches a worker
// a topic registered, never the "no worker" drop.
TEST(JobRegistration, EveryKindsJobReachesARegisteredWorker)
{
    CSLMWork engine;
    JobHandlers& jobs = engine.Jobs();
    for (int kind = MSG_ROOM_ENTER_NOTICE; kind < MSG_TYPE_END; ++kind) {
        const SendWorker send = SendWorkerFor(kind);
        EXPECT_TRUE(send == SendWorker::None || jobs.Handles(send)) << "send job " << kind;
        const RecvWorker recv = RecvWorkerFor(kind);
        EXPECT_TRUE(recv == RecvWorker::None || jobs.Handles(recv)) << "receive job " << kind;
    }
}
