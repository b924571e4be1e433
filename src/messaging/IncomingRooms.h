#pragma once

#include <string>

#include "messaging/GroupHost.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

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
    // 0 not mentioned, 1 mentioned while the room is open, 2 while it is not.
    int CheckMention(const MsgInfo& msg);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    MessagingHost& host;
    GroupHost& group;
    ContactDirectory& contacts;
    IncomingChat& single;
    ReadReceipts& reads;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
};
