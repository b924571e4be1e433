/*
 * Each handler here but the time-out scan only logs its own name through logNotBuilt; nothing is
 * queued, sent or broadcast.
 */
#include "engine/SendQueue.h"

#include "engine/EngineLog.h"

// Held by reference, so the broadcaster must outlive this queue.
SendQueue::SendQueue(EventBroadcaster& broadcasterRef)
    : broadcaster(broadcasterRef)
{
}

void SendQueue::DealSendMsg()
{
    logNotBuilt("DealSendMsg");
}

void SendQueue::DealMsgTimeOut()
{
}

// The pointer is neither kept nor freed, so the message stays the caller's.
void SendQueue::AddSentMsg(MsgInfo* msg)
{
    (void)msg;
    logNotBuilt("AddSentMsg");
}

// Leaves `out` as the caller set it.
void SendQueue::GetSentMsg(std::string msgid, MsgInfo* out)
{
    (void)msgid;
    (void)out;
    logNotBuilt("GetSentMsg");
}

void SendQueue::OnRecvSingleChatBack(std::string peerJid, std::string peerUid, std::string ackId)
{
    (void)peerJid;
    (void)peerUid;
    (void)ackId;
    logNotBuilt("OnRecvSingleChatBack");
}

void SendQueue::OnRecvRoomChatBack(std::string roomJid, std::string ackId)
{
    (void)roomJid;
    (void)ackId;
    logNotBuilt("OnRecvRoomChatBack");
}

void SendQueue::OnSendFailed(std::string toJid, std::string msgid)
{
    (void)toJid;
    (void)msgid;
    logNotBuilt("OnSendFailed");
}
