#include <gtest/gtest.h>

#include <set>
#include <string>

#include "messaging/DispatchTables.h"
#include "records/MsgType.h"

// Every job number against the worker it must reach: the whole range of both
// tables and a step past each end.
namespace {

struct SendRow {
    int msgtype;
    SendWorker worker;
};
struct RecvRow {
    int msgtype;
    RecvWorker worker;
};

using S = SendWorker;
using R = RecvWorker;

const SendRow kSendRows[] = {
    {-3, S::None},
    {-2, S::None},
    {-1, S::DealExitRoom},
    {0, S::DealSendSingleText},
    {1, S::DealSendRoomText},
    {2, S::DealSendSinglePictData},
    {3, S::None},
    {4, S::DealModifyRoomSubject},
    {5, S::DealSendRoomPictData},
    {6, S::None},
    {7, S::DealSendSingleCard},
    {8, S::DealSendSingleCard},
    {9, S::DealSendRoomCard},
    {10, S::DealSendRoomCard},
    {11, S::DealSendSingleEmotion},
    {12, S::DealSendRoomEmotion},
    {13, S::DealSendBulletinText},
    {14, S::DealSendBulletinEmotion},
    {15, S::DealSendBulletinPict},
    {16, S::None},
    {17, S::None},
    {18, S::None},
    {19, S::None},
    {20, S::None},
    {21, S::None},
    {22, S::None},
    {23, S::None},
    {24, S::None},
    {25, S::None},
    {26, S::None},
    {27, S::None},
    {28, S::None},
    {29, S::None},
    {30, S::None},
    {31, S::None},
    {32, S::None},
    {33, S::DealSendSingleFile},
    {34, S::None},
    {35, S::DealSendRoomFile},
    {36, S::None},
    {37, S::DealRoomCachedMsgs},
    {38, S::DealInviteToRoom},
    {39, S::DealInviteGroupToRoom},
    {40, S::DealRemoveRoomMember},
    {41, S::DealClearBulletinUnread},
    {42, S::DealMarkSessionRead},
    {43, S::None},
    {44, S::DealSendFile},
    {45, S::DealViewBigPict},
    {46, S::None},
    {1000, S::None},
};

const RecvRow kRecvRows[] = {
    {-2, R::None},
    {-1, R::None},
    {0, R::DealSingleChatMsg},
    {1, R::DealRoomChatMsg},
    {2, R::DealSingleChatMsg},
    {3, R::DealSingleChatMsg},
    {4, R::None},
    {5, R::DealRoomChatMsg},
    {6, R::DealRoomChatMsg},
    {7, R::DealSingleChatMsg},
    {8, R::DealSingleChatMsg},
    {9, R::DealRoomChatMsg},
    {10, R::DealRoomChatMsg},
    {11, R::DealSingleChatMsg},
    {12, R::DealRoomChatMsg},
    {13, R::DealBulletinMsg},
    {14, R::DealBulletinMsg},
    {15, R::DealBulletinMsg},
    {16, R::DealBulletinMsg},
    {17, R::DealBulletinMsg},
    {18, R::DealBulletinMsg},
    {19, R::None},
    {20, R::None},
    {21, R::None},
    {22, R::None},
    {23, R::None},
    {24, R::None},
    {25, R::None},
    {26, R::None},
    {27, R::DealSingleChatBack},
    {28, R::DealRoomChatBack},
    {29, R::DealVcard},
    {30, R::DealOrgChanged},
    {31, R::DealOrgInvited},
    {32, R::DealLeaveRoom},
    {33, R::None},
    {34, R::DealSingleChatMsg},
    {35, R::None},
    {36, R::DealRoomChatMsg},
    {37, R::None},
    {38, R::None},
    {39, R::None},
    {40, R::None},
    {41, R::None},
    {42, R::None},
    {43, R::DealBulletinMsg},
    {44, R::None},
    {45, R::None},
};

}  // namespace

TEST(DispatchTables, SendJobsReachTheirWorkers)
{
    for (const SendRow& row : kSendRows)
        EXPECT_EQ(SendWorkerName(SendWorkerFor(row.msgtype)), std::string(SendWorkerName(row.worker)))
            << "send job " << row.msgtype;
}

TEST(DispatchTables, ReceiveJobsReachTheirWorkers)
{
    for (const RecvRow& row : kRecvRows)
        EXPECT_EQ(RecvWorkerName(RecvWorkerFor(row.msgtype)), std::string(RecvWorkerName(row.worker)))
            << "receive job " << row.msgtype;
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
