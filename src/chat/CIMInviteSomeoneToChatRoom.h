#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// Mediated room invitation; kind 0 invites a friend ("roster"), any other
// kind an organisation member ("group").
class CIMInviteSomeoneToChatRoom : public CXMPPack<IMPack> {
public:
    CIMInviteSomeoneToChatRoom(int kind, const char* id, const char* roomJid, const char* from, const char* inviteeJid,
                               const char* source);
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

private:
    int m_kind;
    std::string m_roomJid;
    std::string m_inviter;
    std::string m_inviteeJid;
    std::string m_source;
};

}  // namespace chatcore
