#pragma once

#include <array>
#include <functional>
#include <vector>

#include "messaging/DispatchTables.h"
#include "messaging/MessageQueues.h"
#include "records/MsgInfo.h"

// The workers of the queued jobs, by the kind a job's MsgType names. Each
// topic registers the workers of its own kinds while the engine builds it,
// before any thread runs; afterwards the table is only read, so it needs no
// lock. A kind nobody registered is logged and its job dropped.
class JobHandlers : public JobWorkers {
public:
    using SendHandler = std::function<void(MsgInfo&)>;
    // False when the job must come again: its message could not be stored.
    using RecvHandler = std::function<bool(MsgInfo&)>;
    using TextsHandler = std::function<bool(std::vector<MsgInfo>&)>;

    void OnSend(SendWorker kind, SendHandler handler);
    void OnRecv(RecvWorker kind, RecvHandler handler);
    // The worker that stores a run of received texts of one kind together
    // (one-to-one or room texts), by the worker of a single such text.
    void OnRecvTexts(RecvWorker kind, TextsHandler handler);
    bool Handles(SendWorker kind) const { return static_cast<bool>(sendHandlers[static_cast<int>(kind)]); }
    bool Handles(RecvWorker kind) const { return static_cast<bool>(recvHandlers[static_cast<int>(kind)]); }
    bool HandlesRecvTexts(RecvWorker kind) const { return static_cast<bool>(textsHandlers[static_cast<int>(kind)]); }

    void RunSendJob(SendWorker kind, MsgInfo& job) override;
    bool RunRecvJob(RecvWorker kind, MsgInfo& job) override;
    bool RunRecvTexts(std::vector<MsgInfo>& jobs) override;

private:
    std::array<SendHandler, kSendWorkers> sendHandlers;
    std::array<RecvHandler, kRecvWorkers> recvHandlers;
    std::array<TextsHandler, kRecvWorkers> textsHandlers;
};
