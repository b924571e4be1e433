#pragma once

#include "modhub/XMPPStanza.h"

namespace chatcore {

// One-to-one envelope around a message payload packet.
template <class Payload>
class SingleChat : public Payload {
public:
    explicit SingleChat(const typename Payload::Record* record) : Payload(record) {}

    void toXml(modhub::xmpp::XMPPStanza* s) override
    {
        s->begin("message", "chat", this->record.msgId.c_str());
        s->setTo(this->record.toJid.c_str());
        Payload::toXml(s);
    }
};

}  // namespace chatcore
