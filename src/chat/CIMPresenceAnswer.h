#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// A childless presence of one type to a peer, from the own JID: the common
// shape of the four subscription answers.
class CIMPresenceAnswer : public CXMPPack<IMPack> {
public:
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

protected:
    CIMPresenceAnswer(const char* type, const char* id, const char* to, const char* from);

private:
    const char* m_type;
};

}  // namespace chatcore
