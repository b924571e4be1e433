#pragma once

#include <cstdint>

#include <json/json.h>

#include "chat/OrgChangeNotice.h"
#include "messaging/GroupHost.h"
#include "messaging/MessagingHost.h"
#include "records/MsgInfo.h"
#include "records/OrgInviteUser.h"

class CSServerClock;
class MessageQueues;

class JobHandlers;

// Organisation news over the chat connection: a change notice (job 30)
// makes the RecvMsg thread synchronise that group from the directory
// server; an invitation (job 31) is checked, stored for the invitations
// window and reported.
class OrgNotices {
public:
    OrgNotices(MessagingHost& host, GroupHost& group, MessageQueues& queues, CSServerClock& serverClock);

    // Chat thread.
    void OnOrgChanged(OrgChangeNotice& notice);
    void OnRecvOrgInvite(MsgInfo& job);

    // RecvMsg thread: the notice of the marked session, or of the one under way.
    void DealOrgChanged(OrgChangeNotice& notice, std::uint64_t sessionMark);
    void DealOrgChanged(OrgChangeNotice& notice);
    void DealOrgInvited(MsgInfo& job);
    // The notice a job 30 carries.
    static OrgChangeNotice NoticeOfJob(const MsgInfo& job);
    static void ParseInviteUser(const Json::Value& person, OrgInviteUser& out);

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    MessagingHost& host;
    GroupHost& group;
    MessageQueues& queues;
    CSServerClock& serverClock;
};
