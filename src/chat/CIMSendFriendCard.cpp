/*
 * Writes a friend's jid, name and icon as attributes of a card element after an empty body.
 */
#include "chat/CIMSendFriendCard.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

void CIMSendFriendCard::writeBody(modhub::xmpp::XMPPStanza* s)
{
    emptyBody(s);
    auto* card = s->addChildNs("card", ns::kCard);
    // The type tells this card from the org card, which uses the same element and namespace.
    card->setType("friend");
    card->setAttribute("jid", record.jid.c_str());
    card->setAttribute("name", record.name.c_str());
    card->setAttribute("icon", record.icon.c_str());
    card->release();
}

}  // namespace chatcore
