/*
 * Applies signatures and pictures published by contacts to the stores, the caches and the windows.
 * Each received item is packed into a job, queued, unpacked by the receive worker and dispatched
 * by type, 1 for a signature and 2 for a picture. A signature is applied on the spot, a picture
 * only when its fetch calls back with a local path. An item with the user's own uid also changes
 * the own profile.
 */
#include "messaging/ProfileUpdates.h"

#include "foundation/StringUtil.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "store/CSAppDB.h"
#include "store/CSRstDB.h"

ProfileUpdates::ProfileUpdates(MessagingHost& hostRef, GroupHost& groupRef, MessageQueues& queuesRef)
    : host(hostRef), group(groupRef), queues(queuesRef)
{}

void ProfileUpdates::OnRecvPubsub(PubsubItem& item)
{
    MsgInfo job;
    job.msgtype = MSG_VCARD;
    job.fromjid = item.pubsubJid;
    job.fromuid = item.pubsubUid;
    job.tojid = item.pubsubToJid;
    job.touid = item.pubsubToUid;
    // The item's type travels in msgstate, which holds no send state in these jobs. ItemOfJob
    // reads the same fields back, so the two must change together.
    job.msgstate = item.pubsubType;
    std::string value = item.pubsubValue;
    // Only a signature has its entities replaced; a picture's address is passed on as it came.
    if (item.pubsubType == 1) {
        for (const auto& entity :
             {std::make_pair("&amp;", "&"), std::make_pair("&lt;", "<"), std::make_pair("&gt;", ">"),
              std::make_pair("&apos;", "'"), std::make_pair("&quot;", "\"")})
            value = replaceAll(value, entity.first, entity.second);
    }
    job.msgdata = value;
    queues.QueueRecvJob(job);
}

PubsubItem ProfileUpdates::ItemOfJob(const MsgInfo& job)
{
    PubsubItem item;
    item.pubsubJid = job.fromjid;
    item.pubsubUid = job.fromuid;
    item.pubsubToJid = job.tojid;
    item.pubsubToUid = job.touid;
    item.pubsubType = job.msgstate;
    item.pubsubValue = job.msgdata;
    return item;
}

void ProfileUpdates::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnRecv(RecvWorker::DealVcard, [this](MsgInfo& job) {
        PubsubItem item = ItemOfJob(job);
        DealVcard(item);
        return true;
    });
}

// An item of another type is dropped here without effect.
void ProfileUpdates::DealVcard(PubsubItem& item)
{
    if (item.pubsubType == 2)
        DealAvatar(item);
    else if (item.pubsubType == 1)
        DealSignature(item);
}

// An empty address fetches nothing and leaves the present picture in place. The callback holds its
// own copy of the item, because it may run after the worker's item is gone, but only a pointer to
// this object, which must outlive the fetch.
void ProfileUpdates::DealAvatar(const PubsubItem& item)
{
    if (item.pubsubValue.empty())
        return;
    // Fetched elsewhere: whatever a picture server does, the receive path
    // goes on with the next text or receipt.
    group.FetchPublishedPicture(item.pubsubJid, item.pubsubUid, item.pubsubValue,
                                [this, item](const std::string& path) { ApplyAvatar(item, path); });
}

void ProfileUpdates::ApplyAvatar(const PubsubItem& item, const std::string& path)
{
    const std::string& url = item.pubsubValue;
    const std::string& jid = item.pubsubJid;
    const std::string& uid = item.pubsubUid;
    if (CSRstDB* rst = group.RstDB())
        rst->UpdateRosterPhoto(jid, path, 0);
    group.UpdateRosterAvatar(jid, path);
    group.UpdateUidAppear(uid, 2, url, path);
    group.RaiseRosterUpdateAvatar(jid, uid, url, path);
    RoomInfo conversation;
    // A one-to-one conversation has the peer's uid as its id, so the uid finds it. One that is not
    // listed is not added.
    if (host.SessionGetRoom(uid, conversation)) {
        conversation.roomheadappear = path;
        host.SessionAddOrUpdate(conversation);
    }
    // The steps above apply to every uid, the user's own included; those below touch only the own
    // profile.
    if (uid != host.OwnUid())
        return;
    if (CSRstDB* rst = group.RstDB())
        rst->UpdateUserInfoPhoto(host.OwnUid(), host.OwnJid(), url, path, 0);
    // The change hands back the updated profile, and that copy is what gets announced at the end.
    const UserInfo own = group.ChangeOwnInfo([&](UserInfo& info) {
        info.photoUrl = url;
        info.photolocal = path;
    });
    if (CSAppDB* app = group.AppDB())
        app->SetLastLoginHead(group.AccountMobile(), path, url);
    group.RaiseGotSelfInfo(own);
}

// Unlike a picture's address, an empty text is not skipped, so a contact who clears the signature
// has it cleared here too.
void ProfileUpdates::DealSignature(const PubsubItem& item)
{
    const std::string& jid = item.pubsubJid;
    const std::string& uid = item.pubsubUid;
    const std::string& text = item.pubsubValue;
    if (CSRstDB* rst = group.RstDB())
        rst->UpdateRosterRemark(jid, text);
    group.UpdateRosterSignature(jid, text);
    group.UpdateUidAppear(uid, 1, text, std::string());
    group.RaiseRosterUpdateSignature(jid, uid, text);
    if (uid != host.OwnUid())
        return;
    // Changed in memory first, because the whole returned profile is then written to the database.
    const UserInfo own = group.ChangeOwnInfo([&](UserInfo& info) { info.signature = text; });
    if (CSRstDB* rst = group.RstDB())
        rst->UpdateUserInfo(own);
    group.RaiseGotSelfInfo(own);
}

void ProfileUpdates::ScanRoomMembers(const std::string& uid)
{
    if (uid.empty())
        return;
    std::list<RoomInfo> rooms;
    group.SessionGetSorted(rooms);
    for (const RoomInfo& room : rooms) {
        if (room.roomtype != ROOMTYPE_GROUP)
            continue;
        std::list<RoomUserInfo> members;
        group.GetRoomMembers(room.roomid, members);
        for (const RoomUserInfo& member : members) {
            if (member.uid == uid)
                break;
        }
    }
}
