#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "messaging/MessagingHost.h"
#include "messaging/OutgoingUploads.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/SendAnswer.h"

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
// lines that differ. On the GUI thread: a job with a new id, the sender's
// fields and the time, addressed to a peer, a room or an organisation's
// bulletins, shown in the session list and queued. On the SendMsg thread:
// stamped with the time of sending and stored in its conversation, the
// payload's head filled, the id registered for its receipt, the payload
// sent. Every conversation's messages ask the server for a receipt, rooms'
// included (the room service acknowledges them), so every sent message
// waits for it and fails when it does not come.
//
// What the user sent belongs to the account's session that wrote it: each
// job carries its session's mark. At a sign-out or a quit (EndSession) what
// has not left yet (waiting on the send queue, behind an upload or in one)
// is stored in that account's history as not sent and the windows told, as
// is what waits for a receipt that can come no more; nothing of it is sent
// or stored under the next account. At the first connection of a session,
// what an earlier run left stored as being sent fails the same way
// (FailLeftSending), so nothing stays "being sent" across a restart.
class OwnMessages {
public:
    OwnMessages(MessagingHost& host, MessageQueues& queues, SentMessages& sent, ContactDirectory& contacts,
                chatcore::IMLogic& imLogic, CSServerClock& serverClock);

    // An id no other message has (newGuidMd5Hex).
    static std::string NewMsgId();

    // Sending, read, and the own JID, uid and nick.
    void FillSender(MsgInfo& job);
    // A new own message of the type with a new id, stamped with the time given.
    MsgInfo NewJobAt(int msgtype, const std::string& msgdate, double oleTime);
    // The same stamped with the server's time; id and time given back
    // through the outs.
    MsgInfo NewJob(int msgtype, std::string& msgid, double& oleTime);
    // Addressed to a peer (its JID completed with the chat domain): the
    // conversation is the peer's uid.
    void ToPeer(MsgInfo& job, const std::string& peerJid);
    // Addressed to a room at its address.
    static void ToRoom(MsgInfo& job, const std::string& roomid, const std::string& roomJid);
    // Posted to the organisation's bulletin conversation; the organisation's
    // id and name travel in the job (boardid, boardname, auxtext), none of
    // them stored with the message.
    static void ToBulletin(MsgInfo& job, const std::string& orgid, const std::string& orgName);
    static bool IsBulletin(const MsgInfo& job);
    // The session list shows a send at once, before it goes out: a
    // one-to-one conversation by its peer, a room by its address, a
    // bulletin post in its organisation's conversation; with the summary as
    // its last message where one is given, else the message's text.
    void ShowQueued(const MsgInfo& job, const std::string& summary = std::string());
    // Shown, then queued for the SendMsg thread in its conversation's turn
    // (OutgoingUploads).
    SendAnswer ShowAndQueue(const MsgInfo& job, const std::string& summary = std::string());
    // Shown, uploaded beside the send queue, then queued in its turn.
    SendAnswer ShowAndUpload(const MsgInfo& job, const std::string& summary, OutgoingUploads::Upload upload);

    // The job's one-to-one conversation, named and pictured after the peer
    // in the session list.
    RoomInfo SingleConversation(const MsgInfo& job);
    // A sign-out or a quit, before the session ends: the session's own
    // messages not sent yet are stored as not sent, in the user's order, and
    // the windows told; those waiting for a receipt fail.
    void EndSession();
    // The first connection of a session: the account's own messages an
    // earlier run or session left stored as being sent (none of this
    // session's, which are waiting for their receipts) fail, and the windows
    // are told. Once a session.
    void FailLeftSending();

    // Stores the job as the conversation's last message (as an own message).
    void SaveSingle(RoomInfo& room, const MsgInfo& job);
    // The organisation's bulletin conversation the job is posted to.
    RoomInfo BulletinConversation(const MsgInfo& job);
    // Stamped with the time of sending and stored in its conversation: a
    // one-to-one message with its conversation's row, a room message as the
    // room's own message, a bulletin post with its conversation's row and
    // listed with the summary (else its text). A room still waiting for the
    // server's address keeps its message cached (sent by the room's
    // creation): false then. `to` is where the message goes: the peer, the
    // room's address as the session list has it now, or the bulletin service.
    // A job of a session that is ending is stored as failed instead (false).
    bool Store(MsgInfo& job, std::string& to, const std::string& summary = std::string());
    // Stored, stamped now, as a message that is not sent (a voice
    // recording): a one-to-one or room message alone, a bulletin post with
    // its conversation's row.
    void StoreUnsent(MsgInfo& job);
    // A message that could not be made ready (a failed upload, or a picture
    // refused after its send had answered, `refused` saying why): stored in
    // its conversation as failed, never shown as sent, and the windows told.
    void StoreFailed(MsgInfo& job, SendAnswer refused = kSendQueued);
    // A message stored before it was complete (a file while it went up)
    // written again, complete, over its row; a conversation still listed
    // (one the user took out of the list stays out) shows it as its last
    // message, with the summary as its text.
    void StoreCompleted(const MsgInfo& job, const std::string& summary);
    // The same row written again as failed, never shown as sent, and the
    // windows told.
    void StoreFailedOver(MsgInfo& job);

    // Kind (0 one-to-one, 1 room, 2 bulletin, with the organisation), id,
    // sender, receiver and nick.
    static void FillHead(ChatMsgHead& head, const MsgInfo& job, const std::string& to);
    // Registered before the send, so a receipt can never come first; every
    // kind's send is logged here, once.
    template <typename Payload>
    void Send(const MsgInfo& job, Payload& payload, int (chatcore::IMLogic::*send)(Payload&), const std::string& to)
    {
        FillHead(payload, job, to);
        RegisterSent(job, to);
        (imLogic.*send)(payload);
    }
    // Stored, then sent unless it waits for its room. A message is stored
    // and registered for its receipt in one step of FailLeftSending's lock,
    // so that scan never takes one of this session's for a left one.
    template <typename Payload>
    void StoreAndSend(MsgInfo& job, Payload& payload, int (chatcore::IMLogic::*send)(Payload&),
                      const std::string& summary = std::string())
    {
        std::lock_guard<std::mutex> hold(storeLock);
        std::string to;
        if (Store(job, to, summary))
            Send(job, payload, send, to);
    }

    MessagingHost& host;
    MessageQueues& queues;
    SentMessages& sent;
    ContactDirectory& contacts;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
    // The uploads under way and the order of each conversation's sends.
    OutgoingUploads uploads;

private:
    // The job belongs to the session EndSession is ending.
    bool Ending(const MsgInfo& job) const;
    bool StoreRoomSend(MsgInfo& job, std::string& to);
    void StoreBulletinSend(MsgInfo& job, const std::string& summary);
    RoomInfo SaveInBulletin(MsgInfo& job);
    void RegisterSent(const MsgInfo& job, const std::string& to);

    std::mutex storeLock;
    std::atomic<std::uint64_t> endingMark{0};
    std::atomic<std::uint64_t> scannedMark{0};  // the session FailLeftSending ran for
};
