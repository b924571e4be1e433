#pragma once

#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/JobQueue.h"
#include "store/MsgInfo.h"

// Read receipts: the peers' receipts waiting for the RecvPeerRead thread
// and the own receipts it sends.
class ReadState {
public:
    ReadState(ThreadPoster& poster, EventBroadcaster& broadcaster);

    // The oldest queued peer receipt; false, out unchanged, when none waits.
    bool PopPeerRead(MsgInfo& out);
    void ClearPeerReadQueue();

    // Not built yet.
    void OnRecvPeerRead(MsgInfo* receipt);
    void ProcessPeerRead();
    void DealSendPeerRead();

private:
    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    JobQueue<MsgInfo> peerReads;
};
