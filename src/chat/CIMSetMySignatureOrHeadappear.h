#pragma once

#include "chat/CXMPPack.h"

namespace chatcore {

// Own signature (kind 0) or own picture URL (any other kind), as a data form.
class CIMSetMySignatureOrHeadappear : public CXMPPack<IMPack> {
public:
    CIMSetMySignatureOrHeadappear(int kind, const char* id, const char* value);
    void toXml(modhub::xmpp::XMPPStanza* stanza) override;

private:
    int m_kind;
    std::string m_value;
};

}  // namespace chatcore
