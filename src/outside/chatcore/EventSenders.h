#pragma once

#include <functional>
#include <optional>
#include <string>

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

// Where the client stands as it reads a stanza: its own addresses, the
// services it knows and the rooms it is in.
struct SenderContext {
    std::string domain;       // the chat domain
    std::string ownJid;       // the own account's address
    std::string pubsub;       // the publish-subscribe service; empty when none
    std::string bulletin;     // the bulletin service; empty when none
    std::string roomService;  // the room service's domain
    // Whether a room's bare address is one the client is in.
    std::function<bool(const std::string&)> joined;
};

// The stanza an event was read from, as the table looks at it.
struct SenderStanza {
    std::string name;                // "message", "iq", "presence"
    std::string from;                // its from, as written
    bool answersRequest = false;     // an iq answering one of the client's own requests
    bool singleChatReceipt = false;  // the event is a one-to-one message's receipt
};

// The chat domain itself (a stanza without a from is the server's own).
bool FromServer(const std::string& from, const std::string& domain);
// A room of the room service, or one of its occupants (room/nick).
bool FromRoomService(const std::string& from, const std::string& roomService);
// Which of the senders above the stanza's is, Anyone included.
unsigned SenderOf(const SenderStanza& stanza, const SenderContext& context);
// Whether the event kind is taken from the stanza: its sender is one its
// row allows, and a service's message is one of that service's own kinds.
bool SenderTrusted(int category, int kind, const SenderStanza& stanza, const SenderContext& context);

}  // namespace chatcore
