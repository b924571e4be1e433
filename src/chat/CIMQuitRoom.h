#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// A member leaves a room (the own account, or one the owner removes).
class CIMQuitRoom : public CXMPPack<IMPack> {
public:
    CIMQuitRoom(const char* id, const char* roomJid, const char* memberJid, const char* from);
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

private:
    std::string m_roomJid;
    std::string m_memberJid;
    std::string m_sender;
};

}  // namespace chatcore
