/*
 * Keeps one callable per job kind in three tables indexed by the kind's enum value, and hands each
 * queued job to the callable in its slot. Registering a kind again replaces the earlier callable.
 * The slot is tested before the call because calling an empty std::function throws.
 */
#include "messaging/JobHandlers.h"

#include "foundation/CSLogger.h"

namespace {

void logNoWorker(const char* kind)
{
    if (logger)
        logger->Write(kind, "no worker on the message queue", 2);
}

}  // namespace

void JobHandlers::OnSend(SendWorker kind, SendHandler handler)
{
    sendHandlers[static_cast<int>(kind)] = std::move(handler);
}

void JobHandlers::OnRecv(RecvWorker kind, RecvHandler handler)
{
    recvHandlers[static_cast<int>(kind)] = std::move(handler);
}

void JobHandlers::OnRecvTexts(RecvWorker kind, TextsHandler handler)
{
    textsHandlers[static_cast<int>(kind)] = std::move(handler);
}

void JobHandlers::RunSendJob(SendWorker kind, MsgInfo& job)
{
    const SendHandler& handler = sendHandlers[static_cast<int>(kind)];
    // Friend requests run from the friends topic's own queue: one that
    // reaches the message queue has no worker here.
    if (!handler) {
        logNoWorker(SendWorkerName(kind));
        return;
    }
    handler(job);
}

bool JobHandlers::RunRecvJob(RecvWorker kind, MsgInfo& job)
{
    const RecvHandler& handler = recvHandlers[static_cast<int>(kind)];
    if (!handler) {
        logNoWorker(RecvWorkerName(kind));
        // True counts the job as done; false would bring it back to a slot that is still empty.
        return true;
    }
    return handler(job);
}

bool JobHandlers::RunRecvTexts(std::vector<MsgInfo>& jobs)
{
    // The first text picks the worker for the whole run, so a run must hold one kind; an empty run
    // has no first text to read.
    const RecvWorker kind = jobs.empty() ? RecvWorker::None : RecvWorkerFor(jobs.front().msgtype);
    const TextsHandler& handler = textsHandlers[static_cast<int>(kind)];
    if (!handler) {
        logNoWorker(RecvWorkerName(kind));
        return true;
    }
    return handler(jobs);
}
