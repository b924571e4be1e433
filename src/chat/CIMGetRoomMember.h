/*
 * A room query whose request is a members element with affiliation "all".
 */
#pragma once

#include "chat/CIMRoomQuery.h"

namespace chatcore {

// Asks for a room's member list.
class CIMGetRoomMember : public CIMRoomQuery {
public:
    CIMGetRoomMember(const char* id, const char* roomJid) : CIMRoomQuery(3, id, roomJid) {}

protected:
    void addRequest(modhub::xmpp::XMPPElement* query) override
    {
        auto* members = query->addChild("members");
        members->setAttribute("affiliation", "all");
        // Only the child created here is released; query came from the caller.
        members->release();
    }
};

}  // namespace chatcore
