#pragma once

#include "chat/CIMMsgPack.h"
#include "chat/PictMsgInfo.h"

namespace chatcore {

// A picture: the preview as inline data, the picture as a shared file link.
class CIMSendPict : public CIMMsgPack<PictMsgInfo> {
public:
    explicit CIMSendPict(const PictMsgInfo* record) : CIMMsgPack(record) {}

protected:
    void writeBody(modhub::xmpp::XMPPStanza* stanza) override;
};

}  // namespace chatcore
