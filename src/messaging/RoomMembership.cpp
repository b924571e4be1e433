#include "messaging/RoomMembership.h"

#include <vector>

#include "chatcore/Jid.h"
#include "chat/IMLogic.h"
#include "foundation/CSLogger.h"
#include "foundation/CSServerClock.h"
#include "foundation/Pinyin.h"
#include "foundation/StringUtil.h"
#include "messaging/ContactDirectory.h"
#include "messaging/HistoryQueries.h"
#include "messaging/JobHandlers.h"
#include "messaging/MessageQueues.h"
#include "messaging/OwnMessages.h"
#include "messaging/RoomCreation.h"
#include "records/RoomNotice.h"
#include "records/RoomUserOf.h"
#include "platform/ThreadHandlers.h"
#include "store/CSImDB.h"

namespace {

// What a room's member list tells the user, beside the members themselves.
enum class MemberListNews {
    // Nothing more: the room was listed, or the texts of a sender it did not
    // list (RoomState::SenderUnlisted) were told as they came.
    None,
    // The room was first stored by one of its texts (RoomState::FirstSeen),
    // kept from the windows until its members were known: they are told now.
    HeldBackTexts,
    // The first list since the user was brought in: his own entry, then the
    // texts held back as above. A member's entry or a text stored before the
    // list may have moved the stored room out of RoomState::Entered.
    OwnEntry,
};

MemberListNews NewsOf(RoomState previous, bool firstSinceBroughtIn)
{
    if (firstSinceBroughtIn)
        return MemberListNews::OwnEntry;
    return previous == RoomState::FirstSeen ? MemberListNews::HeldBackTexts : MemberListNews::None;
}

std::string fromUtf8(std::string text)
{
    int utf8 = 65001;
    charsetToCodePage("UTF8", utf8);
    convertCodePage(0, utf8, text);
    return text;
}

}  // namespace

RoomMembership::RoomMembership(MessagingHost& hostRef, GroupHost& groupRef, MessageQueues& queuesRef,
                               HistoryQueries& historyRef, ContactDirectory& contactsRef, chatcore::IMLogic& logic,
                               CSServerClock& clock)
    : host(hostRef),
      group(groupRef),
      queues(queuesRef),
      history(historyRef),
      contacts(contactsRef),
      imLogic(logic),
      serverClock(clock)
{}

void RoomMembership::Queue(std::function<void()> notice)
{
    {
        std::lock_guard<std::mutex> hold(noticesLock);
        notices.push_back(std::move(notice));
    }
    host.PostRecvMsg();
}

bool RoomMembership::DealRecvJob()
{
    std::function<void()> notice;
    {
        std::lock_guard<std::mutex> hold(noticesLock);
        if (notices.empty())
            return false;
        notice = std::move(notices.front());
        notices.pop_front();
    }
    notice();
    return true;
}

size_t RoomMembership::PendingCount()
{
    std::lock_guard<std::mutex> hold(noticesLock);
    return notices.size();
}

void RoomMembership::OnRecvRoomMembers(RoomUserList* members)
{
    if (!members)
        return;
    RoomUserList copy = *members;
    Queue([this, copy]() mutable { DealRecvRoomMembers(copy); });
}

void RoomMembership::OnRoomJoined(RoomUserList* present)
{
    if (!present)
        return;
    RoomUserList copy = *present;
    // On the same queue as the member lists: a join completed after a
    // member list clears what that list awaited, never the other way round.
    Queue([this, copy] { DealRoomJoined(copy); });
}

void RoomMembership::OnRoomMembersAdded(RoomUserList* added)
{
    if (!added)
        return;
    RoomUserList copy = *added;
    // Behind the member lists and joins already queued, which it may follow.
    Queue([this, copy] { DealRoomMembersAdded(copy); });
}

void RoomMembership::OnSomeoneEnterRoom(RoomInfo* room)
{
    if (!room)
        return;
    RoomInfo copy = *room;
    Queue([this, copy]() mutable { DealSomeoneEnterRoom(copy); });
}

void RoomMembership::OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid)
{
    Queue([this, roomJid, newName, setterJid] { DealSomeoneSetRoomName(roomJid, newName, setterJid); });
}

void RoomMembership::OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId,
                                        std::string ownJid, std::string actorJid, std::string memberJid)
{
    MsgInfo job;
    job.msgtype = MSG_LEAVE_ROOM;
    job.msgid = eventId;
    job.roomsrv = roomJid;
    job.roomid = roomId;
    job.tojid = ownJid;
    job.fromjid = actorJid;
    job.auxtext = memberJid;
    serverClock.Now(job.msgdate, job.msgtime);
    queues.QueueRecvJob(job);
}

void RoomMembership::OnRoomDesc(MsgInfo* msg)
{
    if (!msg)
        return;
    if (CSImDB* db = host.ImDB())
        db->RenameRoom(msg->tojid, fromUtf8(msg->msgdata));
}

void RoomMembership::EnterStoredRooms()
{
    CSImDB* db = host.ImDB();
    std::list<RoomInfo> rooms;
    if (!db || !db->SelectRoomPage(&rooms, ROOMTYPE_GROUP, -1, 1, std::string()))
        return;
    std::vector<std::string> jids;
    for (const RoomInfo& room : rooms) {
        if (room.roomstate != RoomState::Created && room.roomstate != RoomState::Removed && !room.roomsrv.empty())
            jids.push_back(room.roomsrv);
    }
    imLogic.EnterRooms(jids);
}

std::string RoomMembership::RoomNameOf(std::list<RoomUserInfo>& members, const std::string& ownUid)
{
    members.sort();
    return RoomCreation::NameFromMembers(members, ownUid);
}

void RoomMembership::NameAfterOthers(RoomInfo& room)
{
    CSImDB* db = host.ImDB();
    if (!db || room.roomid.empty() || room.updatedroomname != 0)
        return;
    // The store names a room after its first members, the user among them;
    // the user sees it named after the others.
    std::list<RoomUserInfo> members;
    db->SelectRoomUsers(room.roomid, members);
    room.roomname = RoomCreation::NameFromMembers(members, host.OwnUid());
    db->UpdateRoomName(room.roomid, room.roomname);
}

void RoomMembership::NameMembers(const std::string& roomid, std::list<RoomUserInfo>& members)
{
    // The server names members by their room nick, which is the uid for
    // our clients and anything at all for others: the room shows people's
    // names, so the contacts (and the directory) name them when they can.
    // The people nobody here knows are asked of the directory beside this
    // thread: the list is stored at once and their names follow.
    std::list<std::string> uids;
    for (const RoomUserInfo& member : members) {
        if (!member.uid.empty())
            uids.push_back(member.uid);
    }
    if (uids.empty())
        return;
    std::map<std::string, std::string> names = contacts.NamesOf(uids);
    // Noted before they are asked about again: a name that came in between
    // is taken here, one that comes after finds the note.
    const std::string own = host.OwnUid();
    std::list<std::string> unknown;
    for (const std::string& uid : uids) {
        if (!names.count(uid) && uid != own && chatcore::jid::uidNumber(uid) != 0 && !roomid.empty())
            unknown.push_back(uid);
    }
    if (!unknown.empty()) {
        {
            std::lock_guard<std::mutex> hold(unnamedLock);
            for (const std::string& uid : unknown) {
                if (unnamed.count(uid) || unnamed.size() < kMaxUnnamed)
                    unnamed[uid].insert(roomid);
            }
        }
        for (auto& late : contacts.NamesOf(unknown))
            names.insert(late);
    }
    // Nobody named yet: his number, never the nick he chose for the room.
    for (RoomUserInfo& member : members) {
        auto known = names.find(member.uid);
        const std::string name = ShownPersonName(known == names.end() ? std::string() : known->second, member.uid);
        if (member.name == name)
            continue;
        member.name = name;
        member.pyqname.clear();
        member.pyfname.clear();
        toPinyin(toUtf8(member.name), member.pyqname, member.pyfname);
    }
}

void RoomMembership::NameMember(const std::string& roomid, RoomUserInfo& member)
{
    std::list<RoomUserInfo> one{member};
    NameMembers(roomid, one);
    member = one.front();
}

void RoomMembership::OnPersonNamed(const std::string& uid, const std::string& name)
{
    Queue([this, uid, name] { DealPersonNamed(uid, name); });
}

void RoomMembership::DealPersonNamed(const std::string& uid, const std::string& name)
{
    std::set<std::string> rooms;
    {
        std::lock_guard<std::mutex> hold(unnamedLock);
        if (auto found = unnamed.find(uid); found != unnamed.end()) {
            rooms.swap(found->second);
            unnamed.erase(found);
        }
    }
    CSImDB* db = host.ImDB();
    if (!db)
        return;
    // Not only the rooms that listed him by number: one that listed him
    // under a name he no longer goes by is named anew as well.
    std::list<std::string> listing;
    db->SelectRoomsOfMember(uid, listing);
    rooms.insert(listing.begin(), listing.end());
    for (const std::string& roomid : rooms) {
        RoomUserInfo listed;
        if (!db->SelectRoomUser(roomid, uid, 0, listed) || listed.uid != uid || listed.name == name)
            continue;
        std::string pyqname;
        std::string pyfname;
        toPinyin(toUtf8(name), pyqname, pyfname);
        db->RenameRoomUser(roomid, uid, 0, name, pyqname, pyfname);
        RoomInfo stored;
        if (!db->SelectRoom(roomid, stored) || stored.roomid != roomid)
            continue;
        NameAfterOthers(stored);
        if (stored.updatedroomname == 0 && !stored.roomname.empty())
            host.SessionSetRoomName(roomid, stored.roomname);
        group.RaiseRoomMembers(roomid);
    }
}

void RoomMembership::AwaitFirstEntries(const std::string& roomid, const std::list<RoomUserInfo>& chosen)
{
    entries.Chosen(roomid, chosen, host.OwnUid());
}

void RoomMembership::DealRecvRoomMembers(RoomUserList& members)
{
    NameMembers(members.roomid, members.members);
    RoomInfo room;
    room.roomid = members.roomid;
    room.roomsrv = members.roomsrv;
    const std::string own = host.OwnUid();
    room.roomname = RoomNameOf(members.members, own);
    double ole = 0;
    serverClock.Now(room.roomdate, ole);
    RoomUsersSynced synced;
    CSImDB* db = host.ImDB();
    const std::string proposed = room.roomname;
    if (db)
        db->SyncRoomUsers(members, room, synced);
    // The store keeps a name it already has; a name nobody chose was made
    // from whoever was known when it was given (an entry notice can come
    // before the first member list), so the full list names the room.
    if (db && synced.storedNameKept && !proposed.empty() && room.roomname != proposed) {
        db->UpdateRoomName(room.roomid, proposed);
        room.roomname = proposed;
    }
    // A listed conversation shows the name the store now has.
    if (room.updatedroomname == 0 && !room.roomname.empty())
        host.SessionSetRoomName(room.roomid, room.roomname);
    if (db)
        group.RaiseRoomMembers(room.roomid);
    const bool firstSinceBroughtIn =
        entries.ListSeen(room.roomid, synced.previousState == RoomState::Entered, members.members, own);
    const MemberListNews news = NewsOf(synced.previousState, firstSinceBroughtIn);
    if (news == MemberListNews::None)
        return;
    if (news == MemberListNews::OwnEntry)
        history.NotifySomeoneEnterRoom(room.roomid, own, contacts.ShownName(own));
    // The record is the stored row, made active by the list.
    const int unread = synced.unreadCount;
    if (unread > 0) {
        MsgInfo newest = room.lastmsg;
        newest.roomsrv = members.roomsrv;
        newest.unread = unread;
        room.lastmsg = newest;
        room.unread = unread;
        room.roomsrv = members.roomsrv;
        host.SessionAddOrUpdate(room);
        group.RaiseRoomChat(std::move(newest), std::move(room));
    }
}

void RoomMembership::DealRoomJoined(const RoomUserList& present)
{
    // Their presences came with the join, unseen as entries: whoever of them
    // was awaited, or is not listed at all, came in while the user's join was
    // under way (on a fast server the people he chose join before he does) or
    // while he was away, and that first entry is told now. The others were
    // there before. Until a room's first member list is in, only the awaited
    // are known to be new.
    const std::string own = host.OwnUid();
    std::list<RoomUserInfo> stored;
    CSImDB* db = host.ImDB();
    const bool storedRead = db && db->SelectRoomUsers(present.roomid, stored) && !stored.empty();
    auto listed = [&](const std::string& uid) {
        for (const RoomUserInfo& row : stored) {
            if (row.uid == uid)
                return true;
        }
        return false;
    };
    for (const RoomUserInfo& member : present.members) {
        if (member.uid.empty() || member.uid == own)
            continue;
        if (entries.PresentAtJoin(present.roomid, member.uid, storedRead, listed(member.uid)))
            TellFirstEntry(present.roomid, present.roomsrv, member, stored);
    }
    // Who the members are now, at every entry: people brought in or taken
    // out while the user was away (his program closed, a lost connection)
    // are in no notice he could have heard.
    if (!present.roomsrv.empty())
        imLogic.GetRoomMember(present.roomsrv);
}

void RoomMembership::DealRoomMembersAdded(const RoomUserList& added)
{
    // Someone brought in while he is not in the room: the members present
    // learn of him now, not when he first enters, which is then no news.
    CSImDB* db = host.ImDB();
    RoomInfo room;
    if (!db || !db->SelectRoom(added.roomid, room) || room.roomid != added.roomid ||
        room.roomstate == RoomState::Removed)
        return;
    std::list<RoomUserInfo> stored;
    if (!db->SelectRoomUsers(added.roomid, stored))
        return;
    const std::string own = host.OwnUid();
    for (const RoomUserInfo& member : added.members) {
        if (member.uid.empty() || member.uid == own || chatcore::jid::uidNumber(member.uid) == 0)
            continue;
        bool listed = false;
        for (const RoomUserInfo& row : stored)
            listed = listed || row.uid == member.uid;
        if (listed)
            continue;
        entries.Settled(added.roomid, member.uid);
        TellFirstEntry(added.roomid, added.roomsrv, member, stored);
    }
}

void RoomMembership::TellFirstEntry(const std::string& roomid, const std::string& roomsrv, const RoomUserInfo& member,
                                    const std::list<RoomUserInfo>& stored)
{
    RoomInfo room;
    room.roomid = roomid;
    room.roomsrv = roomsrv;
    room.entryReport = RoomEntryReport::MemberEntered;
    room.member.roomid = roomid;
    room.member.uid = member.uid;
    room.member.jid = member.jid;
    room.member.name = member.uid;
    for (const RoomUserInfo& row : stored) {
        if (row.uid == member.uid && !row.name.empty())
            room.member.name = row.name;
    }
    MsgInfo& notice = room.lastmsg;
    notice.msgid = OwnMessages::NewMsgId();
    notice.msgtype = MSG_ROOM_ENTER_NOTICE;
    notice.roomid = roomid;
    serverClock.Now(notice.msgdate, notice.msgtime);
    notice.msgdata = RoomNoticeText(RoomNotice::Entered, room.member.name);
    notice.pictext = room.member.name;
    TellEntry(room);
}

void RoomMembership::DealSomeoneEnterRoom(RoomInfo& room)
{
    CSImDB* db = host.ImDB();
    if (room.entryReport == RoomEntryReport::MemberEntered) {
        RoomUserInfo& member = room.member;
        // Member rows are keyed by the bare address, as the member lists give it.
        member.jid = chatcore::jid::bare(member.jid);
        bool listed = false;
        std::list<RoomUserInfo> present;
        if (db && db->SelectRoomUsers(room.roomid, present)) {
            for (const RoomUserInfo& one : present)
                listed = listed || (!member.uid.empty() && one.uid == member.uid);
        }
        if (entries.Entered(room.roomid, member.uid, listed))
            TellEntry(room);
        return;
    }
    if (room.entryReport == RoomEntryReport::BroughtIn) {
        double ole = 0;
        serverClock.Now(room.roomdate, ole);
        room.roomtype = ROOMTYPE_GROUP;
        const std::string name = contacts.ShownName(room.member.uid);
        room.lastmsg.msgdata = RoomNoticeText(RoomNotice::Entered, name);
        room.member.name = name;
        room.member.roomid = room.roomid;
        RoomEntrySaved saved;
        if (db)
            db->SaveUserEnteredOrAddRoom(room, saved);
        entries.BroughtIn(room.roomid);
        ListBroughtInto(room);
        imLogic.GetRoomInfo(room.roomsrv);
    }
}

void RoomMembership::ListBroughtInto(const RoomInfo& room)
{
    RoomInfo listed;
    CSImDB* db = host.ImDB();
    if (!db || !db->SelectRoom(room.roomid, listed) || listed.roomid != room.roomid)
        return;
    // Until its first member list names it, the room goes by the name the
    // invitation gave.
    if (listed.roomname.empty())
        listed.roomname = room.name;
    if (listed.roomsrv.empty())
        listed.roomsrv = room.roomsrv;
    listed.roomtype = ROOMTYPE_GROUP;
    listed.lastmsg = room.lastmsg;
    listed.roomdate = room.roomdate;
    host.SessionAddOrUpdate(listed);
    group.RaiseRoomMembers(room.roomid);
}

void RoomMembership::TellEntry(RoomInfo& room)
{
    double ole = 0;
    serverClock.Now(room.roomdate, ole);
    room.roomtype = ROOMTYPE_GROUP;
    RoomUserInfo& member = room.member;
    member.photourllocalstore = group.GetAvatarPathByUid(member.uid);
    const std::string nick = member.name;
    member.pyqname.clear();
    member.pyfname.clear();
    toPinyin(toUtf8(member.name), member.pyqname, member.pyfname);
    NameMember(room.roomid, member);
    if (member.name != nick) {
        room.lastmsg.msgdata = RoomNoticeText(RoomNotice::Entered, member.name);
        room.lastmsg.pictext = member.name;
    }
    // The store reloads the room into the record: the member is read first.
    const RoomUserInfo entered = member;
    RoomEntrySaved saved;
    if (CSImDB* db = host.ImDB())
        db->SaveUserEntered(room, saved);
    if (!saved.roomKnown) {
        imLogic.GetRoomInfo(room.roomsrv);
        return;
    }
    NameAfterOthers(room);
    if (room.updatedroomname == 0)
        host.SessionSetRoomName(room.roomid, room.roomname);
    if (logger)
        logger->Write("进入房间", entered.name, 3);
    history.NotifySomeoneEnterRoom(room.roomid, entered.uid, entered.name);
}

std::string RoomMembership::PersonOf(const std::string& address)
{
    return chatcore::jid::senderUid(address, chatcore::jid::domain(host.ChatDomainSuffix()));
}

void RoomMembership::DealSomeoneSetRoomName(const std::string& roomJid, const std::string& newName,
                                            const std::string& setterJid)
{
    const std::string roomid = chatcore::jid::uid(roomJid);
    if (!roomid.empty()) {
        if (CSImDB* db = host.ImDB())
            db->RenameRoom(roomid, newName);
        host.SessionSetRoomName(roomid, newName);
    }
    const std::string setterUid = PersonOf(setterJid);
    RoomUserInfo setter;
    if (!setterUid.empty())
        contacts.FillContactInfo(setterUid, setter);
    group.RaiseSomeoneSetRoomName(roomid, newName, setterUid, setter.name);
}

void RoomMembership::RegisterThreads(ThreadHandlers& recvThread, unsigned recvCode)
{
    recvThread.OnShared(recvCode, [this] { return DealRecvJob(); });
}

void RoomMembership::RegisterJobs(JobHandlers& jobs)
{
    jobs.OnRecv(RecvWorker::DealLeaveRoom, [this](MsgInfo& job) {
        DealLeaveRoom(&job);
        return true;
    });
}

bool RoomMembership::TakeOwnRemoval(const std::string& roomid, const std::string& msgid, bool named, CSImDB* db)
{
    RoomInfo stored;
    const bool removed =
        db && db->SelectRoom(roomid, stored) && stored.roomid == roomid && stored.roomstate == RoomState::Removed;
    std::string replaced;
    if (!entries.RemovalTold(roomid, msgid, named, removed, &replaced))
        return false;
    if (db && !replaced.empty())
        db->DeleteMsg(replaced);
    return true;
}

void RoomMembership::DealLeaveRoom(MsgInfo* job)
{
    if (!job)
        return;
    MsgInfo notice;
    notice.msgtype = MSG_ROOM_LEAVE_NOTICE;
    notice.msgid = job->msgid;
    notice.roomid = job->roomid;
    notice.msgdate = job->msgdate;
    notice.msgtime = job->msgtime;

    const std::string memberUid = PersonOf(job->auxtext);
    entries.Settled(job->roomid, memberUid);
    const std::string actorUid = PersonOf(job->fromjid);
    const std::string memberName = contacts.ShownName(memberUid);
    const std::string actorName = contacts.ShownName(actorUid);
    notice.msgdata = RoomNoticeText(RoomNotice::Left, memberName);
    notice.pictext = memberName;
    notice.sendnick = actorName;

    CSImDB* db = host.ImDB();
    const std::string& roomid = job->roomid;
    auto refreshName = [&] {
        RoomInfo stored;
        if (db)
            db->RefreshRoomName(roomid, stored);
        NameAfterOthers(stored);
        if (stored.updatedroomname == 0)
            host.SessionSetRoomName(roomid, stored.roomname);
    };
    if (job->tojid == job->auxtext) {
        entries.OwnLeave(roomid);
        // A refused join names the room itself as the one who removed the user.
        const bool named = chatcore::jid::bare(job->fromjid) != chatcore::jid::bare(job->roomsrv);
        if (job->auxtext != job->fromjid && !TakeOwnRemoval(roomid, notice.msgid, named, db))
            return;
        if (job->auxtext == job->fromjid) {
            host.SessionRemove(roomid);
            if (db)
                db->DeleteRoomWithFiles(roomid);
            if (logger)
                logger->Write("离开房间", memberName, 3);
        } else {
            if (logger)
                logger->Write("自己被踢出房间", memberName, 3);
            notice.msgdata = RoomNoticeText(RoomNotice::Removed, actorName);
            group.SessionSetRoomState(roomid, RoomState::Removed);
            if (db) {
                db->UpdateRoomState(roomid, RoomState::Removed);
                db->DeleteRoomUser(roomid, memberUid, 0);
            }
            refreshName();
            // The row shows the notice in place of the room's last text.
            RoomInfo listed;
            if (host.SessionGetRoom(roomid, listed)) {
                listed.lastmsg = notice;
                listed.roomdate = notice.msgdate;
                listed.roomstate = RoomState::Removed;
                host.SessionAddOrUpdate(listed);
            }
        }
    } else {
        if (db) {
            if (!memberUid.empty())
                db->DeleteRoomUser(roomid, memberUid, 0);
            else
                db->DeleteRoomUser(roomid, job->auxtext, 1);
        }
        refreshName();
    }
    if (db)
        db->InsertMsg(&notice);
    group.RaiseSomeoneLeaveRoom(job->roomsrv, roomid, host.OwnInfo().displayName, actorName, memberName, memberUid);
}
