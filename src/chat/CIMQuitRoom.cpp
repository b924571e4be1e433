/*
 * Writes a message to the room whose leave element names the member that goes.
 */
#include "chat/CIMQuitRoom.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

CIMQuitRoom::CIMQuitRoom(const char* id, const char* roomJid, const char* memberJid, const char* from)
    : m_roomJid(text(roomJid)), m_memberJid(text(memberJid)), m_sender(text(from))
{
    SetId(id, 0);
}

void CIMQuitRoom::toXml(modhub::xmpp::XMPPStanza* s)
{
    // Sender and leaving member are held apart, so the packet can name someone other than its
    // sender.
    beginAddressedMessage(s, m_id, m_roomJid, m_sender);
    auto* x = s->addChildNs("x", ns::kMucUser);
    auto* leave = x->addChild("leave");
    leave->setAttribute("to", m_memberJid.c_str());
    leave->release();
    x->release();
}

}  // namespace chatcore
