#pragma once

#include <map>
#include <string>
#include <vector>

#include "messaging/GroupHost.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"
#include "store/ReceivedSave.h"

class CSServerClock;
class ContactDirectory;
class IncomingChat;
class ReadReceipts;
namespace chatcore {
class IMLogic;
}

class JobHandlers;

// Incoming room messages (RecvMsg thread): completes the message like a
// one-to-one one, computes the mention flag, stores it with its room and
// tells the windows; a room or sender the store does not know yet is
// stored and the room's configuration asked for instead.
class IncomingRooms {
public:
    IncomingRooms(MessagingHost& host, GroupHost& group, ContactDirectory& contacts, IncomingChat& single,
                  ReadReceipts& reads, chatcore::IMLogic& imLogic, CSServerClock& serverClock);

    // False when the message could not be stored: it is not raised.
    bool DealRoomChatMsg(MsgInfo& msg);
    // Received room texts of a burst, each dealt with as DealRoomChatMsg
    // would, but stored in one transaction (messaging/ReceivedBatch.h).
    // False when they could not be stored: none is raised.
    bool DealRoomChatTexts(std::vector<MsgInfo>& msgs);
    // 0 not mentioned, 1 mentioned while the room is open, 2 while it is not.
    int CheckMention(const MsgInfo& msg);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    // The steps before the store: sender, read flag, mention, files, room.
    // The sender's details are looked up once per message or batch.
    // The server time `now` is read once per message or batch.
    using People = std::map<std::string, RoomUserInfo>;
    void Prepare(MsgInfo& msg, RoomInfo& room, People& people, const std::string& now);
    // The steps after the store of a message that was not there yet, by what
    // the store made of it. The session list takes the room only when
    // `updateSession`.
    void Report(MsgInfo& msg, RoomInfo& room, ReceivedSave outcome, bool updateSession = true);

    MessagingHost& host;
    GroupHost& group;
    ContactDirectory& contacts;
    IncomingChat& single;
    ReadReceipts& reads;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
    // RecvMsg thread: the rooms of the batch being stored.
    std::vector<RoomInfo> batchRooms;
};
