/*
 * Turns the user's room actions into send jobs and later carries them out against the chat engine.
 * Each entry fills a MsgInfo through NewJob and queues it; the worker thread brings it to Deal,
 * which settles the room's address with AddressOf and picks the engine call by message type. A job
 * whose room still has a temporary address goes to the store instead, and passes through Deal
 * again when the room is replayed. The two halves share nothing but the job, so an entry must fill
 * the fields its branch of Deal reads.
 */
#include "messaging/RoomOperations.h"

#include "chatcore/Jid.h"
#include "chat/IMLogic.h"
#include "foundation/CSLogger.h"
#include "foundation/CSServerClock.h"
#include "foundation/StringUtil.h"
#include "messaging/HistoryQueries.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "messaging/OwnMessages.h"
#include "messaging/RoomCreation.h"
#include "store/CSImDB.h"

RoomOperations::RoomOperations(MessagingHost& hostRef, MessageQueues& queuesRef, HistoryQueries& historyRef,
                               chatcore::IMLogic& logic, CSServerClock& clock)
    : host(hostRef), queues(queuesRef), history(historyRef), imLogic(logic), serverClock(clock)
{}

// Keeps both forms of the room: roomid is the key AddressOf looks up later, roomsrv the fallback
// when that finds nothing. The nickname and time are taken now, so a job kept for a replay still
// carries those of the moment it was asked.
MsgInfo RoomOperations::NewJob(int msgtype, const std::string& roomJid)
{
    MsgInfo job;
    job.msgtype = msgtype;
    job.msgstate = MSGSTATE_SENDING;
    job.roomid = chatcore::jid::uidOrWhole(roomJid);
    job.roomsrv = roomJid;
    job.sendnick = host.OwnInfo().displayName;
    job.msgid = OwnMessages::NewMsgId();
    serverClock.Now(job.msgdate, job.msgtime);
    return job;
}

void RoomOperations::Invite(int msgtype, const std::string& roomJid, const std::string& memberJid,
                            const std::string& text)
{
    MsgInfo job = NewJob(msgtype, roomJid);
    job.tojid = chatcore::jid::completed(memberJid, host.ChatDomainSuffix());
    job.fromjid = host.OwnJid();
    job.msgdata = text;
    queues.QueueSendJob(job);
}

void RoomOperations::InviteRosterToRoom(const std::string& roomJid, const std::string& memberJid,
                                        const std::string& text)
{
    Invite(MSG_INVITE_TO_ROOM, roomJid, memberJid, text);
}

void RoomOperations::InviteGroupToRoom(const std::string& roomJid, const std::string& memberJid,
                                       const std::string& text)
{
    Invite(MSG_INVITE_GROUP_TO_ROOM, roomJid, memberJid, text);
}

void RoomOperations::ModifyRoomSubject(const std::string& roomJid, const std::string& newName)
{
    MsgInfo job = NewJob(MSG_ROOM_RENAME, roomJid);
    job.msgdata = newName;
    queues.QueueSendJob(job);
}

void RoomOperations::ExitRoom(const std::string& roomJid, const std::string& ownJid)
{
    MsgInfo job = NewJob(MSG_ROOM_LEAVE_NOTICE, roomJid);
    // Deal reads the one who leaves from tojid, not from fromjid.
    job.tojid = ownJid;
    job.fromjid = host.OwnJid();
    queues.QueueSendJob(job);
}

void RoomOperations::RemoveRoomMember(const std::string& roomJid, const std::string& memberJid)
{
    MsgInfo job = NewJob(MSG_REMOVE_ROOM_MEMBER, roomJid);
    job.tojid = memberJid;
    job.fromjid = host.OwnJid();
    queues.QueueSendJob(job);
}

void RoomOperations::RegisterJobs(JobHandlers& jobs)
{
    // The lambdas hold this object's address, so it must outlive the table's use of them. All five
    // end in Deal, which goes by msgtype and not by the slot that called it.
    jobs.OnSend(SendWorker::DealInviteToRoom, [this](MsgInfo& job) { DealInviteToRoom(job); });
    jobs.OnSend(SendWorker::DealInviteGroupToRoom, [this](MsgInfo& job) { DealInviteGroupToRoom(job); });
    jobs.OnSend(SendWorker::DealModifyRoomSubject, [this](MsgInfo& job) { DealModifyRoomSubject(job); });
    jobs.OnSend(SendWorker::DealExitRoom, [this](MsgInfo& job) { DealExitRoom(job); });
    jobs.OnSend(SendWorker::DealRemoveRoomMember, [this](MsgInfo& job) { DealRemoveRoomMember(job); });
}

std::string RoomOperations::AddressOf(const MsgInfo& job)
{
    // A job asked while the room had its temporary address, or asked for a
    // room taken out of the session list, still reaches the room where the
    // engine now knows it to be.
    RoomInfo listed;
    if (host.SessionGetRoom(job.roomid, listed) && !listed.roomsrv.empty() && !RoomCreation::IsTempJid(listed.roomsrv))
        return listed.roomsrv;
    RoomInfo stored;
    CSImDB* db = host.ImDB();
    if (db && db->SelectRoom(job.roomid, stored) && stored.roomid == job.roomid && !stored.roomsrv.empty() &&
        !RoomCreation::IsTempJid(stored.roomsrv))
        return stored.roomsrv;
    return job.roomsrv;
}

void RoomOperations::Deal(MsgInfo& job)
{
    const std::string room = AddressOf(job);
    if (room.empty()) {
        if (logger)
            logger->Write("房间操作无地址", job.roomid, 2);
        return;
    }
    CSImDB* db = host.ImDB();
    if (RoomCreation::IsTempJid(room)) {
        // Marked before saving, since the replay finds kept jobs by this value and Deal uses it to
        // know that a stored copy has to go.
        job.cache = kCachedOperation;
        if (db)
            db->SaveOwnMsg(&job);
        return;
    }
    // A kept-back operation carried out by the room's replay is done with.
    if (job.cache == kCachedOperation && db)
        db->DeleteMsg(job.msgid);
    switch (job.msgtype) {
    case MSG_INVITE_TO_ROOM:
        imLogic.InviteSomeoneToChatRoom(0, room, job.fromjid, job.tojid, toUtf8(job.sendnick));
        break;
    case MSG_INVITE_GROUP_TO_ROOM:
        // The leading 1 in place of 0 is all that sets a group invitation apart from a roster one.
        imLogic.InviteSomeoneToChatRoom(1, room, job.fromjid, job.tojid, toUtf8(job.sendnick));
        break;
    case MSG_ROOM_RENAME:
        imLogic.SetRoomName(room, toUtf8(job.msgdata));
        break;
    case MSG_ROOM_LEAVE_NOTICE:
        // The address in room is a copy made earlier, so the leave still has it whatever
        // DeleteRoom takes out.
        history.DeleteRoom(job.roomid);
        imLogic.QuitRoom(room, job.tojid);
        break;
    case MSG_REMOVE_ROOM_MEMBER:
        if (db)
            db->DeleteRoomUser(job.roomid, job.tojid, 1);
        imLogic.QuitRoom2(room, job.tojid);
        break;
    default:
        break;
    }
}
