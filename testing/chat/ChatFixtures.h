#pragma once

#include <string>

namespace lumo::testing {

// The text of testing/chat/fixtures/<name>; empty when it is missing.
std::string chatFixture(const std::string& name);

// A sent message stanza as the chat server delivers it to a receiver: room
// messages come from the room with the sender's resource and bulletins from
// the bulletin service, both naming the real sender in an ofrom address;
// one-to-one messages arrive as sent.
std::string relayAsServer(const std::string& sentXml, const std::string& receiverJid);

}  // namespace lumo::testing
