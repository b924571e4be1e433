/*
 * Builds the "subscribe" presence that asks a peer for friendship, with nick and greeting inside
 * one roster-invite element.
 */
#include "chat/CIMAddFriend.h"
#include "chatcore/XmppNamespaces.h"

namespace chatcore {

CIMAddFriend::CIMAddFriend(const char* id, const char* to, const char* from, const char* nick, const char* echo)
    : m_nick(text(nick)), m_echo(text(echo))
{
    SetId(id, 0);
    SetTo(to, 0);
    SetFrom(from, 0);
}

void CIMAddFriend::toXml(modhub::xmpp::XMPPStanza* s)
{
    s->begin("presence", "subscribe", m_id.c_str());
    s->setTo(m_to.c_str());
    s->appendChild("x", ns::kRosterInvite, nullptr, 0);
    auto* x = s->getChild("x");
    // Without this element the stanza stays a plain subscribe presence.
    if (!x)
        return;
    x->appendChild("nick", nullptr, nullptr, 0);
    x->appendChild("echo", nullptr, nullptr, 0);
    // Both children are appended before either is filled; each handle fetched by name is released
    // after its text is set.
    if (auto* nick = x->getChild("nick")) {
        nick->setText(m_nick.c_str(), static_cast<int>(m_nick.size()));
        nick->release();
    }
    if (auto* echo = x->getChild("echo")) {
        echo->setText(m_echo.c_str(), static_cast<int>(m_echo.size()));
        echo->release();
    }
    x->release();
}

}  // namespace chatcore
