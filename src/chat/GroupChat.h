#pragma once

#include "modhub/XMPPStanza.h"

namespace chatcore {

// Room envelope around a message payload packet.
template <class Payload>
class GroupChat : public Payload {
public:
    explicit GroupChat(const typename Payload::Record* record) : Payload(record) {}

    void toXml(modhub::xmpp::XMPPStanza* s) override
    {
        s->begin("message", "groupchat", this->record.msgId.c_str());
        s->setTo(this->record.toJid.c_str());
        Payload::toXml(s);
    }
};

}  // namespace chatcore
