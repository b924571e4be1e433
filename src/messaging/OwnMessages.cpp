/*
 * Takes the user's own messages from a new job to a stored row and a registered id. A job gets its
 * sender and address, is shown in the session list, is marked with its session and goes through
 * the uploads object to the send queue. The send step then stores it by kind, and only a job that
 * Store answers true for is registered and sent. endingMark turns that same step into a failing
 * one for the jobs of a session being ended, while storeLock and scannedMark guard the scan for
 * messages left as being sent.
 */
#include "messaging/OwnMessages.h"

#include "chatcore/Jid.h"
#include "chat/CSChatConfig.h"
#include "chat/ChatMsgHead.h"
#include "foundation/CSLogger.h"
#include "foundation/CSServerClock.h"
#include "foundation/Guid.h"
#include "messaging/ContactDirectory.h"
#include "messaging/MessageQueues.h"
#include "messaging/RoomCreation.h"
#include "messaging/SentMessages.h"
#include "records/MsgKinds.h"
#include "store/CSImDB.h"

#include <list>
#include <utility>
#include <vector>

// The callback uses queues, which is declared before uploads and so is already bound when uploads
// is built. It runs under the uploads object's lock, so it must not call back into that object.
OwnMessages::OwnMessages(MessagingHost& hostRef, MessageQueues& queuesRef, SentMessages& sentRef,
                         ContactDirectory& contactsRef, chatcore::IMLogic& logic, CSServerClock& clock)
    : host(hostRef),
      queues(queuesRef),
      sent(sentRef),
      contacts(contactsRef),
      imLogic(logic),
      serverClock(clock),
      uploads([this](const MsgInfo& job) { queues.QueueSendJob(job); })
{}

std::string OwnMessages::NewMsgId()
{
    return newGuidMd5Hex();
}

// The sender is read from the host when the job is built, not when it is sent, so a job keeps the
// identity it was written under.
void OwnMessages::FillSender(MsgInfo& job)
{
    job.msgstate = MSGSTATE_SENDING;
    job.isread = 1;
    job.fromjid = host.OwnJid();
    job.fromuid = host.OwnUid();
    job.sendnick = host.OwnInfo().displayName;
}

MsgInfo OwnMessages::NewJobAt(int msgtype, const std::string& msgdate, double oleTime)
{
    MsgInfo job;
    job.msgtype = msgtype;
    FillSender(job);
    job.msgdate = msgdate;
    job.msgtime = oleTime;
    job.msgid = NewMsgId();
    return job;
}

MsgInfo OwnMessages::NewJob(int msgtype, std::string& msgid, double& oleTime)
{
    std::string msgdate;
    serverClock.Now(msgdate, oleTime);
    MsgInfo job = NewJobAt(msgtype, msgdate, oleTime);
    msgid = job.msgid;
    return job;
}

// Each field is derived from the one before it: the uid from the completed JID, then the
// conversation id from the uid. The order of these lines therefore matters.
void OwnMessages::ToPeer(MsgInfo& job, const std::string& peerJid)
{
    job.tojid = chatcore::jid::completed(peerJid, host.ChatDomainSuffix());
    job.touid = chatcore::jid::uid(job.tojid);
    job.roomid = job.touid;
    job.isroomchat = 0;
}

// The address is also kept in roomsrv, which StoreRoomSend falls back on when the session list has
// no address for the room.
void OwnMessages::ToRoom(MsgInfo& job, const std::string& roomid, const std::string& roomJid)
{
    job.tojid = roomJid;
    job.roomsrv = roomJid;
    job.roomid = roomid;
    job.isroomchat = 1;
}

// No receiver is set here, as Store picks the bulletin service for these jobs. The job must
// already have a bulletin msgtype, because IsBulletin goes by the type and not by these fields.
void OwnMessages::ToBulletin(MsgInfo& job, const std::string& orgid, const std::string& orgName)
{
    job.roomid = BulletinRoomId(orgid);
    job.auxtext = orgid;
    job.boardid = orgid;
    job.boardname = orgName;
    job.isroomchat = 0;
}

// Callers test this before isroomchat, which is 0 for bulletins too. A bulletin kind missing from
// the list would be stored and sent as a one-to-one message.
bool OwnMessages::IsBulletin(const MsgInfo& job)
{
    switch (job.msgtype) {
    case MSG_BULLETIN_TEXT:
    case MSG_BULLETIN_EMOTION:
    case MSG_BULLETIN_PICTURE:
    case MSG_BULLETIN_VOICE:
    case MSG_BULLETIN_FRIEND_CARD:
    case MSG_BULLETIN_MEMBER_CARD:
    case MSG_BULLETIN_FILE_SENT:
        return true;
    default:
        return false;
    }
}

void OwnMessages::ShowQueued(const MsgInfo& job, const std::string& summary)
{
    RoomInfo room;
    if (IsBulletin(job)) {
        room = BulletinConversation(job);
    } else if (job.isroomchat == 1) {
        room.roomid = job.roomid;
        room.roomsrv = job.roomsrv;
        // A room first listed by what the user writes in it (one the user
        // was just brought into) is listed as the room it is.
        RoomInfo stored;
        CSImDB* db = host.ImDB();
        // Type and name are taken only from a row that carries the id asked for; otherwise they
        // keep their defaults.
        if (db && db->SelectRoom(job.roomid, stored) && stored.roomid == job.roomid) {
            room.roomtype = stored.roomtype;
            room.roomname = stored.roomname;
        }
    } else {
        room.roomid = job.roomid;
        room.roomtype = ROOMTYPE_SINGLE;
    }
    room.lastmsg = job;
    // Only the copy in the list gets the formatted date and the summary. The job keeps its own
    // date and text, which are what is queued.
    room.lastmsg.msgdate = CSImDB::FormatMsgDate(job.msgdate);
    if (!summary.empty())
        room.lastmsg.msgdata = summary;
    room.roomdate = job.msgdate;
    host.SessionAddOrUpdate(room);
}

SendAnswer OwnMessages::ShowAndQueue(const MsgInfo& job, const std::string& summary)
{
    ShowQueued(job, summary);
    MsgInfo marked = job;
    // Marked before it is handed over, since the job may reach the send queue within that very
    // call. Ending compares this mark to tell whether the job's session is being ended.
    marked.session = host.SessionMark();
    uploads.QueueInTurn(marked);
    return kSendQueued;
}

SendAnswer OwnMessages::ShowAndUpload(const MsgInfo& job, const std::string& summary, OutgoingUploads::Upload upload)
{
    ShowQueued(job, summary);
    MsgInfo marked = job;
    marked.session = host.SessionMark();
    uploads.UploadThenQueue(marked, std::move(upload));
    return kSendQueued;
}

void OwnMessages::EndSession()
{
    const std::uint64_t mark = host.SessionMark();
    if (mark == 0)
        return;
    // The uploads first, so that none ends into the queue once it is taken;
    // what was queued goes before what was held, in each conversation.
    std::vector<MsgInfo> held = uploads.TakeHeld();
    std::vector<MsgInfo> unsent = queues.TakeOwnSends(mark);
    for (MsgInfo& part : held)
        unsent.push_back(std::move(part));
    // Set before the jobs are run, because Store reads it: without it the workers below would send
    // these messages instead of failing them.
    endingMark = mark;
    // Each through its own worker, so it is stored as a sent one of its kind
    // would be; the store step fails it (Store).
    for (MsgInfo& job : unsent) {
        // Store fails only jobs with the ending mark. With mark 7 ending, a held job marked 6
        // would pass that test and be sent if it were run, so it is stored as failed directly.
        if (job.session == mark)
            queues.RunSendJob(job);
        else
            StoreFailed(job);
    }
    sent.FailSession(mark);
}

void OwnMessages::FailLeftSending()
{
    const std::uint64_t mark = host.SessionMark();
    CSImDB* db = host.ImDB();
    const std::string ownUid = host.OwnUid();
    // The exchange comes last, so a call made before there is a database or an own uid does not
    // use up the session's one scan. It tests and records in one step: with mark 5, the first call
    // gets 0 back and goes on, the next gets 5 and returns.
    if (mark == 0 || !db || ownUid.empty() || scannedMark.exchange(mark) == mark)
        return;
    std::list<MsgInfo> left;
    {
        std::lock_guard<std::mutex> hold(storeLock);
        if (!db->SelectOwnSending(ownUid, left))
            return;
        for (auto it = left.begin(); it != left.end();) {
            // A file is offered to be sent again by its own state; a voice
            // recording is stored without being sent.
            const MsgContent content = MsgContentOf(it->msgtype);
            const bool sendsWithReceipt = content == MsgContent::Text || content == MsgContent::Emotion ||
                                          content == MsgContent::Picture || content == MsgContent::Card;
            if (!sendsWithReceipt || sent.Pending(it->msgid)) {
                // erase gives the next element, so the loop steps forward itself only for messages
                // it keeps. What stays in the list is what the windows are told about.
                it = left.erase(it);
                continue;
            }
            db->UpdateMsgState(it->msgid, MSGSTATE_TIMEOUT);
            it->msgstate = MSGSTATE_TIMEOUT;
            ++it;
        }
    }
    // Raised once storeLock is released, so that whatever handles the event holds up no
    // StoreAndSend.
    for (const MsgInfo& msg : left)
        host.RaiseSendTimeOut(msg);
}

// endingMark is 0 until a session ends, so a job without a mark has to be ruled out first or it
// would match.
bool OwnMessages::Ending(const MsgInfo& job) const
{
    return job.session != 0 && job.session == endingMark.load();
}

RoomInfo OwnMessages::SingleConversation(const MsgInfo& job)
{
    RoomInfo room;
    room.roomid = job.roomid;
    room.roomtype = ROOMTYPE_SINGLE;
    room.roomdate = job.msgdate;
    room.creator = job.fromjid;
    room.hide = 0;
    // A file's conversation row has always named its peer as well.
    if (job.msgtype == MSG_SINGLE_FILE_SENT)
        room.uid = job.roomid;
    // Settled as its session ends, on the caller's thread: named from what is
    // known, never by asking the directory, which a sign-out must not wait for.
    if (Ending(job)) {
        RoomInfo listed;
        // A conversation no longer listed simply goes without a picture.
        if (host.SessionGetRoom(job.roomid, listed))
            room.roomheadappear = listed.roomheadappear;
        room.roomname = contacts.ShownName(job.touid);
        return room;
    }
    RoomUserInfo peer;
    contacts.FillContactInfo(job.touid, peer);
    room.roomname = peer.name;
    room.roomheadappear = peer.photourllocalstore;
    // Beyond building the row, this renames and repictures the conversation in the session list
    // from the contact just looked up.
    host.SessionSetRoomName(room.roomid, room.roomname);
    host.SessionSetRoomHeadAppear(room.roomid, room.roomheadappear);
    return room;
}

void OwnMessages::SaveSingle(RoomInfo& room, const MsgInfo& job)
{
    room.lastmsg = job;
    if (CSImDB* db = host.ImDB())
        db->SaveOwnSingleChatMsg(room);
}

RoomInfo OwnMessages::BulletinConversation(const MsgInfo& job)
{
    RoomInfo room;
    room.roomid = job.roomid;
    room.roomtype = ROOMTYPE_BULLETIN;
    room.roomname = job.boardname;
    room.creator = host.OwnJid();
    room.roomdate = job.msgdate;
    room.hide = 0;
    room.iscreator = 0;
    return room;
}

// False tells StoreAndSend not to send: the job was failed, or it is kept for a room that has no
// final address yet.
bool OwnMessages::Store(MsgInfo& job, std::string& to, const std::string& summary)
{
    if (Ending(job)) {
        StoreFailed(job);
        return false;
    }
    // Each stamped with the time of sending, not of typing.
    if (IsBulletin(job)) {
        serverClock.Now(job.msgdate, job.msgtime);
        StoreBulletinSend(job, summary);
        to = CSChatConfig::BulletinService();
        return true;
    }
    if (job.isroomchat == 1) {
        serverClock.Now(job.msgdate, job.msgtime);
        return StoreRoomSend(job, to);
    }
    // The conversation's row keeps the time the message was written.
    RoomInfo room = SingleConversation(job);
    // Stamped only after the row was built from the job. A message written at 10:00 and sent at
    // 10:02 gives a row dated 10:00 and a message dated 10:02; swapping the two lines would date
    // both 10:02.
    serverClock.Now(job.msgdate, job.msgtime);
    SaveSingle(room, job);
    to = job.tojid;
    return true;
}

bool OwnMessages::StoreRoomSend(MsgInfo& job, std::string& to)
{
    RoomInfo room;
    host.SessionGetRoom(job.roomid, room);
    // Judged by the address listed now, not by the job's: a job queued under a temporary address
    // goes out normally if the room has been confirmed since. The cache flag is set before the job
    // is saved.
    const bool waiting = RoomCreation::IsTempJid(room.roomsrv);
    job.cache = waiting ? kCacheKeptMsg : kCacheNone;
    if (CSImDB* db = host.ImDB())
        db->SaveOwnMsg(&job);
    // The log names a message by its id: what people write stays out of it.
    if (waiting && logger)
        logger->Write("缓存消息", job.roomsrv + "+++" + job.msgid, 2);
    // Where the room is now: a job queued before the room's confirmation
    // still carries the address it had then.
    to = room.roomsrv.empty() ? job.roomsrv : room.roomsrv;
    return !waiting;
}

void OwnMessages::StoreBulletinSend(MsgInfo& job, const std::string& summary)
{
    // Saved before the summary is put in, so the database gets the message's own text and only the
    // session list shows the summary.
    RoomInfo room = SaveInBulletin(job);
    if (!summary.empty())
        room.lastmsg.msgdata = summary;
    host.SessionAddOrUpdate(room);
}

// The row takes its date from the job, so callers stamp the job first.
RoomInfo OwnMessages::SaveInBulletin(MsgInfo& job)
{
    RoomInfo room = BulletinConversation(job);
    room.lastmsg = job;
    if (CSImDB* db = host.ImDB())
        db->SaveMsgToRoom(room, job);
    return room;
}

// msgstate is stored as the caller left it, which lets StoreFailed use this for its failed
// messages.
void OwnMessages::StoreUnsent(MsgInfo& job)
{
    serverClock.Now(job.msgdate, job.msgtime);
    if (IsBulletin(job)) {
        SaveInBulletin(job);
    } else if (CSImDB* db = host.ImDB()) {
        db->SaveOwnMsg(&job);
    }
}

void OwnMessages::StoreFailed(MsgInfo& job, SendAnswer refused)
{
    // Set before any of the branches, since each of them writes the state with the message.
    job.msgstate = MSGSTATE_TIMEOUT;
    if (IsBulletin(job) || job.isroomchat == 1) {
        StoreUnsent(job);
    } else {
        serverClock.Now(job.msgdate, job.msgtime);
        // Built after the stamp, unlike in Store, so the row and the message both carry the time
        // of the failure.
        RoomInfo room = SingleConversation(job);
        SaveSingle(room, job);
    }
    host.RaiseSendTimeOut(job, refused);
}

void OwnMessages::StoreCompleted(const MsgInfo& job, const std::string& summary)
{
    if (CSImDB* db = host.ImDB())
        db->InsertOrUpdateMsg(&job);
    RoomInfo room;
    if (host.SessionGetRoom(job.roomid, room)) {
        room.lastmsg = job;
        room.lastmsg.msgdate = CSImDB::FormatMsgDate(job.msgdate);
        // Set without a test for empty, unlike in ShowQueued: an empty summary shows as an empty
        // text.
        room.lastmsg.msgdata = summary;
        host.SessionAddOrUpdate(room);
    }
}

// The job keeps its date here, and the session list is left as it is.
void OwnMessages::StoreFailedOver(MsgInfo& job)
{
    job.msgstate = MSGSTATE_TIMEOUT;
    if (CSImDB* db = host.ImDB())
        db->InsertOrUpdateMsg(&job);
    host.RaiseSendTimeOut(job);
}

// The receiver comes from Store and not from job.tojid, which ToBulletin leaves unset and which
// may be out of date for a room.
void OwnMessages::FillHead(ChatMsgHead& head, const MsgInfo& job, const std::string& to)
{
    if (IsBulletin(job)) {
        head.chatKind = 2;
        head.orgCode = job.boardid;
        head.orgName = job.boardname;
    } else {
        head.chatKind = job.isroomchat == 1 ? 1 : 0;
    }
    head.msgId = job.msgid;
    head.fromJid = job.fromjid;
    head.toJid = to;
    head.nick = job.sendnick;
}

void OwnMessages::RegisterSent(const MsgInfo& job, const std::string& to)
{
    sent.AddSentMsg(&job);
    if (logger)
        logger->Write("发送消息", to + "+++" + job.msgid, 2);
}
