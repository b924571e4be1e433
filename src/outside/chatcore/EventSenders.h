#pragma once

#include <optional>

namespace chatcore {

// Who may send the stanza an event is read from. The client takes an event
// only when its sender is one its kind allows; a kind without a row is taken
// from nobody, so a notice added later is refused until someone says who
// gives it.
namespace sender {
enum : unsigned {
    Nobody = 0,            // raised by the connection itself, never read from a stanza
    Server = 1u << 0,      // the chat domain itself (a stanza without a from is the server's)
    Account = 1u << 1,     // the own account's bare address
    Answered = 1u << 2,    // an iq answering one of our own requests, from whom it went to
    Pubsub = 1u << 3,      // the publish-subscribe service
    Bulletin = 1u << 4,    // the bulletin service
    Room = 1u << 5,        // a room's own bare address on the room service
    JoinedRoom = 1u << 6,  // the same, of a room we are in
    Occupant = 1u << 7,    // a room's occupant (room/nick): what the room relays for a member
    User = 1u << 8,        // any address outside the room service
    Anyone = 1u << 9,
};
}

// The senders allowed for the event kind, or none when the kind has no row.
std::optional<unsigned> SendersOf(int category, int kind);

}  // namespace chatcore
