#include "engine/ReadState.h"

#include "engine/EngineLog.h"

ReadState::ReadState(ThreadPoster& posterRef, EventBroadcaster& broadcasterRef)
    : poster(posterRef), broadcaster(broadcasterRef)
{
}

bool ReadState::PopPeerRead(MsgInfo& out)
{
    return peerReads.Pop(out);
}

void ReadState::ClearPeerReadQueue()
{
    peerReads.Clear();
}

void ReadState::OnRecvPeerRead(MsgInfo* receipt)
{
    (void)receipt;
    logNotBuilt("OnRecvPeerRead");
}

void ReadState::ProcessPeerRead()
{
    logNotBuilt("ProcessPeerRead");
}

void ReadState::DealSendPeerRead()
{
    logNotBuilt("DealSendPeerRead");
}
