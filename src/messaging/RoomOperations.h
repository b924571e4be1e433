#pragma once

#include <string>

#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

class CSServerClock;
class HistoryQueries;
class MessageQueues;
namespace chatcore {
class IMLogic;
}

class JobHandlers;

// The user's operations on a room: invite a friend or an organisation
// member, rename, leave, remove a member. Entries queue a send job; the
// SendMsg thread carries it out, or keeps it in the store while the room's
// address is still temporary (the room's replay carries it out later).
// Every operation goes to one address: the room's confirmed one when the
// engine knows it (the session list's, else the stored room's), else the
// one it was asked with; never to an empty one.
class RoomOperations {
public:
    RoomOperations(MessagingHost& host, MessageQueues& queues, HistoryQueries& history, chatcore::IMLogic& imLogic,
                   CSServerClock& serverClock);

    // GUI thread; none looks at the connection.
    void InviteRosterToRoom(const std::string& roomJid, const std::string& memberJid, const std::string& text);
    void InviteGroupToRoom(const std::string& roomJid, const std::string& memberJid, const std::string& text);
    void ModifyRoomSubject(const std::string& roomJid, const std::string& newName);
    void ExitRoom(const std::string& roomJid, const std::string& ownJid);
    void RemoveRoomMember(const std::string& roomJid, const std::string& memberJid);

    // SendMsg thread, jobs 38, 39, 4, -1 and 40.
    void DealInviteToRoom(MsgInfo& job) { Deal(job); }
    void DealInviteGroupToRoom(MsgInfo& job) { Deal(job); }
    void DealModifyRoomSubject(MsgInfo& job) { Deal(job); }
    void DealExitRoom(MsgInfo& job) { Deal(job); }
    void DealRemoveRoomMember(MsgInfo& job) { Deal(job); }

    // Kept-back operations are stored with this cache value: the replay
    // finds them, the history and the unread counts never show them.
    static constexpr int kCachedOperation = kCacheKeptOperation;

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    MsgInfo NewJob(int msgtype, const std::string& roomJid);
    std::string AddressOf(const MsgInfo& job);
    void Invite(int msgtype, const std::string& roomJid, const std::string& memberJid, const std::string& text);
    void Deal(MsgInfo& job);

    MessagingHost& host;
    MessageQueues& queues;
    HistoryQueries& history;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
};
