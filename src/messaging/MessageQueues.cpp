#include "messaging/MessageQueues.h"

MessageQueues::MessageQueues(MessagingHost& hostRef, JobWorkers& workersRef) : host(hostRef), workers(workersRef)
{}

void MessageQueues::PushRecvJob(const MsgInfo& job)
{
    chatcore::StanzaHold hold = chatcore::HoldReceivedStanza();
    std::lock_guard<std::mutex> guard(recvQueueLock);
    recvQueue.push_back(RecvJob{job, std::move(hold)});
}

bool MessageQueues::PopRecvJob(MsgInfo& out, chatcore::StanzaHold* hold)
{
    std::lock_guard<std::mutex> guard(recvQueueLock);
    if (recvQueue.empty())
        return false;
    out = std::move(recvQueue.front().msg);
    if (hold)
        *hold = std::move(recvQueue.front().hold);
    recvQueue.pop_front();
    return true;
}

void MessageQueues::PushSendJob(const MsgInfo& job)
{
    std::lock_guard<std::mutex> guard(sendQueueLock);
    sendQueue.push_back(job);
}

bool MessageQueues::PopSendJob(MsgInfo& out)
{
    std::lock_guard<std::mutex> guard(sendQueueLock);
    if (sendQueue.empty())
        return false;
    out = std::move(sendQueue.front());
    sendQueue.pop_front();
    return true;
}

void MessageQueues::QueueRecvJob(const MsgInfo& job)
{
    PushRecvJob(job);
    host.PostRecvMsg();
}

void MessageQueues::QueueSendJob(const MsgInfo& job)
{
    PushSendJob(job);
    host.PostSendMsg();
}

void MessageQueues::DealRecvMsg()
{
    MsgInfo job;
    chatcore::StanzaHold hold;
    if (!PopRecvJob(job, &hold))
        return;
    const RecvWorker worker = RecvWorkerFor(job.msgtype);
    if (worker != RecvWorker::None && !workers.RunRecvJob(worker, job)) {
        // Not stored: the hold stays, and the user hears of it once until a
        // store succeeds again.
        if (!storeFailing)
            host.RaiseHistoryWriteFailed();
        storeFailing = true;
        return;
    }
    if (worker == RecvWorker::DealSingleChatMsg || worker == RecvWorker::DealRoomChatMsg ||
        worker == RecvWorker::DealBulletinMsg)
        storeFailing = false;
    hold.Done();
}

void MessageQueues::DealSendMsg()
{
    MsgInfo job;
    if (!PopSendJob(job))
        return;
    const SendWorker worker = SendWorkerFor(job.msgtype);
    if (worker != SendWorker::None)
        workers.RunSendJob(worker, job);
}

size_t MessageQueues::RecvQueueSize()
{
    std::lock_guard<std::mutex> guard(recvQueueLock);
    return recvQueue.size();
}

size_t MessageQueues::SendQueueSize()
{
    std::lock_guard<std::mutex> guard(sendQueueLock);
    return sendQueue.size();
}

void MessageQueues::OnRecvSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid)
{
    MsgInfo job;
    job.msgtype = MSG_SINGLE_CHAT_BACK;
    job.tojid = tojid;
    job.touid = touid;
    job.msgid = msgid;
    QueueRecvJob(job);
}

void MessageQueues::OnRecvRoomChatBack(const std::string& roomJid, const std::string& msgid)
{
    MsgInfo job;
    job.msgtype = MSG_ROOM_CHAT_BACK;
    job.roomsrv = roomJid;
    job.msgid = msgid;
    QueueRecvJob(job);
}
