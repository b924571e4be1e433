#pragma once

#include "chat/CIMRoomQuery.h"

namespace chatcore {

// Asks for a room's configuration (its real address and name).
class CIMGetRoomInfo : public CIMRoomQuery {
public:
    CIMGetRoomInfo(const char* id, const char* roomJid) : CIMRoomQuery(2, id, roomJid) {}

protected:
    void addRequest(modhub::xmpp::XMPPElement* query) override
    {
        query->appendChild("roomconfig", nullptr, nullptr, 0);
    }
};

}  // namespace chatcore
