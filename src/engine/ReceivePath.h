#pragma once

#include <string>

#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/JobQueue.h"
#include "records/MsgInfo.h"

// The stored offline batches waiting for the BatInsert thread.
class ReceivePath {
public:
    ReceivePath(ThreadPoster& poster, EventBroadcaster& broadcaster);

    // Queues the stored batch named by key for the BatInsert thread.
    bool PostBatInsert(const std::string& key);
    // The oldest queued batch key; false when none waits.
    bool PopBatInsert(std::string& out);

private:
    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    JobQueue<std::string> batchKeys;
};
