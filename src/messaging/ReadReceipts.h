#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "messaging/MessagingHost.h"

class MessageQueues;
namespace chatcore {
class IMLogic;
}

class JobHandlers;

// Conversations with an open chat window, the own read receipts sent when a
// window opens, marking a conversation read and pinning it.
class ReadReceipts {
public:
    ReadReceipts(MessagingHost& host, MessageQueues& queues, chatcore::IMLogic& imLogic);

    // GUI thread: a chat window for id was created / destroyed.
    void PostPeerRead(const std::string& id);
    void RemovePeerRead(const std::string& id);
    bool IsRoomActive(const std::string& id);
    // The oldest conversation waiting for a receipt; false when none.
    bool PopPeerRead(std::string& id);
    void ClearPeerRead();
    // RecvPeerRead thread, one per WM_SEND_PEER_READ.
    void DealSendPeerRead();

    // Queues send job 42; no offline test. The job marks read what is stored
    // at the call, not what arrives before it runs.
    bool MarkSessionRead(const std::string& roomid);
    // SendMsg thread.
    void DealMarkSessionRead(const MsgInfo& job);
    bool SetSessionTop(const std::string& roomid, int top);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    MessagingHost& host;
    MessageQueues& queues;
    chatcore::IMLogic& imLogic;
    std::mutex activeRoomsLock;
    std::set<std::string> activeRooms;
    std::deque<std::string> peerReadQueue;
};
