/*
 * Carries jobs between threads through two locked queues, one for sending and one for receiving. A
 * producer pushes a copy and then posts a code to the queue's thread, which answers each code with
 * DealSendMsg or DealRecvMsg. The receive side can take several waiting texts as one batch, and
 * postsAhead then absorbs the codes of the jobs already taken. The hold of a received stanza
 * travels with its job and is ended once the worker has succeeded. The send side records which
 * session's own message is running, so that TakeOwnSends can wait for it at the end of a session.
 */
#include "messaging/MessageQueues.h"

#include "foundation/CSLogger.h"
#include "platform/ThreadHandlers.h"

MessageQueues::MessageQueues(MessagingHost& hostRef, JobWorkers& workersRef) : host(hostRef), workers(workersRef)
{}

void MessageQueues::SetRecvBound(bool on)
{
    {
        std::lock_guard<std::mutex> guard(recvQueueLock);
        recvBounded = on;
    }
    // Pushers waiting in PushRecvJob test recvBounded again when woken; without this wake-up,
    // switching the bound off would leave them asleep until the next pop.
    recvRoom.notify_all();
}

void MessageQueues::PushRecvJob(const MsgInfo& job)
{
    // Never waits for room, so jobs pushed this way can take the queue past kRecvQueueBound.
    PushRecvJob(job, false);
}

void MessageQueues::PushRecvJob(const MsgInfo& job, bool waitForRoom)
{
    // Copied before the lock: the worker pops meanwhile.
    RecvJob copy{job, chatcore::HoldReceivedStanza()};
    std::unique_lock<std::mutex> guard(recvQueueLock);
    // The wait gives the lock up while it sleeps, so the worker can still pop. With 1023 jobs
    // waiting the push goes ahead; with 1024 it sleeps until a pop or SetRecvBound(false).
    if (waitForRoom)
        recvRoom.wait(guard, [this] { return !recvBounded || recvQueue.size() < kRecvQueueBound; });
    recvQueue.push_back(std::move(copy));
}

bool MessageQueues::PopRecvJob(MsgInfo& out, chatcore::StanzaHold* hold)
{
    {
        std::lock_guard<std::mutex> guard(recvQueueLock);
        if (recvQueue.empty())
            return false;
        out = std::move(recvQueue.front().msg);
        if (hold)
            *hold = std::move(recvQueue.front().hold);
        recvQueue.pop_front();
    }
    recvRoom.notify_all();
    return true;
}

void MessageQueues::PopMoreTexts()
{
    {
        // Expects the first text to be in recvTexts already, and counts it: at most 255 more are
        // taken. It stops at the first job of another kind, so order is kept: after a popped room
        // text, a queue of room, room, single, room gives up two, and the last room text waits its
        // turn.
        std::lock_guard<std::mutex> guard(recvQueueLock);
        const int kind = recvTexts.front().msgtype;
        while (recvTexts.size() < kRecvBatch && !recvQueue.empty() && recvQueue.front().msg.msgtype == kind) {
            recvTexts.push_back(std::move(recvQueue.front().msg));
            recvHolds.push_back(std::move(recvQueue.front().hold));
            recvQueue.pop_front();
        }
    }
    recvRoom.notify_all();
}

void MessageQueues::PushSendJob(const MsgInfo& job)
{
    std::lock_guard<std::mutex> guard(sendQueueLock);
    sendQueue.push_back(job);
}

bool MessageQueues::PopSendJob(MsgInfo& out)
{
    // Leaves runningOwnSend alone, unlike DealSendMsg, so TakeOwnSends does not wait for a job
    // taken here.
    std::lock_guard<std::mutex> guard(sendQueueLock);
    if (sendQueue.empty())
        return false;
    out = std::move(sendQueue.front());
    sendQueue.pop_front();
    return true;
}

void MessageQueues::QueueRecvJob(const MsgInfo& job)
{
    // The push comes before the post, so the RecvMsg thread finds the job when the code reaches
    // it.
    PushRecvJob(job, false);
    host.PostRecvMsg();
}

void MessageQueues::QueueReceivedJob(const MsgInfo& job)
{
    PushRecvJob(job, true);
    host.PostRecvMsg();
}

void MessageQueues::QueueSendJob(const MsgInfo& job)
{
    PushSendJob(job);
    host.PostSendMsg();
}

void MessageQueues::DealRecvMsg()
{
    // Every job was posted once: the posts of the jobs a batch took come
    // later and find their work done.
    if (postsAhead > 0) {
        --postsAhead;
        return;
    }
    MsgInfo job;
    chatcore::StanzaHold hold;
    if (!PopRecvJob(job, &hold))
        return;
    if (job.msgtype == MSG_SINGLE_TEXT || job.msgtype == MSG_ROOM_TEXT) {
        recvTexts.clear();
        recvHolds.clear();
        recvTexts.push_back(std::move(job));
        recvHolds.push_back(std::move(hold));
        PopMoreTexts();
        if (recvTexts.size() > 1) {
            // One post brought this call here, so a batch of 5 leaves 4 to come. The next 4 calls
            // just count down; without that they would take later jobs ahead of those jobs' own
            // posts.
            postsAhead += recvTexts.size() - 1;
            DealRecvTexts();
            recvTexts.clear();
            recvHolds.clear();
            return;
        }
        // A text with no companion goes back into job and takes the ordinary road, as RunRecvTexts
        // expects at least two.
        job = std::move(recvTexts.front());
        hold = std::move(recvHolds.front());
        recvTexts.clear();
        recvHolds.clear();
    }
    const RecvWorker worker = RecvWorkerFor(job.msgtype);
    if (worker != RecvWorker::None && !workers.RunRecvJob(worker, job)) {
        // Not stored: the hold stays, and the user hears of it once until a
        // store succeeds again.
        NoteStored(false);
        return;
    }
    // Success of another worker leaves storeFailing as it is, so a receipt handled between two
    // failed stores does not make the user hear of the failure twice.
    if (worker == RecvWorker::DealSingleChatMsg || worker == RecvWorker::DealRoomChatMsg ||
        worker == RecvWorker::DealBulletinMsg)
        NoteStored(true);
    // Also reached by a job whose type has no worker: its stanza counts as handled and is not
    // asked for again.
    hold.Done();
}

void MessageQueues::DealRecvTexts()
{
    const bool stored = workers.RunRecvTexts(recvTexts);
    NoteStored(stored);
    // Nothing of a failed batch was stored: every hold stays.
    if (!stored)
        return;
    for (chatcore::StanzaHold& hold : recvHolds)
        hold.Done();
}

void MessageQueues::NoteStored(bool stored)
{
    // Tells on the change from working to failing: for the results failed, failed, stored, failed,
    // the event is raised at the first and the last.
    if (!stored && !storeFailing)
        host.RaiseHistoryWriteFailed();
    storeFailing = !stored;
}

void MessageQueues::DealSendMsg()
{
    MsgInfo job;
    {
        std::lock_guard<std::mutex> guard(sendQueueLock);
        if (sendQueue.empty())
            return;
        job = std::move(sendQueue.front());
        sendQueue.pop_front();
        // Set under the same lock as the pop, so TakeOwnSends sees an own message either in the
        // queue or as the running one, never in neither place.
        runningOwnSend = IsOwnSend(job) ? job.session : 0;
    }
    // A job of a session that has ended is not the next account's to run.
    if (job.session == 0 || host.SessionLasts(job.session))
        RunSendJob(job);
    else if (logger)
        logger->Write("send job of an ended session", job.msgid, 2);
    {
        // Cleared for a dropped job too, since TakeOwnSends may be waiting on its session.
        std::lock_guard<std::mutex> guard(sendQueueLock);
        runningOwnSend = 0;
    }
    ownSendDone.notify_all();
}

void MessageQueues::RunSendJob(MsgInfo& job)
{
    const SendWorker worker = SendWorkerFor(job.msgtype);
    if (worker != SendWorker::None)
        workers.RunSendJob(worker, job);
}

bool MessageQueues::IsOwnSend(const MsgInfo& job)
{
    return job.session != 0 && job.msgstate == MSGSTATE_SENDING && !job.fromuid.empty();
}

std::vector<MsgInfo> MessageQueues::TakeOwnSends(std::uint64_t mark)
{
    std::vector<MsgInfo> taken;
    std::unique_lock<std::mutex> guard(sendQueueLock);
    // Expects a mark other than 0, the value runningOwnSend has when no own message runs. Jobs of
    // other sessions, and those IsOwnSend turns down, stay queued in their order.
    for (auto it = sendQueue.begin(); it != sendQueue.end();) {
        if (IsOwnSend(*it) && it->session == mark) {
            taken.push_back(std::move(*it));
            it = sendQueue.erase(it);
        } else {
            ++it;
        }
    }
    // One the SendMsg thread took already is stored (and sent) first.
    ownSendDone.wait(guard, [&] { return runningOwnSend != mark; });
    return taken;
}

void MessageQueues::RegisterThreads(ThreadHandlers& sendThread, unsigned sendCode, ThreadHandlers& recvThread,
                                    unsigned recvCode)
{
    sendThread.On(sendCode, [this] { DealSendMsg(); });
    recvThread.On(recvCode, [this] { DealRecvMsg(); });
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
