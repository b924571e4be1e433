#pragma once

#include "messaging/GroupHost.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

class CSServerClock;
class ContactDirectory;
class IncomingChat;
class MediaFolders;
class MessageQueues;

class JobHandlers;

// Organisation bulletins (RecvMsg thread): completed like room messages,
// stored in the organisation's bulletin conversation (BulletinRoomId of its id)
// and reported with the room event. A bulletin the user published from
// another device is stored as the user's own, without an event.
class IncomingBulletins {
public:
    IncomingBulletins(MessagingHost& host, GroupHost& group, MessageQueues& queues, ContactDirectory& contacts,
                      MediaFolders& folders, IncomingChat& single, CSServerClock& serverClock);

    // Chat thread: queued as it is.
    void OnRecvBulletin(MsgInfo& job);
    // False when the message could not be stored: it is not raised.
    bool DealBulletinMsg(MsgInfo& msg);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    void CompletePicture(MsgInfo& msg);

    MessagingHost& host;
    GroupHost& group;
    MessageQueues& queues;
    ContactDirectory& contacts;
    MediaFolders& folders;
    IncomingChat& single;
    CSServerClock& serverClock;
};
