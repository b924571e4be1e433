/*
 * Writes an organisation member's record as one card element, driven by a table of attribute names
 * and fields.
 */
#include "chat/CIMSendOrgCard.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

void CIMSendOrgCard::writeBody(modhub::xmpp::XMPPStanza* s)
{
    emptyBody(s);
    auto* card = s->addChildNs("card", ns::kCard);
    card->setType("org");
    // The table points at the record's strings instead of copying them. Empty fields are passed on
    // too, not skipped.
    const std::pair<const char*, const std::string*> attributes[] = {
        {"jid", &record.jid},           {"name", &record.name},     {"department", &record.department},
        {"position", &record.position}, {"mobile", &record.mobile}, {"show_mobile", &record.show_mobile},
        {"phone", &record.phone},       {"email", &record.email},   {"mid", &record.mid},
        {"groupid", &record.groupid},   {"orgid", &record.orgid},   {"parentid", &record.parentid},
        {"icon", &record.icon},
    };
    for (const auto& a : attributes)
        card->setAttribute(a.first, a.second->c_str());
    card->release();
}

}  // namespace chatcore
