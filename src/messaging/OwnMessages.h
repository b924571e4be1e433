#pragma once

#include <string>

#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"

class CSServerClock;
class ContactDirectory;
class MessageQueues;
class SentMessages;
struct ChatMsgHead;
namespace chatcore {
class IMLogic;
}

// The steps every own message takes on its way out, each written once, and
// the services the send topics share, so that a kind of message is only the
// lines that differ. On the GUI thread: a job with the sender's fields, shown
// in the session list and queued. On the SendMsg thread: the message stored
// (in its one-to-one conversation, or as the room's own message), the
// payload's head filled, the id registered for its receipt, the payload sent.
class OwnMessages {
public:
    OwnMessages(MessagingHost& host, MessageQueues& queues, SentMessages& sent, ContactDirectory& contacts,
                chatcore::IMLogic& imLogic, CSServerClock& serverClock);

    // Sending, read, and the own JID, uid and nick.
    void FillSender(MsgInfo& job);
    // A new own message of the type with a new id and the server's time,
    // both given back through the outs.
    MsgInfo NewJob(int msgtype, std::string& msgid, double& oleTime);
    // Addressed to a peer (its JID completed with the chat domain): the
    // conversation is the peer's uid.
    void ToPeer(MsgInfo& job, const std::string& peerJid);
    // Addressed to a room at its address.
    static void ToRoom(MsgInfo& job, const std::string& roomid, const std::string& roomJid);
    // The session list shows a send at once, before it goes out: a
    // one-to-one conversation by its peer, a room by its address.
    void ShowQueued(const MsgInfo& job);
    // Shown, then queued for the SendMsg thread; 0, as a queued send returns.
    int ShowAndQueue(const MsgInfo& job);

    // The job's one-to-one conversation, named and pictured after the peer
    // in the session list.
    RoomInfo SingleConversation(const MsgInfo& job);
    // Stores the job as the conversation's last message (as an own message).
    void SaveSingle(RoomInfo& room, const MsgInfo& job);
    // Stamped with the time of sending and stored in its conversation.
    void StoreSingleSend(MsgInfo& job);
    // Stores an own room message. A room still waiting for the server's
    // address keeps it cached (sent by the room's creation); false then.
    bool StoreRoomSend(MsgInfo& job, const RoomInfo& room);
    // Where a room message goes: the room's address as the session list
    // has it, else the one it was queued with.
    static const std::string& RoomAddress(const MsgInfo& job, const RoomInfo& room);

    // Kind (0 one-to-one, 1 room, 2 bulletin), id, sender, receiver and nick.
    static void FillHead(ChatMsgHead& head, const MsgInfo& job, int chatKind, const std::string& to);
    // Registered before the send, so a receipt can never come first.
    template <typename Payload>
    void Send(const MsgInfo& job, Payload& payload, int (chatcore::IMLogic::*send)(Payload&))
    {
        RegisterSent(job);
        (imLogic.*send)(payload);
    }

    MessagingHost& host;
    MessageQueues& queues;
    SentMessages& sent;
    ContactDirectory& contacts;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;

private:
    void RegisterSent(const MsgInfo& job);
};
