#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// Subscription request with the invitation's nick and greeting. The from-JID
// is kept (GetFrom) but not written.
class CIMAddFriend : public CXMPPack<IMPack> {
public:
    CIMAddFriend(const char* id, const char* to, const char* from, const char* nick, const char* echo);
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

private:
    std::string m_nick;
    std::string m_echo;
};

}  // namespace chatcore
