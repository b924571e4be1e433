#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "messaging/DispatchTables.h"
#include "records/MsgKinds.h"
#include "records/MsgType.h"

namespace {

using S = SendWorker;
using R = RecvWorker;

bool ChatMessageWorker(RecvWorker worker)
{
    return worker == R::DealSingleChatMsg || worker == R::DealRoomChatMsg || worker == R::DealBulletinMsg;
}

}  // namespace

// A number outside the kinds is no job: its job is dropped.
TEST(DispatchTables, NumbersOutsideTheKindsReachNoWorker)
{
    const int outside[] = {
        std::numeric_limits<int>::min(), MSG_ROOM_ENTER_NOTICE - 1, MSG_TYPE_END, MSG_TYPE_END + 1, 1000,
        std::numeric_limits<int>::max()};
    for (int msgtype : outside) {
        EXPECT_EQ(SendWorkerFor(msgtype), S::None) << msgtype;
        EXPECT_EQ(RecvWorkerFor(msgtype), R::None) << msgtype;
    }
}

// What a kind holds (records/MsgKinds.h) and where its jobs go agree: a
// message is sent by a worker or received by a chat-message worker, the
// member notices are stored by the room topic and never received as jobs,
// and a chat-message worker takes messages only.
TEST(DispatchTables, KindsReachWorkersOfWhatTheyHold)
{
    for (int kind = MSG_ROOM_ENTER_NOTICE; kind < MSG_TYPE_END; ++kind) {
        const SendWorker send = SendWorkerFor(kind);
        const RecvWorker recv = RecvWorkerFor(kind);
        const std::string row =
            "kind " + std::to_string(kind) + ": " + SendWorkerName(send) + ", " + RecvWorkerName(recv);
        switch (MsgContentOf(kind)) {
        case MsgContent::Text:
        case MsgContent::Emotion:
        case MsgContent::Picture:
        case MsgContent::Voice:
        case MsgContent::Card:
        case MsgContent::File:
            EXPECT_TRUE(send != S::None || ChatMessageWorker(recv)) << row;
            EXPECT_TRUE(recv == R::None || ChatMessageWorker(recv)) << row;
            break;
        case MsgContent::Notice:
            EXPECT_EQ(recv, R::None) << row;
            break;
        case MsgContent::Job:
            EXPECT_FALSE(ChatMessageWorker(recv)) << row;
            break;
        }
    }
}

// Each worker of the lists has a name of its own in the log and takes the
// jobs of at least one kind: a worker no kind names would never run.
TEST(DispatchTables, EveryWorkerIsNamedAndTakesAKind)
{
    std::set<std::string> sendNames;
    for (int w = 0; w < kSendWorkers; ++w) {
        const auto worker = static_cast<SendWorker>(w);
        EXPECT_TRUE(sendNames.insert(SendWorkerName(worker)).second) << SendWorkerName(worker);
        bool taken = worker == S::None;
        for (int kind = MSG_ROOM_ENTER_NOTICE; kind < MSG_TYPE_END; ++kind)
            taken = taken || SendWorkerFor(kind) == worker;
        EXPECT_TRUE(taken) << SendWorkerName(worker);
    }
    std::set<std::string> recvNames;
    for (int w = 0; w < kRecvWorkers; ++w) {
        const auto worker = static_cast<RecvWorker>(w);
        EXPECT_TRUE(recvNames.insert(RecvWorkerName(worker)).second) << RecvWorkerName(worker);
        bool taken = worker == R::None;
        for (int kind = MSG_ROOM_ENTER_NOTICE; kind < MSG_TYPE_END; ++kind)
            taken = taken || RecvWorkerFor(kind) == worker;
        EXPECT_TRUE(taken) << RecvWorkerName(worker);
    }
    EXPECT_EQ(sendNames.count("?"), 0u);
    EXPECT_EQ(recvNames.count("?"), 0u);
    EXPECT_EQ(SendWorkerName(SendWorker::DealViewBigPict), std::string("DealViewBigPict"));
}
