#include "messaging/OwnMessages.h"

#include "chat/ChatMsgHead.h"
#include "foundation/CSServerClock.h"
#include "messaging/ContactDirectory.h"
#include "messaging/MessageQueues.h"
#include "messaging/OutgoingText.h"
#include "messaging/RoomCreation.h"
#include "messaging/SentMessages.h"
#include "store/CSImDB.h"

OwnMessages::OwnMessages(MessagingHost& hostRef, MessageQueues& queuesRef, SentMessages& sentRef,
                         ContactDirectory& contactsRef, chatcore::IMLogic& logic, CSServerClock& clock)
    : host(hostRef), queues(queuesRef), sent(sentRef), contacts(contactsRef), imLogic(logic), serverClock(clock)
{}

void OwnMessages::FillSender(MsgInfo& job)
{
    job.msgstate = MSGSTATE_SENDING;
    job.isread = 1;
    job.fromjid = host.OwnJid();
    job.fromuid = host.OwnUid();
    job.sendnick = host.OwnInfo().displayName;
}

MsgInfo OwnMessages::NewJob(int msgtype, std::string& msgid, double& oleTime)
{
    MsgInfo job;
    job.msgtype = msgtype;
    FillSender(job);
    serverClock.Now(job.msgdate, job.msgtime);
    oleTime = job.msgtime;
    job.msgid = OutgoingText::NewMsgId();
    msgid = job.msgid;
    return job;
}

void OwnMessages::ToPeer(MsgInfo& job, const std::string& peerJid)
{
    job.tojid = peerJid;
    if (job.tojid.find('@') == std::string::npos)
        job.tojid += host.ChatDomainSuffix();
    job.touid = job.tojid.substr(0, job.tojid.find('@'));
    job.roomid = job.touid;
    job.isroomchat = 0;
}

void OwnMessages::ToRoom(MsgInfo& job, const std::string& roomid, const std::string& roomJid)
{
    job.tojid = roomJid;
    job.roomsrv = roomJid;
    job.roomid = roomid;
    job.isroomchat = 1;
}

void OwnMessages::ShowQueued(const MsgInfo& job)
{
    RoomInfo room;
    room.roomid = job.roomid;
    if (job.isroomchat == 1) {
        room.roomsrv = job.roomsrv;
        // A room first listed by what the user writes in it (one the user
        // was just brought into) is listed as the room it is.
        RoomInfo stored;
        CSImDB* db = host.ImDB();
        if (db && db->SelectRoom(job.roomid, stored) && stored.roomid == job.roomid) {
            room.roomtype = stored.roomtype;
            room.roomname = stored.roomname;
        }
    } else {
        room.roomtype = ROOMTYPE_SINGLE;
    }
    room.lastmsg = job;
    room.lastmsg.msgdate = CSImDB::FormatMsgDate(job.msgdate);
    room.roomdate = job.msgdate;
    host.SessionAddOrUpdate(room);
}

int OwnMessages::ShowAndQueue(const MsgInfo& job)
{
    ShowQueued(job);
    queues.QueueSendJob(job);
    return 0;
}

RoomInfo OwnMessages::SingleConversation(const MsgInfo& job)
{
    RoomInfo room;
    room.roomid = job.roomid;
    room.roomtype = ROOMTYPE_SINGLE;
    room.roomdate = job.msgdate;
    room.creator = job.fromjid;
    room.hide = 0;
    RoomUserInfo peer;
    contacts.FillContactInfo(job.touid, peer);
    room.roomname = peer.name;
    room.roomheadappear = peer.photourllocalstore;
    host.SessionSetRoomName(room.roomid, room.roomname);
    host.SessionSetRoomHeadAppear(room.roomid, room.roomheadappear);
    return room;
}

void OwnMessages::SaveSingle(RoomInfo& room, const MsgInfo& job)
{
    room.lastmsg = job;
    RoomUserInfo noMember;
    int duplicate = 0;
    if (CSImDB* db = host.ImDB())
        db->SaveSingleChatMsg(room, noMember, nullptr, nullptr, 5, &duplicate);
}

void OwnMessages::StoreSingleSend(MsgInfo& job)
{
    RoomInfo room = SingleConversation(job);
    // The time of sending, not of typing.
    serverClock.Now(job.msgdate, job.msgtime);
    SaveSingle(room, job);
}

bool OwnMessages::StoreRoomSend(MsgInfo& job, const RoomInfo& room)
{
    CSImDB* db = host.ImDB();
    const bool waiting = RoomCreation::IsTempJid(room.roomsrv);
    job.cache = waiting ? 1 : 0;
    if (db)
        db->SaveOwnMsg(&job);
    return !waiting;
}

const std::string& OwnMessages::RoomAddress(const MsgInfo& job, const RoomInfo& room)
{
    return room.roomsrv.empty() ? job.roomsrv : room.roomsrv;
}

void OwnMessages::FillHead(ChatMsgHead& head, const MsgInfo& job, int chatKind, const std::string& to)
{
    head.chatKind = chatKind;
    head.msgId = job.msgid;
    head.fromJid = job.fromjid;
    head.toJid = to;
    head.nick = job.sendnick;
}

void OwnMessages::RegisterSent(const MsgInfo& job)
{
    sent.AddSentMsg(&job);
}
