#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "messaging/DispatchTables.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

// The workers a dispatched job reaches. The engine implements it: the
// workers of the messaging topics and of the other topics are its own.
class JobWorkers {
public:
    virtual ~JobWorkers() = default;
    virtual void RunSendJob(SendWorker worker, MsgInfo& job) = 0;
    virtual void RunRecvJob(RecvWorker worker, MsgInfo& job) = 0;
};

// The send and receive job queues. Producers push one copy and post one
// code; the SendMsg and RecvMsg threads each take one job per code, in push
// order. The locks are held only while one record is copied in or out.
class MessageQueues {
public:
    MessageQueues(MessagingHost& host, JobWorkers& workers);

    void PushRecvJob(const MsgInfo& job);
    // False, out unchanged, when the queue is empty.
    bool PopRecvJob(MsgInfo& out);
    void PushSendJob(const MsgInfo& job);
    bool PopSendJob(MsgInfo& out);

    // Push and post, the producers' one road.
    void QueueRecvJob(const MsgInfo& job);
    void QueueSendJob(const MsgInfo& job);

    // One job each (RecvMsg / SendMsg thread).
    void DealRecvMsg();
    void DealSendMsg();

    // Chat thread: the adapter's records go on the receive queue unchanged.
    void OnRecvSingleChat(const MsgInfo& msg) { QueueRecvJob(msg); }
    void OnRecvRoomChat(const MsgInfo& msg) { QueueRecvJob(msg); }
    void OnReservedText(const std::string&) {}
    // Chat thread: the server's receipts become receive jobs 27 and 28.
    void OnRecvSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid);
    void OnRecvRoomChatBack(const std::string& roomJid, const std::string& msgid);

    size_t RecvQueueSize();
    size_t SendQueueSize();

private:
    MessagingHost& host;
    JobWorkers& workers;
    std::mutex recvQueueLock;
    std::deque<MsgInfo> recvQueue;
    std::mutex sendQueueLock;
    std::deque<MsgInfo> sendQueue;
};
