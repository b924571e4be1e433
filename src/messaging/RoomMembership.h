#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "messaging/GroupHost.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserList.h"

class CSServerClock;
class ContactDirectory;
class HistoryQueries;
class MessageQueues;
namespace chatcore {
class IMLogic;
}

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
    void OnSomeoneEnterRoom(RoomInfo* room);
    void OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid);
    void OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid,
                            std::string actorJid, std::string memberJid);
    void OnRoomDesc(MsgInfo* msg);

    // RecvMsg thread: one queued notice; false when none waits.
    bool DealRecvJob();
    size_t PendingCount();

    // The workers (RecvMsg thread).
    void DealRecvRoomMembers(RoomUserList& members);
    void DealSomeoneEnterRoom(RoomInfo& room);
    void DealSomeoneSetRoomName(const std::string& roomJid, const std::string& newName, const std::string& setterJid);
    void DealLeaveRoom(MsgInfo* job);

    // The first three member names in pinyin order, joined by ",".
    static std::string RoomNameOf(std::list<RoomUserInfo>& members);

private:
    void Queue(std::function<void()> notice);
    // The member's name as the user knows the person, when known.
    void NameMember(RoomUserInfo& member);

    MessagingHost& host;
    GroupHost& group;
    MessageQueues& queues;
    HistoryQueries& history;
    ContactDirectory& contacts;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;

    std::mutex noticesLock;
    std::deque<std::function<void()>> notices;
};
