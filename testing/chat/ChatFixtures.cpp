/*
 * Loads stored message texts and rewrites a sent stanza into the form a receiver gets.
 */
#include "chat/ChatFixtures.h"

#include <fstream>
#include <sstream>

#include "modhub/XMPPNode.h"
#include "support/TempDir.h"

namespace lumo::testing {

std::string chatFixture(const std::string& name)
{
    std::ifstream in(sourceDir() + "/testing/chat/fixtures/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string relayAsServer(const std::string& sentXml, const std::string& receiverJid)
{
    auto node = modhub::xmpp::XMPPNode::parse(sentXml);
    // Text that does not parse gives an empty string.
    if (!node)
        return std::string();
    // Copied before "from" and "to" are overwritten, because the ofrom address still needs the
    // original sender.
    const std::string sender = node->attributeOr("from");
    const std::string target = node->attributeOr("to");
    const bool room = node->attributeOr("type") == "groupchat";
    const bool bulletin = node->child("bulletin", "com.lumo.notification") != nullptr;
    if (room || bulletin) {
        const std::string resource = sender.substr(0, sender.find('@'));
        node->setAttribute("from", room ? target + "/" + resource : target);
        node->setAttribute("to", receiverJid);
        auto* addresses = node->addChild("addresses");
        addresses->ns = "http://jabber.org/protocol/address";
        auto* address = addresses->addChild("address");
        address->setAttribute("type", "ofrom");
        address->setAttribute("jid", sender);
    }
    return node->toString();
}

}  // namespace lumo::testing
