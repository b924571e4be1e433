#pragma once

#include "chat/CIMMsgPack.h"
#include "chat/VoiceMsgInfo.h"

namespace chatcore {

// A voice clip as a shared file link.
class CIMSendVoice : public CIMMsgPack<VoiceMsgInfo> {
public:
    explicit CIMSendVoice(const VoiceMsgInfo* record) : CIMMsgPack(record) {}

protected:
    void writeBody(modhub::xmpp::XMPPStanza* stanza) override;
};

}  // namespace chatcore
