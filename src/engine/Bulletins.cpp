/*
 * Both handlers ignore their message and only log that they are not built; nothing is broadcast.
 */
#include "engine/Bulletins.h"

#include "engine/EngineLog.h"

Bulletins::Bulletins(EventBroadcaster& broadcasterRef)
    : broadcaster(broadcasterRef)
{
}

void Bulletins::OnRecvBulletin(MsgInfo& msg)
{
    (void)msg;
    logNotBuilt("OnRecvBulletin");
}

void Bulletins::OnRecvOrgInvite(MsgInfo& msg)
{
    (void)msg;
    logNotBuilt("OnRecvOrgInvite");
}
