#pragma once

#include <string>

#include "engine/EventBroadcaster.h"
#include "records/MsgInfo.h"

// Bulletins and organisation invitations pushed by the chat server.
class Bulletins {
public:
    explicit Bulletins(EventBroadcaster& broadcaster);

    // Not built yet.
    void OnRecvBulletin(MsgInfo& msg);
    void OnRecvOrgInvite(MsgInfo& msg);

private:
    EventBroadcaster& broadcaster;
    std::string bulletinHead;  // nothing sets it
};
