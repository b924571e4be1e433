/*
 * Wraps a payload packet in a chat message for the bulletin service. The template opens the
 * message, addresses it and adds the organisation element, then the payload appends its own parts
 * to the same stanza.
 */
#pragma once

#include <string>

#include "chat/CSChatConfig.h"
#include "chatcore/XmppNamespaces.h"
#include "modhub/XMPPStanza.h"

namespace chatcore {

// Bulletin envelope: to the bulletin service whatever the record's receiver,
// naming the organisation before the payload.
template <class Payload>
class Bulletin : public Payload {
public:
    explicit Bulletin(const typename Payload::Record* record)
        : Payload(record), m_service(CSChatConfig::BulletinService())
    {}

    void toXml(modhub::xmpp::XMPPStanza* s) override
    {
        // The root must be opened first, because the payload's toXml only appends to it. The
        // this-> is required: record sits in a base that depends on the template parameter.
        s->begin("message", "chat", this->record.msgId.c_str());
        s->setTo(m_service.c_str());
        auto* bulletin = s->addChildNs("bulletin", ns::kBulletin);
        bulletin->addTextChild("orgCode", this->record.orgCode.c_str(), static_cast<int>(this->record.orgCode.size()));
        bulletin->addTextChild("orgName", this->record.orgName.c_str(), static_cast<int>(this->record.orgName.size()));
        bulletin->release();
        Payload::toXml(s);
    }

private:
    std::string m_service;
};

}  // namespace chatcore
