#pragma once

#include "chat/CIMMsgPack.h"
#include "chat/EmotionMsgInfo.h"

namespace chatcore {

// A custom emoticon: its source is the body and the emoticon's src.
class CIMSendOtherEmotion : public CIMMsgPack<EmotionMsgInfo> {
public:
    explicit CIMSendOtherEmotion(const EmotionMsgInfo* record) : CIMMsgPack(record) {}

protected:
    void writeBody(modhub::xmpp::XMPPStanza* stanza) override;
};

}  // namespace chatcore
