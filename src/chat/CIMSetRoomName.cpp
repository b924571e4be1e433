/*
 * Writes a groupchat message that carries a receipt request and the new name as its subject.
 */
#include "chat/CIMSetRoomName.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

CIMSetRoomName::CIMSetRoomName(const char* id, const char* roomJid, const char* name)
    : m_roomJid(text(roomJid)), m_name(text(name))
{
    SetId(id, 0);
}

void CIMSetRoomName::toXml(modhub::xmpp::XMPPStanza* s)
{
    s->begin("message", "groupchat", m_id.c_str());
    s->setTo(m_roomJid.c_str());
    s->appendChild("request", ns::kReceiptsServer, nullptr, 0);
    // In XMPP a groupchat message with a subject and no body changes the room's subject, so no
    // body may be added.
    s->addTextChild("subject", m_name.c_str(), static_cast<int>(m_name.size()));
}

}  // namespace chatcore
