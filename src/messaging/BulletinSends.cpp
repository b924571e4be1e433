/*
 * Builds the jobs for posts into an organisation's bulletin conversation and for clearing its
 * unread count. A text or emoticon post runs through NewPost and is then shown and queued by
 * OwnMessages; pictures and voice recordings go on to OutgoingMedia instead. RegisterJobs ties the
 * queued job kinds to their workers, which later run on the same MsgInfo, so whatever a worker
 * needs must be put into the job when it is queued.
 */
#include "messaging/BulletinSends.h"

#include "foundation/CSServerClock.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "messaging/OutgoingMedia.h"
#include "messaging/OutgoingText.h"
#include "messaging/OwnMessages.h"
#include "store/CSImDB.h"

BulletinSends::BulletinSends(OwnMessages& ownRef, OutgoingText& textRef, OutgoingMedia& mediaRef)
    : own(ownRef), text(textRef), media(mediaRef)
{}

bool BulletinSends::MakeBulletinRoomId(const std::string& orgid, std::string& roomid)
{
    if (orgid.empty())
        return false;
    roomid = BulletinRoomId(orgid);
    return true;
}

// Makes an own message of the given type first, then ToBulletin turns it into a bulletin post of
// the organisation. The callers add the content afterwards.
MsgInfo BulletinSends::NewPost(int msgtype, std::string& msgid, double& oleTime, const std::string& orgid,
                               const std::string& orgName)
{
    MsgInfo job = own.NewJob(msgtype, msgid, oleTime);
    OwnMessages::ToBulletin(job, orgid, orgName);
    return job;
}

SendAnswer BulletinSends::ClearBulletinUnread(const std::string& orgid, const std::string& displayName)
{
    // Checked before anything is built, as in the other queued sends, so an offline call leaves no
    // job behind and, where there are out parameters, msgid and oleTime untouched.
    if (own.host.IsOffline())
        return kSendOffline;
    // Built by hand instead of through NewPost, since this is no message to show.
    // DealClearBulletinUnread reads back roomid, auxtext as the room name and msgdate as the room
    // date.
    MsgInfo job;
    own.serverClock.Now(job.msgdate, job.msgtime);
    job.msgtype = MSG_CLEAR_BULLETIN_UNREAD;
    job.roomid = BulletinRoomId(orgid);
    job.auxtext = displayName;
    own.queues.QueueSendJob(job);
    return kSendQueued;
}

SendAnswer BulletinSends::SendBulletinText(std::string& msgid, double& oleTime, const std::string& orgid,
                                           const std::string& orgName, const std::string& text)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = NewPost(MSG_BULLETIN_TEXT, msgid, oleTime, orgid, orgName);
    job.msgdata = text;
    return own.ShowAndQueue(job);
}

SendAnswer BulletinSends::SendBulletinEmotion(std::string& msgid, double& oleTime, const std::string& orgid,
                                              const std::string& orgName, const std::string& text)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = NewPost(MSG_BULLETIN_EMOTION, msgid, oleTime, orgid, orgName);
    job.msgdata = text;
    return own.ShowAndQueue(job);
}

SendAnswer BulletinSends::SendBulletinPict(std::string& msgid, double& oleTime, const std::string& orgid,
                                           const std::string& orgName, const std::string& path)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = NewPost(MSG_BULLETIN_PICTURE, msgid, oleTime, orgid, orgName);
    return media.QueuePictureFile(job, path);
}

SendAnswer BulletinSends::SendBulletinPictData(std::string& msgid, double& oleTime, const std::string& orgid,
                                               const std::string& orgName, const char* bytes, const int* length)
{
    if (own.host.IsOffline())
        return kSendOffline;
    MsgInfo job = NewPost(MSG_BULLETIN_PICTURE, msgid, oleTime, orgid, orgName);
    // A null length counts as 0 bytes.
    return media.QueuePictureData(job, bytes, length ? *length : 0);
}

bool BulletinSends::SendBulletinVoiceFile(const std::string& orgid, const std::string& orgName,
                                          const std::string& wavPath)
{
    std::string msgid;
    double oleTime = 0;
    MsgInfo job = NewPost(MSG_BULLETIN_VOICE, msgid, oleTime, orgid, orgName);
    // The recording is stored first, whatever the connection; being offline only turns the result
    // to false.
    return media.StoreVoiceFile(job, wavPath) && !own.host.IsOffline();
}

// The handlers capture this object, so it must outlive them. Voice has no entry here because
// SendBulletinVoiceFile queues no job itself.
void BulletinSends::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnSend(SendWorker::DealSendBulletinText, [this](MsgInfo& job) { text.DealSendText(job); });
    jobs.OnSend(SendWorker::DealSendBulletinEmotion, [this](MsgInfo& job) { media.DealSendEmotion(job); });
    jobs.OnSend(SendWorker::DealSendBulletinPict, [this](MsgInfo& job) { media.DealSendPicture(job); });
    jobs.OnSend(SendWorker::DealClearBulletinUnread, [this](MsgInfo& job) { DealClearBulletinUnread(job); });
}

bool BulletinSends::DealClearBulletinUnread(MsgInfo& job)
{
    RoomInfo room;
    room.roomtype = ROOMTYPE_BULLETIN;
    room.roomid = job.roomid;
    room.roomname = job.auxtext;
    room.roomdate = job.msgdate;
    CSImDB* db = own.host.ImDB();
    // The session is touched only after the database refresh succeeds, so a missing or failing
    // database leaves it as it was.
    if (!db || !db->RefreshRoomUnread(room))
        return false;
    own.host.SessionAddOrUpdate(room);
    return true;
}
