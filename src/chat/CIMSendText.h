/*
 * Ties the text record to the shared message pack, so a text message adds just its body.
 */
#pragma once

#include "chat/CIMMsgPack.h"
#include "chat/TextMsgInfo.h"

namespace chatcore {

// A text message.
class CIMSendText : public CIMMsgPack<TextMsgInfo> {
public:
    explicit CIMSendText(const TextMsgInfo* record) : CIMMsgPack(record) {}

protected:
    void writeBody(modhub::xmpp::XMPPStanza* stanza) override;
};

}  // namespace chatcore
