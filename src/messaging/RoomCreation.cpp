/*
 * Makes the user's own group rooms and carries them from a temporary address to the real one.
 * CreateRoom gathers the chosen people from the friend list, one group and the member cache, joins
 * them into one list, names the room, stores and lists it, then asks the server for it. When
 * OnRoomJid finds the listed address still temporary, UpdateRoomJid replaces it and queues a job,
 * on which DealRoomCachedMsgs hands the kept-back rows to the workers. RegisterJobs has to come
 * before that job, since it supplies the worker table.
 */
#include "messaging/RoomCreation.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "chat/CreateRoomInfo.h"
#include "chat/IMLogic.h"
#include "chatcore/Jid.h"
#include "directory/CardJson.h"
#include "foundation/CSLogger.h"
#include "foundation/CSServerClock.h"
#include "foundation/Pinyin.h"
#include "foundation/StringUtil.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "messaging/OwnMessages.h"
#include "messaging/RoomOperations.h"
#include "records/MsgKinds.h"
#include "records/RoomUserOf.h"
#include "store/CSImDB.h"

namespace {

// Text that does not begin with a number gives 0, as strtol does, and no error is raised.
int numberOf(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

const char* const RoomCreation::kDefaultGroupHead = ":/Res/Avatar/group.png";
const char* const RoomCreation::kDefaultPersonHead = ":/Res/Avatar/118.png";

RoomCreation::RoomCreation(MessagingHost& hostRef, GroupHost& groupRef, MessageQueues& queuesRef,
                           chatcore::IMLogic& logic, CSServerClock& clock)
    : host(hostRef), group(groupRef), queues(queuesRef), imLogic(logic), serverClock(clock)
{}

// The friend list is the outer loop, so the result follows its order and not that of friendUids.
// The user's own uid is met again for each friend visited; ownAdded holds him to one entry, built
// from OwnInfo instead of a roster item.
void RoomCreation::CollectFriendMembers(const std::list<std::string>& friendUids, std::list<RosterInfo>& out)
{
    std::list<RosterInfo> friends;
    group.GetFriendItems(friends);
    const UserInfo own = host.OwnInfo();
    bool ownAdded = false;
    for (const RosterInfo& item : friends) {
        for (const std::string& uid : friendUids) {
            if (uid == own.uid) {
                if (!ownAdded) {
                    RosterInfo self;
                    self.jid = own.jid;
                    self.uid = own.uid;
                    self.displayname = own.displayName;
                    self.photourllocalstore = own.photolocal;
                    out.push_back(self);
                    ownAdded = true;
                }
            } else if (uid == item.uid) {
                out.push_back(item);
                // Ends the search so that a uid given twice in friendUids adds the friend once.
                break;
            }
        }
    }
}

// The group's members are fetched first and then cut down to the people named, so an empty
// groupUids adds nobody. Uids are compared as numbers because groupUids holds text and the member
// records hold numeric ids.
void RoomCreation::CollectGroupMembers(const RoomInfo& room, const std::list<std::string>& groupUids,
                                       std::list<CmsMemberInfoEx>& out)
{
    std::list<CmsMemberInfoEx> members;
    std::set<int> taken;
    group.GetGroupMembers(numberOf(room.roomorg), numberOf(room.roomgrp), members, taken, 1);
    for (const CmsMemberInfoEx& member : members) {
        bool named = false;
        for (const std::string& uid : groupUids)
            named = named || chatcore::jid::uidNumber(uid) == member.uid;
        if (named)
            out.push_back(member);
    }
}

// Each pair is an organisation id and a uid, both as text, and both must match a cached member.
// Entries with invitedtag 1 are passed over and the search goes on behind them. A pair without a
// match is dropped silently, so out can be shorter than orgMembers.
void RoomCreation::CollectOrgMembers(const std::list<std::pair<std::string, std::string>>& orgMembers,
                                     std::list<CmsMemberInfoEx>& out)
{
    std::list<CmsMemberInfoEx> cache;
    group.GetMemberList(cache);
    for (const auto& pair : orgMembers) {
        const unsigned orgid = static_cast<unsigned>(numberOf(pair.first));
        const unsigned uid = chatcore::jid::uidNumber(pair.second);
        for (const CmsMemberInfoEx& member : cache) {
            if (member.orgid == orgid && member.uid == uid && member.invitedtag != 1) {
                out.push_back(member);
                break;
            }
        }
    }
}

// Changes both member lists: singleMembers loses the people groupMembers already has, and the rest
// are appended to groupMembers, which then holds the joined list. Group uids 5 and 7 with single
// uids 7 and 9 give 5, 7, 9. CreateRoom can pass its own lists because it does not read them
// afterwards.
std::list<RosterInfo> RoomCreation::OrgMembersToRosterItems(std::list<CmsMemberInfoEx>& groupMembers,
                                                            std::list<CmsMemberInfoEx>& singleMembers,
                                                            const std::list<RosterInfo>& friends)
{
    if (!singleMembers.empty()) {
        for (const CmsMemberInfoEx& member : groupMembers)
            singleMembers.remove_if([&](const CmsMemberInfoEx& one) { return one.uid == member.uid; });
        groupMembers.insert(groupMembers.end(), singleMembers.begin(), singleMembers.end());
    }
    std::list<RosterInfo> items;
    const std::string suffix = host.ChatDomainSuffix();
    for (const CmsMemberInfoEx& member : groupMembers) {
        RosterInfo item;
        char number[16];
        // Sixteen characters are enough for a 32-bit int: at most eleven for sign and digits, plus
        // the closing zero. The text is copied into uid before the buffer is used again for sex.
        std::snprintf(number, sizeof number, "%d", static_cast<int>(member.uid));
        item.uid = number;
        item.jid = item.uid + suffix;
        item.displayname = MemberShownName(member);
        item.mobile = member.mobile;
        std::snprintf(number, sizeof number, "%d", member.sex);
        item.sex = number;
        for (const RosterInfo& friendItem : friends) {
            if (friendItem.uid == item.uid) {
                item.photourllocalstore = friendItem.photourllocalstore;
                break;
            }
        }
        items.push_back(item);
    }
    return items;
}

// A friend's record wins over another with the same uid: friends 5 and 8 with others 8 and 9 give
// 5, 8, 9, where 8 is the friend's. The parameter others is a copy, so erasing from it leaves the
// caller's list whole.
std::list<RoomUserInfo> RoomCreation::MergeRoomMembers(const std::string& roomid, const std::list<RosterInfo>& friends,
                                                       std::list<RosterInfo> others)
{
    std::list<RosterInfo> all;
    if (!friends.empty()) {
        for (const RosterInfo& friendItem : friends) {
            for (auto it = others.begin(); it != others.end(); ++it) {
                if (it->uid == friendItem.uid) {
                    // The erase makes the iterator invalid, so the loop must end here and not
                    // advance it.
                    others.erase(it);
                    break;
                }
            }
        }
        all = friends;
    }
    all.insert(all.end(), others.begin(), others.end());
    std::list<RoomUserInfo> members;
    for (const RosterInfo& item : all) {
        RoomUserInfo member;
        FillRoomUser(member, item);
        member.roomid = roomid;
        // A nameless member names the room with his signature; a new room's
        // members are named by their names alone.
        member.signature.clear();
        members.push_back(member);
    }
    return members;
}

std::list<RoomUserInfo> RoomCreation::BuildRoomMembers(const std::string& roomid, const std::list<RosterInfo>& friends,
                                                       std::list<CmsMemberInfoEx>& groupMembers,
                                                       std::list<CmsMemberInfoEx>& singleMembers)
{
    return MergeRoomMembers(roomid, friends, OrgMembersToRosterItems(groupMembers, singleMembers, friends));
}

// Skipped members do not count towards the three: from A, the user, B, C and D, with the user
// skipped, comes "A,B,C". A member without a name lends his signature, and an empty list gives an
// empty name.
std::string RoomCreation::NameFromMembers(const std::list<RoomUserInfo>& members, const std::string& skipUid)
{
    std::string name;
    int taken = 0;
    for (const RoomUserInfo& member : members) {
        if (taken == 3)
            break;
        if (!skipUid.empty() && member.uid == skipUid)
            continue;
        if (taken > 0)
            name += ",";
        name += member.name.empty() ? member.signature : member.name;
        ++taken;
    }
    return name;
}

// The room is stored and listed under its temporary address before the server is asked, so that
// OnRoomJid can find that address in the session list and take the report as the confirmation of a
// room made here. The request carries the uids as the caller chose them, not the merged member
// list.
void RoomCreation::CreateRoom(RoomInfo* room, std::list<std::string> friendUids, std::list<std::string> groupUids,
                              std::list<std::pair<std::string, std::string>> orgMembers)
{
    if (!room || host.IsOffline())
        return;
    room->iscreator = 1;
    room->roomstate = RoomState::None;
    room->roomheadappear.clear();
    const std::string id = OwnMessages::NewMsgId();
    // This id stays when the real address arrives; only roomsrv is replaced, and its "@temp" is
    // what IsTempJid looks for.
    room->roomid = id;
    room->roomtype = ROOMTYPE_GROUP;
    room->roomsrv = id + "@temp";
    double ole = 0;
    serverClock.Now(room->roomdate, ole);

    std::list<RosterInfo> friends;
    if (!friendUids.empty())
        CollectFriendMembers(friendUids, friends);
    std::list<CmsMemberInfoEx> groupMembers;
    // A group is found by organisation and group id together; with either missing, groupUids adds
    // nobody to the local member list.
    if (!room->roomorg.empty() && !room->roomgrp.empty())
        CollectGroupMembers(*room, groupUids, groupMembers);
    std::list<CmsMemberInfoEx> singleMembers;
    if (!orgMembers.empty())
        CollectOrgMembers(orgMembers, singleMembers);
    std::list<RoomUserInfo> members = BuildRoomMembers(id, friends, groupMembers, singleMembers);
    for (RoomUserInfo& member : members) {
        member.pyqname.clear();
        member.pyfname.clear();
        toPinyin(toUtf8(member.name), member.pyqname, member.pyfname);
    }
    // Sorted before the naming, since NameFromMembers takes the first names in list order. The
    // pinyin forms are filled in earlier still, so the rows inserted below already have them.
    members.sort();

    room->roomname = NameFromMembers(members, host.OwnUid());
    room->roomheadappear.clear();
    room->roomstate = RoomState::Created;
    if (CSImDB* db = host.ImDB())
        db->InsertRoomWithUsers(*room, members);
    host.SessionAddOrUpdate(*room);
    if (roomMade)
        roomMade(id, members);
    if (logger)
        logger->Write("告知IM创建房间", id, 2);

    CreateRoomInfo request;
    // The request gets a message id of its own; the room's id travels in roomId.
    request.id = OwnMessages::NewMsgId();
    request.creatorUid = host.OwnUid();
    request.roomId = id;
    request.roomDesc = toUtf8(room->roomdesc);
    request.inviteReason = toUtf8(room->roominvite);
    request.orgId = room->roomorg;
    request.groupId = room->roomgrp;
    request.rosterList = friendUids;
    request.subMemberList = groupUids;
    request.extraMemberList = orgMembers;
    imLogic.CreateRoom(&request);
}

// The session list is searched by roomid, while roomsrv holds the address just reported. If the
// listed address is still temporary, this is a room made here, and it goes through UpdateRoomJid
// so that its kept-back messages are sent. Otherwise the room is merged into the store and its
// member list is asked for.
void RoomCreation::OnRoomJid(RoomInfo* room)
{
    if (!room)
        return;
    double ole = 0;
    serverClock.Now(room->roomdate, ole);
    RoomInfo listed;
    host.SessionGetRoom(room->roomid, listed);
    if (IsTempJid(listed.roomsrv)) {
        group.SessionSetRoomSrv(room->roomid, room->roomsrv);
        if (logger)
            logger->Write("告知UI更新房间JID", room->roomsrv, 2);
        UpdateRoomJid(room, room->roomsrv);
        return;
    }
    room->roomheadappear.clear();
    room->roomtype = ROOMTYPE_GROUP;
    if (CSImDB* db = host.ImDB())
        db->MergeRoom(*room);
    imLogic.GetRoomMember(room->roomsrv);
}

// The session list, the windows and the store get the address first and the job is queued last, so
// the SendMsg thread finds the room under its real address when it sends what was kept back.
void RoomCreation::UpdateRoomJid(RoomInfo* room, const std::string& roomJid)
{
    group.SessionSetRoomSrv(room->roomid, roomJid);
    group.RaiseUpdateRoomJid(room->roomid, roomJid);
    room->roomheadappear.clear();
    room->roomtype = ROOMTYPE_GROUP;
    if (CSImDB* db = host.ImDB()) {
        db->MergeRoom(*room);
        // Entries heard before the address (the people chosen were in the
        // room when the user's join completed) moved the row past the state
        // in which the merge takes the address.
        RoomInfo stored;
        if (db->SelectRoom(room->roomid, stored) && IsTempJid(stored.roomsrv))
            db->UpdateRoomSrv(room->roomid, roomJid);
    }
    MsgInfo job;
    job.msgtype = MSG_ROOM_CACHED_RESEND;
    job.roomid = room->roomid;
    job.tojid = roomJid;
    job.roomsrv = roomJid;
    queues.QueueSendJob(job);
}

void RoomCreation::RegisterJobs(JobHandlers& jobs)
{
    workers = &jobs;
    jobs.OnSend(SendWorker::DealRoomCachedMsgs, [this](MsgInfo& job) { DealRoomCachedMsgs(&job); });
}

namespace {

// A message row kept back for its room, made the job its kind's front
// operation queued, so that its worker sees one shape whether the room was
// confirmed first or later: its dates as stored (kept rows are read with
// their dates as shown) and a card's body read into its card. A picture
// that went up before its room was confirmed is the one kind that differs:
// its row holds its address in picturl, its preview's Base64 text in
// msgdata and the preview's size in voicelen, and its worker sends that
// without uploading again.
void jobOfKeptRow(CSImDB* db, MsgInfo& row)
{
    MsgInfo stored;
    // The dates are taken only when the row read back has the same msgid; otherwise the row keeps
    // those it came with.
    if (db && db->SelectMsgById(row.msgid, stored) && stored.msgid == row.msgid) {
        row.msgdate = stored.msgdate;
        row.msgtime = stored.msgtime;
    }
    if (MsgContentOf(row.msgtype) == MsgContent::Card)
        CardJson::Read(row.msgtype, row.msgdata, &row.card);
}

}  // namespace

void RoomCreation::DealRoomCachedMsgs(MsgInfo* job)
{
    // Without the table from RegisterJobs there is nobody to hand the rows to, so the job ends
    // before reading them.
    if (!job || !workers)
        return;
    std::list<MsgInfo> cached;
    if (CSImDB* db = host.ImDB())
        db->SelectCachedMsgs(job->roomid, cached);
    // Each kept-back row goes to the worker of its kind, as it would have
    // gone had the room been confirmed: that worker now finds the room's
    // address and sends, so no kind is built twice or forgotten here. A
    // message goes to the room's real address; an operation's tojid names
    // the member it is about, and its worker finds the room itself.
    for (MsgInfo& row : cached) {
        if (row.cache != RoomOperations::kCachedOperation) {
            jobOfKeptRow(host.ImDB(), row);
            OwnMessages::ToRoom(row, row.roomid, job->roomsrv);
        }
        workers->RunSendJob(SendWorkerFor(row.msgtype), row);
    }
}

// Builds the name again from the stored members and writes it to both the store and the session
// list. With strict, a room of more than three members keeps its name; without it, any size is
// renamed and a lone member gives the fixed group name. For five members, strict changes nothing,
// while the other form joins up to three names, leaving out the user's own.
void RoomCreation::RefreshRoomNameFromMembers(const std::string& roomid, bool strict)
{
    CSImDB* db = host.ImDB();
    RoomInfo room;
    std::list<RoomUserInfo> members;
    if (!db || !host.SessionGetRoom(roomid, room) || !db->SelectRoomUsers(roomid, members) || members.empty())
        return;
    if (strict && members.size() > 3)
        return;
    room.roomname = !strict && members.size() == 1 ? std::string("群聊") : NameFromMembers(members, host.OwnUid());
    db->UpdateRoomName(roomid, room.roomname);
    host.SessionAddOrUpdate(room);
}

void RoomCreation::RequestRoomMembers(const std::string& roomJid)
{
    imLogic.GetRoomMember(roomJid);
}

bool RoomCreation::LoadActiveRooms()
{
    // Cleared before the store is looked for, so no rooms of an earlier load remain when there is
    // none.
    activeRooms.clear();
    CSImDB* db = host.ImDB();
    return db && db->SelectActiveRooms(activeRooms);
}

// The unread count and summary in the session list are cleared even when there is no store. The
// result tells only whether the stored messages were deleted.
bool RoomCreation::ClearRoomHistory(const std::string& roomid)
{
    if (roomid.empty())
        return false;
    group.SessionClearUnreadAndSummary(roomid);
    CSImDB* db = host.ImDB();
    return db && db->DeleteRoomMsgs(roomid);
}

void RoomCreation::GetOrgRootGroup(int orgid, int* out)
{
    std::list<CmsOrgInfo> orgs;
    group.CopyOrgList(orgs);
    for (const CmsOrgInfo& org : orgs) {
        if (static_cast<int>(org.orgid) == orgid && out) {
            *out = static_cast<int>(org.root_grpid);
            return;
        }
    }
}

bool RoomCreation::IsInCommaList(const std::string& needle, const std::string& list)
{
    // An empty list holds every needle: it stands for no restriction, not for no match.
    if (list.empty())
        return true;
    if (list.size() < needle.size())
        return false;
    const size_t at = list.find(needle);
    if (at == std::string::npos)
        return false;
    if (at == 0)
        return list.size() == needle.size() || list[needle.size()] == ',';
    return list[at - 1] == ',';
}

// Works on a copy of the listed room, so the picture chosen here reaches only the caller and the
// session list keeps its own. A room of neither type keeps the picture it was listed with.
bool RoomCreation::GetRoomWithHeadImage(const std::string& roomid, RoomInfo* out)
{
    RoomInfo room;
    if (!out || !host.SessionGetRoom(roomid, room))
        return false;
    if (room.roomtype == ROOMTYPE_GROUP) {
        room.roomheadappear = kDefaultGroupHead;
    } else if (room.roomtype == ROOMTYPE_SINGLE) {
        // The id of a one-to-one conversation serves as the peer's uid, so it can be used directly
        // to look up the picture.
        room.roomheadappear = group.GetAvatarPathByUid(roomid);
        if (room.roomheadappear.empty()) {
            // Asks for the missing picture and does not wait: this call returns the default one,
            // and a later call can find the peer's own.
            group.FetchUidAppear(roomid);
            room.roomheadappear = kDefaultPersonHead;
        }
    }
    *out = room;
    return true;
}
