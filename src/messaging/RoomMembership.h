#pragma once

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "messaging/GroupHost.h"
#include "messaging/MessagingHost.h"
#include "messaging/RoomEntries.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserList.h"

class CSImDB;
class CSServerClock;
class ContactDirectory;
class HistoryQueries;
class MessageQueues;
namespace chatcore {
class IMLogic;
}

class JobHandlers;
class ThreadHandlers;

// What the chat server tells about the rooms the user is in: member lists,
// members entering, new names, members leaving or removed. The notices that
// may ask the directory server (member lists, entries, renames) are handed
// from the chat thread to the RecvMsg thread on a queue of their own, so
// the chat client never waits for a directory answer; a leave notice goes
// on the receive queue as job 32.
class RoomMembership {
public:
    RoomMembership(MessagingHost& host, GroupHost& group, MessageQueues& queues, HistoryQueries& history,
                   ContactDirectory& contacts, chatcore::IMLogic& imLogic, CSServerClock& serverClock);

    // Chat thread: each copies the notice and posts WM_RECV_MSG.
    void OnRecvRoomMembers(RoomUserList* members);
    void OnRoomJoined(RoomUserList* present);
    void OnRoomMembersAdded(RoomUserList* added);
    void OnSomeoneEnterRoom(RoomInfo* room);
    void OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid);
    void OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid,
                            std::string actorJid, std::string memberJid);
    void OnRoomDesc(MsgInfo* msg);
    // Signed in to chat (the chat thread): the rooms the store holds the user
    // in are entered, however the program started, as one learnt of in the
    // session is; not one he was removed from or one the server has not made yet.
    void EnterStoredRooms();

    // Any thread: a person is shown under `name` from now on (the directory
    // named him, or the organisation named him anew); his member rows in
    // every room take it, and the rooms named after their members follow
    // (on the RecvMsg thread).
    void OnPersonNamed(const std::string& uid, const std::string& name);

    // RecvMsg thread: one queued notice; false when none waits.
    bool DealRecvJob();
    size_t PendingCount();

    // The workers (RecvMsg thread).
    void DealRecvRoomMembers(RoomUserList& members);
    void DealRoomJoined(const RoomUserList& present);
    void DealRoomMembersAdded(const RoomUserList& added);
    void DealSomeoneEnterRoom(RoomInfo& room);
    void DealSomeoneSetRoomName(const std::string& roomJid, const std::string& newName, const std::string& setterJid);
    void DealLeaveRoom(MsgInfo* job);
    void DealPersonNamed(const std::string& uid, const std::string& name);

    // The people the user chose for a room he just made: each one's first
    // entry is told, though they are members from the start.
    void AwaitFirstEntries(const std::string& roomid, const std::list<RoomUserInfo>& chosen);

    // The first three names of members other than the user (ownUid) in
    // pinyin order, joined by ",".
    static std::string RoomNameOf(std::list<RoomUserInfo>& members, const std::string& ownUid);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);
    // Room notices take the RecvMsg thread's code (the engine names it)
    // while one waits.
    void RegisterThreads(ThreadHandlers& recvThread, unsigned recvCode);

private:
    // The uid of the person an address names on the chat domain; empty for nobody.
    std::string PersonOf(const std::string& address);
    void Queue(std::function<void()> notice);
    // Members' names as the user knows the people, when known; the room's
    // members nobody names yet are noted, and named when the directory
    // answers (OnPersonNamed). Never waits on the directory but as
    // DirectoryLookUps allows.
    void NameMembers(const std::string& roomid, std::list<RoomUserInfo>& members);
    void NameMember(const std::string& roomid, RoomUserInfo& member);
    // Stores and tells a member's entry (a record as the chat adapter gives
    // an entry, state 8).
    void TellEntry(RoomInfo& room);
    // The first entry of a member the room's stored rows name or not
    // (stored), as a notice of our own.
    void TellFirstEntry(const std::string& roomid, const std::string& roomsrv, const RoomUserInfo& member,
                        const std::list<RoomUserInfo>& stored);
    // A room the user was just brought into is listed among his
    // conversations, and the windows are told.
    void ListBroughtInto(const RoomInfo& room);
    // A room nobody named takes the names of its members other than the user.
    void NameAfterOthers(RoomInfo& room);
    // Whether the user's removal from the room is to be stored and told
    // (RoomEntries::RemovalTold); a notice it replaces is deleted.
    bool TakeOwnRemoval(const std::string& roomid, const std::string& msgid, bool named, CSImDB* db);

    MessagingHost& host;
    GroupHost& group;
    MessageQueues& queues;
    HistoryQueries& history;
    ContactDirectory& contacts;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;

    std::mutex noticesLock;
    std::deque<std::function<void()>> notices;

    // Whose entries the user is told, and his removal once.
    RoomEntries entries;

    // By uid, the rooms that listed the person while nobody named him;
    // at most kMaxUnnamed people.
    std::mutex unnamedLock;
    std::map<std::string, std::set<std::string>> unnamed;
    static const std::size_t kMaxUnnamed = 10000;
};
