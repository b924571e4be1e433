/*
 * Turns one status or avatar value into an iq set that nests pubsub, publish, item and an Atom
 * entry.
 */
#include "chat/CIMPubsubToOther.h"
#include "chatcore/XmppNamespaces.h"

#include "chat/CSChatConfig.h"

namespace chatcore {

CIMPubsubToOther::CIMPubsubToOther(int kind, const char* id, const char* node, const char* data)
    : m_kind(kind), m_node(text(node)), m_data(text(data))
{
    SetId(id, 0);
    // The service address is copied when the packet is built, so a later change of it does not
    // reach this packet.
    m_to = CSChatConfig::PubsubService();
}

void CIMPubsubToOther::toXml(modhub::xmpp::XMPPStanza* s)
{
    s->begin("iq", "set", m_id.c_str());
    s->setTo(m_to.c_str());
    auto* pubsub = s->addChildNs("pubsub", ns::kPubsub);
    auto* publish = pubsub->addChild("publish");
    publish->setAttribute("node", m_node.c_str());
    auto* item = publish->addChild("item");
    // The packet id doubles as the item id.
    item->setAttribute("id", m_id.c_str());
    auto* entry = item->addChildNs("entry", "http://www.w3.org/2005/Atom");
    entry->addTextChild("type", m_kind == 0 ? "status" : "avatar", 0);
    entry->addTextChild("data", m_data.c_str(), static_cast<int>(m_data.size()));
    // Elements are released innermost first, each before its parent.
    entry->release();
    item->release();
    publish->release();
    pubsub->release();
}

}  // namespace chatcore
