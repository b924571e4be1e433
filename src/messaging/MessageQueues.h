#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "chatcore/StanzaHold.h"

#include "messaging/DispatchTables.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

// The workers a dispatched job reaches. The engine implements it: the
// workers of the messaging topics and of the other topics are its own.
class JobWorkers {
public:
    virtual ~JobWorkers() = default;
    virtual void RunSendJob(SendWorker worker, MsgInfo& job) = 0;
    // False when the job must come again: its message could not be stored.
    virtual bool RunRecvJob(RecvWorker worker, MsgInfo& job) = 0;
};

// The send and receive job queues. Producers push one copy and post one
// code; the SendMsg and RecvMsg threads each take one job per code, in push
// order. The locks are held only while one record is copied in or out.
//
// A receive job pushed while the chat client hands out a received stanza
// holds that stanza: the server counts it delivered only once the worker is
// done with it. A worker that could not store its message leaves the hold,
// so the message comes again on a later connection, and the windows are
// told once that history could not be written.
class MessageQueues {
public:
    MessageQueues(MessagingHost& host, JobWorkers& workers);

    void PushRecvJob(const MsgInfo& job);
    // False, out unchanged, when the queue is empty.
    bool PopRecvJob(MsgInfo& out, chatcore::StanzaHold* hold = nullptr);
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
    struct RecvJob {
        MsgInfo msg;
        chatcore::StanzaHold hold;
    };
    std::mutex recvQueueLock;
    std::deque<RecvJob> recvQueue;
    bool storeFailing = false;  // RecvMsg thread: the last store failed and was told
    std::mutex sendQueueLock;
    std::deque<MsgInfo> sendQueue;
};
