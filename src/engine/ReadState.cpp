/*
 * Passes peers' read receipts from the thread that receives them to the one that stores and
 * announces them, through a queue and a posted message for each receipt.
 */
#include "engine/ReadState.h"

#include "engine/CMsgEvents.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSServerClock.h"
#include "store/CSImDB.h"

ReadState::ReadState(ThreadPoster& posterRef, EventBroadcaster& broadcasterRef, CSServerClock& serverClockRef,
                     const EngineStores& storesRef)
    : stores(storesRef), poster(posterRef), broadcaster(broadcasterRef), serverClock(serverClockRef)
{}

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
    if (!receipt)
        return;
    // Queued as a copy and before the post, so the woken thread finds it.
    peerReads.Push(*receipt);
    poster.PostToThread(ThreadPoster::RecvPeerReadThread, WM_RECV_PEER_READ);
}

void ReadState::ProcessPeerRead()
{
    MsgInfo receipt;
    if (!PopPeerRead(receipt))
        return;
    // Stamped first, since the store and the event both take this receipt.
    serverClock.Now(receipt.msgdate, receipt.msgtime);
    if (stores.im)
        stores.im->UpdateReadReceipt(&receipt);
    auto* event = new CMsgRecvPeerRead;
    event->msg = receipt;
    broadcaster.BroadcastMsg(event);
}
