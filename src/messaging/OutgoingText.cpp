#include "messaging/OutgoingText.h"

#include "chat/IMLogic.h"
#include "chat/TextMsgInfo.h"
#include "foundation/CSLogger.h"
#include "foundation/CSMd5.h"
#include "foundation/CSServerClock.h"
#include "foundation/Guid.h"
#include "foundation/StringUtil.h"
#include "messaging/ContactDirectory.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "messaging/SentMessages.h"
#include "store/CSImDB.h"

OutgoingText::OutgoingText(MessagingHost& hostRef, MessageQueues& queuesRef, SentMessages& sentRef,
                           ContactDirectory& contactsRef, chatcore::IMLogic& logic, CSServerClock& clock)
    : host(hostRef), queues(queuesRef), sent(sentRef), contacts(contactsRef), imLogic(logic), serverClock(clock)
{}

std::string OutgoingText::EscapeText(const std::string& text)
{
    return replaceAll(replaceAll(text, "'", "&apos;"), "\"", "&quot;");
}

std::string OutgoingText::UnescapeText(const std::string& text)
{
    // One pass gives what "&quot;" and then "&apos;" replaced everywhere
    // give: neither entity can overlap the other, nor be formed by the
    // character that replaces one.
    static const std::string quot = "&quot;";
    static const std::string apos = "&apos;";
    std::string::size_type amp = text.find('&');
    if (amp == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    std::string::size_type from = 0;
    for (; amp != std::string::npos; amp = text.find('&', amp)) {
        const bool isQuot = text.compare(amp, quot.size(), quot) == 0;
        if (!isQuot && text.compare(amp, apos.size(), apos) != 0) {
            ++amp;
            continue;
        }
        out.append(text, from, amp - from);
        out += isQuot ? '"' : '\'';
        amp += quot.size();
        from = amp;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string OutgoingText::NewMsgId()
{
    std::string id = newGuidString();
    md5HexLower(id);
    return id;
}

void OutgoingText::ShowQueuedSend(MessagingHost& host, const MsgInfo& job)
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

MsgInfo OutgoingText::NewJob(int msgtype, const std::string& body, std::string& msgid, double& oleTime)
{
    MsgInfo job;
    job.msgtype = msgtype;
    job.msgstate = MSGSTATE_SENDING;
    job.msgid = NewMsgId();
    serverClock.Now(job.msgdate, job.msgtime);
    job.fromjid = host.OwnJid();
    job.fromuid = host.OwnUid();
    job.isread = 1;
    job.sendnick = host.OwnInfo().displayName;
    job.msgdata = body;
    msgid = job.msgid;
    oleTime = job.msgtime;
    return job;
}

int OutgoingText::SendSingleText(std::string& msgid, double& oleTime, const std::string& to, const std::string& body)
{
    if (host.IsOffline())
        return 1;
    std::string receiver = to;
    if (receiver.find('@') == std::string::npos)
        receiver += host.ChatDomainSuffix();
    const std::string peer = receiver.substr(0, receiver.find('@'));

    MsgInfo job = NewJob(MSG_SINGLE_TEXT, body, msgid, oleTime);
    job.roomid = peer;
    job.tojid = receiver;
    job.touid = peer;
    job.isroomchat = 0;

    // The session list shows the text as typed before anything is sent.
    ShowQueuedSend(host, job);

    queues.QueueSendJob(job);
    return 0;
}

void OutgoingText::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealSendSingleText, [this](MsgInfo& job) { DealSendSingleText(job); });
    jobs.OnSend(SendWorker::DealSendRoomText, [this](MsgInfo& job) { DealSendRoomText(job); });
}

bool OutgoingText::DealSendSingleText(MsgInfo& job)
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

    job.msgdata = EscapeText(job.msgdata);
    // The time of sending, not of typing.
    serverClock.Now(job.msgdate, job.msgtime);

    room.lastmsg = job;
    RoomUserInfo noMember;
    int duplicate = 0;
    if (CSImDB* db = host.ImDB())
        db->SaveSingleChatMsg(room, noMember, nullptr, nullptr, 5, &duplicate);

    TextMsgInfo payload;
    payload.chatKind = 0;
    payload.msgId = job.msgid;
    payload.fromJid = job.fromjid;
    payload.toJid = job.tojid;
    payload.nick = job.sendnick;
    payload.body = job.msgdata;

    // Registered before the send, so a receipt can never come first.
    sent.AddSentMsg(&job);
    imLogic.SendText(payload);
    return true;
}

int OutgoingText::SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid,
                               const std::string& roomJid, const std::string& body)
{
    if (host.IsOffline())
        return 1;
    MsgInfo job = NewJob(MSG_ROOM_TEXT, body, msgid, oleTime);
    job.roomid = roomid;
    job.roomsrv = roomJid;
    job.isroomchat = 1;

    ShowQueuedSend(host, job);

    queues.QueueSendJob(job);
    return 0;
}

bool OutgoingText::DealSendRoomText(MsgInfo& job)
{
    job.msgdata = EscapeText(job.msgdata);
    RoomInfo room;
    host.SessionGetRoom(job.roomid, room);
    CSImDB* db = host.ImDB();
    const std::string logText = job.roomsrv + "+++" + job.msgdata;
    if (room.roomsrv.rfind("@temp") != std::string::npos) {
        // The server has not confirmed the room: the text waits in the store.
        if (logger)
            logger->Write("缓存消息", logText, 2);
        job.cache = 1;
        if (db)
            db->SaveOwnMsg(&job);
        return true;
    }
    job.cache = 0;
    if (db)
        db->SaveOwnMsg(&job);
    if (logger)
        logger->Write("发送消息", logText, 2);
    TextMsgInfo payload;
    payload.chatKind = 1;
    payload.msgId = job.msgid;
    payload.fromJid = job.fromjid;
    payload.toJid = job.roomsrv;
    payload.nick = job.sendnick;
    payload.body = job.msgdata;
    imLogic.SendText(payload);
    return true;
}
