#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// An iq get to a room asking the room service for one thing: the common
// shape of the room-information and member-list queries.
class CIMRoomQuery : public CXMPPack<IMPack> {
public:
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

protected:
    CIMRoomQuery(int packType, const char* id, const char* roomJid);
    // Adds the asked-for element below the query.
    virtual void addRequest(modhub::xmpp::XMPPElement* query) = 0;

    std::string m_roomJid;
};

}  // namespace chatcore
