/*
 * Registers small recording handlers in a JobHandlers table and runs jobs through it, so one list
 * of strings shows which handler each job reached and in what order. Send jobs and single received
 * jobs are addressed by worker, while a batch of received texts finds its worker from the message
 * kind its entries carry. What a receive handler returns comes back to the caller, and a receive
 * worker without a handler answers true.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/JobHandlers.h"

// The table hands a job to the worker registered for its kind and to no
// other; a kind nobody took is dropped without failing the queue.
TEST(JobHandlers, EachKindReachesItsOwnWorker)
{
    JobHandlers jobs;
    std::vector<std::string> ran;
    jobs.OnSend(SendWorker::DealSendSingleText, [&](MsgInfo& job) { ran.push_back("text:" + job.msgid); });
    jobs.OnSend(SendWorker::DealSendRoomText, [&](MsgInfo& job) { ran.push_back("room:" + job.msgid); });
    jobs.OnRecv(RecvWorker::DealSingleChatMsg, [&](MsgInfo& msg) {
        ran.push_back("in:" + msg.msgid);
        return msg.msgid != "unstored";
    });
    // Batch handlers are held apart from the single-message handler of the same worker: three
    // texts add one "texts:3" entry and no "in:" entries.
    jobs.OnRecvTexts(RecvWorker::DealSingleChatMsg, [&](std::vector<MsgInfo>& msgs) {
        ran.push_back("texts:" + std::to_string(msgs.size()));
        return false;
    });
    jobs.OnRecvTexts(RecvWorker::DealRoomChatMsg, [&](std::vector<MsgInfo>& msgs) {
        ran.push_back("room texts:" + std::to_string(msgs.size()));
        return true;
    });

    MsgInfo job;
    job.msgid = "a";
    jobs.RunSendJob(SendWorker::DealSendRoomText, job);
    jobs.RunSendJob(SendWorker::DealSendSingleText, job);
    EXPECT_TRUE(jobs.RunRecvJob(RecvWorker::DealSingleChatMsg, job));
    job.msgid = "unstored";
    EXPECT_FALSE(jobs.RunRecvJob(RecvWorker::DealSingleChatMsg, job));
    std::vector<MsgInfo> texts(3);
    for (MsgInfo& text : texts)
        text.msgtype = MSG_SINGLE_TEXT;
    EXPECT_FALSE(jobs.RunRecvTexts(texts));
    std::vector<MsgInfo> roomTexts(2);
    for (MsgInfo& text : roomTexts)
        text.msgtype = MSG_ROOM_TEXT;
    EXPECT_TRUE(jobs.RunRecvTexts(roomTexts));
    // Entries follow the order of the calls, not of registration: the room handler was registered
    // second but runs first.
    EXPECT_EQ(ran, (std::vector<std::string>{"room:a", "text:a", "in:a", "in:unstored", "texts:3", "room texts:2"}));

    // Unregistered kinds: nothing runs, and a receive job counts as done.
    ran.clear();
    jobs.RunSendJob(SendWorker::DealViewBigPict, job);
    EXPECT_TRUE(jobs.RunRecvJob(RecvWorker::DealVcard, job));
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(jobs.Handles(SendWorker::DealSendSingleText));
    EXPECT_FALSE(jobs.Handles(SendWorker::DealViewBigPict));
    EXPECT_FALSE(jobs.Handles(RecvWorker::DealVcard));
}

TEST(JobHandlers, AnEmptyTableDropsEveryJob)
{
    JobHandlers jobs;
    MsgInfo job;
    jobs.RunSendJob(SendWorker::DealViewBigPict, job);
    EXPECT_TRUE(jobs.RunRecvJob(RecvWorker::DealLeaveRoom, job));
    std::vector<MsgInfo> texts(2);
    texts[0].msgtype = texts[1].msgtype = MSG_SINGLE_TEXT;
    // True means done with, not stored: no handler ran for either text.
    EXPECT_TRUE(jobs.RunRecvTexts(texts));
    EXPECT_FALSE(jobs.HandlesRecvTexts(RecvWorker::DealSingleChatMsg));
}
