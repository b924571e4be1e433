#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// Read receipt to a peer; the packet id is the id of the message read.
class CIMTellPeerMsgRead : public CXMPPack<IMPack> {
public:
    CIMTellPeerMsgRead(const char* id, const char* from, const char* to);
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;
};

}  // namespace chatcore
