/*
 * Writes a message to the peer whose received element names the message that was read.
 */
#include "chat/CIMTellPeerMsgRead.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

CIMTellPeerMsgRead::CIMTellPeerMsgRead(const char* id, const char* from, const char* to)
{
    SetId(id, 0);
    SetFrom(from, 0);
    SetTo(to, 0);
}

void CIMTellPeerMsgRead::toXml(modhub::xmpp::XMPPStanza* s)
{
    beginAddressedMessage(s, m_id, m_to, m_from);
    auto* received = s->addChildNs("received", ns::kReadClient);
    // Same id as on the root, so the receipt itself names its message.
    received->setAttribute("id", m_id.c_str());
    received->release();
}

}  // namespace chatcore
