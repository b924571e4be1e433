/*
 * Ties the organisation card record to the shared message pack and supplies the body writer.
 */
#pragma once

#include "chat/CIMMsgPack.h"
#include "chat/OrgCardInfo.h"

namespace chatcore {

// An organisation member's card.
class CIMSendOrgCard : public CIMMsgPack<OrgCardInfo> {
public:
    explicit CIMSendOrgCard(const OrgCardInfo* record) : CIMMsgPack(record) {}

protected:
    void writeBody(modhub::xmpp::XMPPStanza* stanza) override;
};

}  // namespace chatcore
