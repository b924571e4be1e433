#pragma once

#include <deque>
#include <map>
#include <random>
#include <string>

namespace chatcore {

// Ids for received stanzas that carry none (XMPP lets a sender leave it out);
// messages are stored by id, so each needs one of its own.
//
// A delayed stanza (offline storage, room history) may come again on a later
// connection, so its id is made from its sender, stamp and body: a second
// delivery is told as the same message. Within one connection the same
// sender, stamp and body again is another message (the server hands each
// stored stanza over once per connection), so the copies are numbered on.
// Any other stanza gets a fresh random id. All ids begin "in-".
class IncomingIds {
public:
    // stamp: the delay stamp, empty when the stanza has none.
    std::string IdFor(const std::string& from, const std::string& stamp, const std::string& body);
    // A new connection: delayed stanzas are numbered afresh.
    void Reset();

private:
    // Seeded once from the system's entropy: opening the random device for
    // each received stanza costs a system call or two per message.
    static std::mt19937_64 SeededGenerator();

    std::mt19937_64 m_random = SeededGenerator();
    static constexpr size_t kRemembered = 4096;  // sender/stamp/body keys of this connection
    std::map<std::string, unsigned> m_seen;      // copies seen, by key
    std::deque<std::string> m_order;             // keys, oldest first
};

}  // namespace chatcore
