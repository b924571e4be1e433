#include "chat/CIMTellPeerMsgRead.h"

namespace chatcore {

CIMTellPeerMsgRead::CIMTellPeerMsgRead(const char* id, const char* from, const char* to) {
    SetId(id, 0);
    SetFrom(from, 0);
    SetTo(to, 0);
}

void CIMTellPeerMsgRead::toXml(modhub::xmpp::XMPPStanza* s) {
    s->begin("message", nullptr, nullptr);
    s->setAttribute("id", m_id.c_str());
    s->setAttribute("to", m_to.c_str());
    s->setAttribute("from", m_from.c_str());
    auto* received = s->addChildNs("received", "urn:lumo:read:client");
    received->setAttribute("id", m_id.c_str());
    received->release();
}

}  // namespace chatcore
