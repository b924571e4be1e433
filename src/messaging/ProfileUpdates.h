#pragma once

#include <string>

#include "chat/PubsubItem.h"
#include "messaging/GroupHost.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"

class MessageQueues;

class JobHandlers;

// Contacts' published signatures and avatars (and the user's own, changed
// on another device): the chat thread queues each item as job 29; the
// RecvMsg thread stores a signature at once and hands a picture's address
// to the engine's published-picture fetch, which calls back with the new
// picture to update the roster, the caches, the own profile and the
// conversation's picture.
class ProfileUpdates {
public:
    ProfileUpdates(MessagingHost& host, GroupHost& group, MessageQueues& queues);

    void OnRecvPubsub(PubsubItem& item);
    void DealVcard(PubsubItem& item);
    // Rebuilds the item a job 29 carries.
    static PubsubItem ItemOfJob(const MsgInfo& job);
    // Reads the stored members of every group room; changes nothing.
    void ScanRoomMembers(const std::string& uid);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    void DealAvatar(const PubsubItem& item);
    // A published picture that is there now, on the fetching thread.
    void ApplyAvatar(const PubsubItem& item, const std::string& path);
    void DealSignature(const PubsubItem& item);

    MessagingHost& host;
    GroupHost& group;
    MessageQueues& queues;
};
