#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "chatcore/StanzaHold.h"

#include "messaging/DispatchTables.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

class ThreadHandlers;

// The workers a dispatched job reaches. The engine implements it: the
// workers of the messaging topics and of the other topics are its own.
class JobWorkers {
public:
    virtual ~JobWorkers() = default;
    virtual void RunSendJob(SendWorker worker, MsgInfo& job) = 0;
    // False when the job must come again: its message could not be stored.
    virtual bool RunRecvJob(RecvWorker worker, MsgInfo& job) = 0;
    // Received texts of one kind, one-to-one or room (at least two, in queue
    // order), stored together. False when they must all come again: none
    // was stored.
    virtual bool RunRecvTexts(std::vector<MsgInfo>& jobs) = 0;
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
//
// A burst of received messages must neither fill memory nor cost a
// transaction each. While bounded (a RecvMsg thread takes the jobs), the chat
// thread's pushes of received messages wait once kRecvQueueBound jobs wait, so
// the server's stream stops until the worker catches up. The worker takes the
// one-to-one texts, or the room texts, that wait one after the other, up to
// kRecvBatch, and stores them in one transaction; their stanzas are handled
// once that has committed.
class MessageQueues {
public:
    static constexpr size_t kRecvQueueBound = 1024;
    static constexpr size_t kRecvBatch = 256;

    MessageQueues(MessagingHost& host, JobWorkers& workers);

    // On while a RecvMsg thread takes the receive jobs; off, no push waits
    // (and those waiting go on).
    void SetRecvBound(bool on);

    void PushRecvJob(const MsgInfo& job);
    // False, out unchanged, when the queue is empty.
    bool PopRecvJob(MsgInfo& out, chatcore::StanzaHold* hold = nullptr);
    void PushSendJob(const MsgInfo& job);
    bool PopSendJob(MsgInfo& out);

    // Push and post, the producers' one road.
    void QueueRecvJob(const MsgInfo& job);
    void QueueSendJob(const MsgInfo& job);

    // One job each (RecvMsg / SendMsg thread). A send job carrying the mark
    // of a session that has ended is dropped, never run for the next account.
    void DealRecvMsg();
    void DealSendMsg();
    // The job's send worker, on the caller's thread.
    void RunSendJob(MsgInfo& job);

    // An own message on its way (OwnMessages marks it with its session).
    static bool IsOwnSend(const MsgInfo& job);
    // The own messages of the marked session waiting on the send queue,
    // taken out in queue order; returns once the SendMsg thread runs none of
    // that session's own messages (one store and send).
    std::vector<MsgInfo> TakeOwnSends(std::uint64_t mark);

    // Chat thread: the adapter's records go on the receive queue unchanged,
    // once there is room for them.
    void OnRecvSingleChat(const MsgInfo& msg) { QueueReceivedJob(msg); }
    void OnRecvRoomChat(const MsgInfo& msg) { QueueReceivedJob(msg); }
    void OnReservedText(const std::string&) {}
    // Chat thread: the server's receipts become receive jobs 27 and 28.
    void OnRecvSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid);
    void OnRecvRoomChatBack(const std::string& roomJid, const std::string& msgid);

    size_t RecvQueueSize();
    size_t SendQueueSize();

    // The queue threads' codes (the engine names them) run DealSendMsg and
    // DealRecvMsg; registered while the engine is built.
    void RegisterThreads(ThreadHandlers& sendThread, unsigned sendCode, ThreadHandlers& recvThread, unsigned recvCode);

private:
    struct RecvJob {
        MsgInfo msg;
        chatcore::StanzaHold hold;
    };
    // Push and post once the bounded queue has room.
    void QueueReceivedJob(const MsgInfo& job);
    void PushRecvJob(const MsgInfo& job, bool waitForRoom);
    // The texts of the popped text's kind that wait right behind it, up to a
    // batch, onto recvTexts and recvHolds.
    void PopMoreTexts();
    // Runs the texts of recvTexts; their holds end once they are stored.
    void DealRecvTexts();
    void NoteStored(bool stored);

    MessagingHost& host;
    JobWorkers& workers;
    std::mutex recvQueueLock;
    std::condition_variable recvRoom;  // a job left the receive queue
    bool recvBounded = false;
    std::deque<RecvJob> recvQueue;
    bool storeFailing = false;  // RecvMsg thread: the last store failed and was told
    size_t postsAhead = 0;      // RecvMsg thread: posts of jobs a batch took, still to come
    // RecvMsg thread: the batch being stored, its memory kept for the next.
    // The records move from the queue straight to where the workers take
    // them: a record is large, and a storm moves every one.
    std::vector<MsgInfo> recvTexts;
    std::vector<chatcore::StanzaHold> recvHolds;
    std::mutex sendQueueLock;
    std::deque<MsgInfo> sendQueue;
    // Under sendQueueLock: the session of the own message the SendMsg thread
    // runs (0 for none), and its end.
    std::uint64_t runningOwnSend = 0;
    std::condition_variable ownSendDone;
};
