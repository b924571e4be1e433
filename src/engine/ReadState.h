#pragma once

#include "engine/EngineStores.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/JobQueue.h"
#include "records/MsgInfo.h"

class CSServerClock;

// Read receipts: the peers' receipts waiting for the RecvPeerRead thread
// and the own receipts it sends.
class ReadState {
public:
    ReadState(ThreadPoster& poster, EventBroadcaster& broadcaster, CSServerClock& serverClock,
              const EngineStores& stores);

    // The oldest queued peer receipt; false, out unchanged, when none waits.
    bool PopPeerRead(MsgInfo& out);
    void ClearPeerReadQueue();

    // A peer read own messages (chat thread): the receipt waits for the
    // RecvPeerRead thread.
    void OnRecvPeerRead(MsgInfo* receipt);
    // One waiting receipt: stamped with the server time, marked in the
    // message store and told to the windows.
    void ProcessPeerRead();

private:
    const EngineStores stores;
    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    CSServerClock& serverClock;
    JobQueue<MsgInfo> peerReads;
};
