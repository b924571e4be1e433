#pragma once

#include <string>

#include "engine/EventBroadcaster.h"
#include "records/MsgInfo.h"

// Outgoing messages: the send queue of the SendMsg thread and the sent
// messages waiting for the server's acknowledgement, scanned for time-outs.
class SendQueue {
public:
    explicit SendQueue(EventBroadcaster& broadcaster);

    // Not built yet.
    void DealSendMsg();
    void DealMsgTimeOut();
    void AddSentMsg(MsgInfo* msg);
    void GetSentMsg(std::string msgid, MsgInfo* out);
    void OnRecvSingleChatBack(std::string peerJid, std::string peerUid, std::string ackId);
    void OnRecvRoomChatBack(std::string roomJid, std::string ackId);
    // The message gets the state its send time-out would give it (5), now.
    void OnSendFailed(std::string toJid, std::string msgid);

private:
    EventBroadcaster& broadcaster;
};
