#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// Publishes the own status (kind 0) or avatar (any other kind) to the
// contacts, as an Atom entry on the own node.
class CIMPubsubToOther : public CXMPPack<IMPack> {
public:
    CIMPubsubToOther(int kind, const char* id, const char* node, const char* data);
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

private:
    int m_kind;
    std::string m_node;
    std::string m_data;
};

}  // namespace chatcore
