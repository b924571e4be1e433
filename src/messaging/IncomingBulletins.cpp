#include "messaging/IncomingBulletins.h"

#include "foundation/CSMd5.h"
#include "foundation/CSServerClock.h"
#include "messaging/ContactDirectory.h"
#include "messaging/IncomingChat.h"
#include "messaging/JobHandlers.h"
#include "messaging/MediaFolders.h"
#include "messaging/MessageQueues.h"
#include "messaging/OwnMessages.h"
#include "store/CSImDB.h"

IncomingBulletins::IncomingBulletins(MessagingHost& hostRef, GroupHost& groupRef, MessageQueues& queuesRef,
                                     ContactDirectory& contactsRef, MediaFolders& foldersRef, IncomingChat& singleRef,
                                     CSServerClock& clock)
    : host(hostRef),
      group(groupRef),
      queues(queuesRef),
      contacts(contactsRef),
      folders(foldersRef),
      single(singleRef),
      serverClock(clock)
{}

void IncomingBulletins::OnRecvBulletin(MsgInfo& job)
{
    queues.QueueRecvJob(job);
}

void IncomingBulletins::CompletePicture(MsgInfo& msg)
{
    // One thumbnail per picture address, shared by every bulletin that shows it.
    std::string name = msg.picturl;
    md5HexLower(name);
    msg.pictpath = folders.GetPictDir() + name + "_small." + MediaFolders::SafeExtension(msg.pictext);
    single.KeepPicture(msg);
}

void IncomingBulletins::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnRecv(RecvWorker::DealBulletinMsg, [this](MsgInfo& msg) { return DealBulletinMsg(msg); });
}

bool IncomingBulletins::DealBulletinMsg(MsgInfo& msg)
{
    const std::string ownUid = host.OwnUid();
    if (msg.fromuid == ownUid)
        return true;
    // Only the user's own organisations speak to the user; a bulletin naming
    // another would open a board nobody of it wrote to.
    if (!contacts.BelongsToOrg(msg.boardid))
        return true;
    if (msg.isecho)
        msg.fromuid = ownUid;
    // Under the name the sender is shown under: the one the user knows, else
    // his number; never the nick the stanza wrote.
    RoomUserInfo sender;
    contacts.FillContactInfo(msg.fromuid, sender);
    msg.sendnick = sender.name;
    const std::string now = serverClock.NowText();
    if (msg.delay != 1)
        msg.msgdate = now;

    RoomInfo room;
    room.roomid = msg.roomid;
    room.roomtype = ROOMTYPE_BULLETIN;
    room.roomstate = RoomState::Active;
    room.roomname = msg.boardname;
    room.name = msg.boardname;
    room.roomorg = msg.boardid;
    room.roomdesc = "公告";
    room.roomdate = msg.msgdate;

    switch (msg.msgtype) {
    case MSG_BULLETIN_PICTURE:
        CompletePicture(msg);
        break;
    case MSG_BULLETIN_VOICE:
        single.CompleteVoice(msg);
        break;
    case MSG_BULLETIN_FRIEND_CARD:
    case MSG_BULLETIN_MEMBER_CARD:
        msg.msgdata = single.BuildCardJson(msg);
        break;
    default:
        break;
    }
    msg.isread = 0;
    room.roomdate = msg.msgdate;
    CSImDB* db = host.ImDB();

    if (msg.isecho) {
        RoomInfo own;
        own.roomid = BulletinRoomId(msg.boardid);
        own.roomtype = ROOMTYPE_BULLETIN;
        own.roomname = msg.boardname;
        own.roomdate = now;
        msg.msgstate = MSGSTATE_CONFIRMED;
        msg.msgid = OwnMessages::NewMsgId();
        msg.isread = 1;
        msg.isroomchat = 0;
        msg.fromjid = host.OwnJid();
        msg.fromuid = ownUid;
        msg.sendnick = host.OwnInfo().displayName;
        own.lastmsg = msg;
        if (db && !db->SaveMsgToRoom(own, msg))
            return false;
        host.SessionAddOrUpdate(own);
        single.FetchFile(IncomingChat::FileOf(msg));
        return true;
    }
    room.lastmsg = msg;
    int duplicate = 0;
    if (db && !db->SaveMsgToRoom(room, msg, &duplicate))
        return false;
    // A bulletin handed over again (after a lost connection) is shown once;
    // its file, once stored, is asked for after it is told.
    const MsgInfo file = IncomingChat::FileOf(msg);
    if (duplicate == 1) {
        single.FetchFile(file);
        return true;
    }
    msg.msgdate = CSImDB::FormatMsgDate(msg.msgdate);
    room.lastmsg = msg;
    host.SessionAddOrUpdate(room);
    msg.unread = room.unread;
    group.RaiseRoomChat(MsgInfo(msg), std::move(room));
    single.FetchFile(file);
    return true;
}
