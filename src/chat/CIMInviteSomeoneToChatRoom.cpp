/*
 * Writes a message to the room, not to the invitee: the invitee's JID goes into the invite
 * element, next to a fixed reason and the source of the contact.
 */
#include "chat/CIMInviteSomeoneToChatRoom.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

CIMInviteSomeoneToChatRoom::CIMInviteSomeoneToChatRoom(int kind, const char* id, const char* roomJid, const char* from,
                                                       const char* inviteeJid, const char* source)
    : m_kind(kind),
      m_roomJid(text(roomJid)),
      m_inviter(text(from)),
      m_inviteeJid(text(inviteeJid)),
      m_source(text(source))
{
    SetId(id, 0);
}

void CIMInviteSomeoneToChatRoom::toXml(modhub::xmpp::XMPPStanza* s)
{
    beginAddressedMessage(s, m_id, m_roomJid, m_inviter);
    auto* x = s->addChildNs("x", ns::kMucUser);
    auto* invite = x->addChild("invite");
    invite->setAttribute("to", m_inviteeJid.c_str());
    invite->addTextChild("reason", "Hi, I want to invite you to my chatroom!", 0);
    auto* source = invite->addChild("source");
    source->setText(m_source.c_str(), static_cast<int>(m_source.size()));
    // Kind 0 gives "roster"; 1, 2 or a negative kind all give "group".
    source->setType(m_kind == 0 ? "roster" : "group");
    // Handles are released from the innermost element outwards, once nothing more is added to
    // them.
    source->release();
    invite->release();
    x->release();
}

}  // namespace chatcore
