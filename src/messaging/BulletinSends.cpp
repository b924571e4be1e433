#include "messaging/BulletinSends.h"

#include "chat/CSChatConfig.h"
#include "chat/EmotionMsgInfo.h"
#include "chat/IMLogic.h"
#include "chat/PictMsgInfo.h"
#include "chat/TextMsgInfo.h"
#include "foundation/CSServerClock.h"
#include "foundation/PathUtil.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "messaging/OutgoingMedia.h"
#include "messaging/OutgoingText.h"
#include "messaging/SentMessages.h"
#include "store/CSImDB.h"

BulletinSends::BulletinSends(MessagingHost& hostRef, MessageQueues& queuesRef, SentMessages& sentRef,
                             OutgoingMedia& mediaRef, chatcore::IMLogic& logic, CSServerClock& clock)
    : host(hostRef), queues(queuesRef), sent(sentRef), media(mediaRef), imLogic(logic), serverClock(clock)
{}

bool BulletinSends::MakeBulletinRoomId(const std::string& orgid, std::string& roomid)
{
    if (orgid.empty())
        return false;
    roomid = "bulletin" + orgid;
    return true;
}

MsgInfo BulletinSends::NewPost(int msgtype, std::string& msgid, double& oleTime, const std::string& orgid,
                               const std::string& orgName)
{
    MsgInfo job;
    serverClock.Now(job.msgdate, job.msgtime);
    oleTime = job.msgtime;
    job.msgid = OutgoingText::NewMsgId();
    msgid = job.msgid;
    job.msgtype = msgtype;
    job.auxtext = orgid;
    job.sendnick = orgName;
    return job;
}

int BulletinSends::ClearBulletinUnread(const std::string& orgid, const std::string& displayName)
{
    if (host.IsOffline())
        return 1;
    MsgInfo job;
    serverClock.Now(job.msgdate, job.msgtime);
    job.msgtype = MSG_CLEAR_BULLETIN_UNREAD;
    job.roomid = "bulletin" + orgid;
    job.auxtext = displayName;
    queues.QueueSendJob(job);
    return 0;
}

int BulletinSends::SendBulletinText(std::string& msgid, double& oleTime, const std::string& orgid,
                                    const std::string& orgName, const std::string& text)
{
    if (host.IsOffline())
        return 1;
    MsgInfo job = NewPost(MSG_BULLETIN_TEXT, msgid, oleTime, orgid, orgName);
    job.msgdata = text;
    queues.QueueSendJob(job);
    return 0;
}

int BulletinSends::SendBulletinEmotion(std::string& msgid, double& oleTime, const std::string& orgid,
                                       const std::string& orgName, const std::string& text)
{
    if (host.IsOffline())
        return 1;
    MsgInfo job = NewPost(MSG_BULLETIN_EMOTION, msgid, oleTime, orgid, orgName);
    job.msgdata = text;
    queues.QueueSendJob(job);
    return 0;
}

int BulletinSends::QueuePicture(MsgInfo& job, bool made, const std::string& full, const std::string& preview,
                                const std::string& format)
{
    if (!made)
        return 6;
    job.msgstate = MSGSTATE_SENDING;
    job.isread = 1;
    job.isroomchat = 0;
    job.pictext = format;
    job.pictpath = preview;
    job.voicepath = full;
    job.fromjid = host.OwnJid();
    job.fromuid = host.OwnUid();
    queues.QueueSendJob(job);
    return 0;
}

int BulletinSends::SendBulletinPict(std::string& msgid, double& oleTime, const std::string& orgid,
                                    const std::string& orgName, const std::string& path)
{
    if (host.IsOffline())
        return 1;
    MsgInfo job = NewPost(MSG_BULLETIN_PICTURE, msgid, oleTime, orgid, orgName);
    job.roomid = "bulletin" + orgid;
    std::string full, preview, format;
    const bool made = media.CopyPictToYuanTuDirAndCreateNail(job.roomid, job.msgid, path, full, preview, format);
    return QueuePicture(job, made, full, preview, format);
}

int BulletinSends::SendBulletinPictData(std::string& msgid, double& oleTime, const std::string& orgid,
                                        const std::string& orgName, const char* bytes, const int* length)
{
    if (host.IsOffline())
        return 1;
    MsgInfo job = NewPost(MSG_BULLETIN_PICTURE, msgid, oleTime, orgid, orgName);
    job.roomid = "bulletin" + orgid;
    std::string full, preview, format;
    const bool made = length && media.CopyPictToYuanTuDirAndCreateNailFromMemData(job.roomid, job.msgid, bytes, *length,
                                                                                  full, preview, format);
    return QueuePicture(job, made, full, preview, format);
}

RoomInfo BulletinSends::Conversation(const MsgInfo& job, const std::string& orgName)
{
    RoomInfo room;
    room.roomid = "bulletin" + job.auxtext;
    room.roomtype = ROOMTYPE_BULLETIN;
    room.roomname = orgName;
    room.roomheadappear = bulletinHead;
    room.creator = host.OwnJid();
    room.roomdate = job.msgdate;
    room.hide = 0;
    room.iscreator = 0;
    return room;
}

void BulletinSends::Store(MsgInfo& stored, const std::string& orgName, const std::string& summary)
{
    RoomInfo room = Conversation(stored, orgName);
    room.lastmsg = stored;
    if (CSImDB* db = host.ImDB())
        db->SaveMsgToRoom(room, stored);
    room.lastmsg.msgdata = summary;
    host.SessionAddOrUpdate(room);
}

namespace {

// The stored own post of a queued one, stamped with the time of sending.
MsgInfo storedPost(const MsgInfo& job, MessagingHost& host, CSServerClock& clock)
{
    MsgInfo stored;
    stored.roomid = "bulletin" + job.auxtext;
    stored.auxtext = job.auxtext;
    stored.boardid = job.auxtext;
    stored.fromjid = host.OwnJid();
    stored.fromuid = host.OwnUid();
    stored.msgid = job.msgid;
    stored.msgtype = job.msgtype;
    stored.msgstate = MSGSTATE_SENDING;
    stored.isroomchat = 0;
    stored.isread = 1;
    stored.sendnick = host.OwnInfo().displayName;
    clock.Now(stored.msgdate, stored.msgtime);
    return stored;
}

template <class Payload>
void fillHead(Payload& payload, const MsgInfo& job, const std::string& orgName, MessagingHost& host)
{
    payload.chatKind = 2;
    payload.orgCode = job.auxtext;
    payload.orgName = orgName;
    payload.msgId = job.msgid;
    payload.fromJid = host.OwnJid();
    payload.toJid = CSChatConfig::BulletinService();
    payload.nick = host.OwnInfo().displayName;
}

}  // namespace

void BulletinSends::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealSendBulletinText, [this](MsgInfo& job) { DealSendBulletinText(job); });
    jobs.OnSend(SendWorker::DealSendBulletinEmotion, [this](MsgInfo& job) { DealSendBulletinEmotion(job); });
    jobs.OnSend(SendWorker::DealSendBulletinPict, [this](MsgInfo& job) { DealSendBulletinPict(job); });
    jobs.OnSend(SendWorker::DealClearBulletinUnread, [this](MsgInfo& job) { DealClearBulletinUnread(job); });
}

bool BulletinSends::DealSendBulletinText(MsgInfo& job)
{
    const std::string orgName = job.sendnick;
    MsgInfo stored = storedPost(job, host, serverClock);
    stored.msgdata = OutgoingText::EscapeText(job.msgdata);
    // The session list shows the text as typed.
    Store(stored, orgName, job.msgdata);

    TextMsgInfo payload;
    fillHead(payload, job, orgName, host);
    payload.body = stored.msgdata;
    sent.AddSentMsg(&stored);
    imLogic.SendText(payload);
    return true;
}

bool BulletinSends::DealSendBulletinEmotion(MsgInfo& job)
{
    const std::string orgName = job.sendnick;
    MsgInfo stored = storedPost(job, host, serverClock);
    stored.msgdata = job.msgdata;
    Store(stored, orgName, job.msgdata);

    EmotionMsgInfo payload;
    fillHead(payload, job, orgName, host);
    payload.src = job.msgdata;
    sent.AddSentMsg(&stored);
    imLogic.SendOtherEmotion(payload);
    return true;
}

bool BulletinSends::DealSendBulletinPict(MsgInfo& job)
{
    int previewSize = 0;
    const std::string preview = OutgoingMedia::EncodePreview(job.pictpath, previewSize);
    std::string answer;
    const std::string orgName = job.sendnick;
    if (!media.Upload(job.voicepath, answer)) {
        // Kept as failed, never shown as sent.
        serverClock.Now(job.msgdate, job.msgtime);
        job.msgstate = MSGSTATE_TIMEOUT;
        job.sendnick = host.OwnInfo().displayName;
        RoomInfo room = Conversation(job, orgName);
        room.lastmsg = job;
        if (CSImDB* db = host.ImDB())
            db->SaveMsgToRoom(room, job);
        host.RaiseSendTimeOut(job);
        return false;
    }
    serverClock.Now(job.msgdate, job.msgtime);
    job.sendnick = host.OwnInfo().displayName;
    job.boardid = job.auxtext;
    // The stored post keeps its local paths.
    Store(job, orgName, "[图片]");

    PictMsgInfo payload;
    fillHead(payload, job, orgName, host);
    payload.fromJid = job.fromjid;
    payload.thumbnail = preview;
    payload.size = std::to_string(previewSize);
    payload.fileName = OutgoingText::NewMsgId() + "." + job.pictext;
    payload.pictType = job.pictext;
    payload.url = answer;
    sent.AddSentMsg(&job);
    imLogic.SendPict(payload);
    return true;
}

bool BulletinSends::DealClearBulletinUnread(MsgInfo& job)
{
    RoomInfo room;
    room.roomtype = ROOMTYPE_BULLETIN;
    room.roomid = job.roomid;
    room.roomname = job.auxtext;
    room.roomdate = job.msgdate;
    CSImDB* db = host.ImDB();
    if (!db || !db->RefreshRoomUnread(room))
        return false;
    host.SessionAddOrUpdate(room);
    return true;
}

bool BulletinSends::SendBulletinVoiceFile(const std::string& orgid, const std::string& orgName,
                                          const std::string& wavPath)
{
    MsgInfo record;
    serverClock.Now(record.msgdate, record.msgtime);
    record.msgid = OutgoingText::NewMsgId();
    if (wavPath.empty())
        return false;
    std::string amrPath, answer;
    if (!media.ConvertAndUploadVoice(wavPath, amrPath, answer))
        return false;
    record.auxtext = orgid;
    record.boardid = orgid;
    record.msgstate = MSGSTATE_SENDING;
    record.msgtype = MSG_BULLETIN_VOICE;
    record.roomid = "bulletin" + orgid;
    record.isread = 1;
    record.isroomchat = 0;
    record.pictext = "amr";
    record.voiceurl = answer;
    record.voicepath = amrPath;
    record.fromjid = host.OwnJid();
    record.fromuid = host.OwnUid();
    record.sendnick = host.OwnInfo().displayName;
    record.filesizevalue = static_cast<std::uint64_t>(getFileSize(amrPath));
    RoomInfo room = Conversation(record, orgName);
    room.lastmsg = record;
    if (CSImDB* db = host.ImDB())
        db->SaveMsgToRoom(room, record);
    return !host.IsOffline();
}
