#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// Renames a room (its subject), asking the server for a receipt.
class CIMSetRoomName : public CXMPPack<IMPack> {
public:
    CIMSetRoomName(const char* id, const char* roomJid, const char* name);
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

private:
    std::string m_roomJid;
    std::string m_name;
};

}  // namespace chatcore
