// The sender table's decision (chatcore/EventSenders) over any stanza's
// sender and any event kind: the first byte is the category, the second the
// kind, the third the stanza (its name in the low two bits; then whether it
// answers a request of ours, whether the event is a one-to-one receipt and
// whether the client is in the sender's room), the rest its from. Whatever
// the bytes, a kind is taken only from a sender its row names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chatcore/EventSenders.h"
#include "chatcore/IMEvent.h"
#include "chatcore/Jid.h"

namespace jid = chatcore::jid;
namespace sender = chatcore::sender;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int category = data[0];
    const int kind = data[1];
    static const char* const kNames[] = {"message", "iq", "presence", "x"};
    chatcore::SenderStanza stanza;
    stanza.name = kNames[data[2] & 3];
    stanza.answersRequest = (data[2] & 4) != 0;
    stanza.singleChatReceipt = (data[2] & 8) != 0;
    const bool inRoom = (data[2] & 16) != 0;
    stanza.from.assign(reinterpret_cast<const char*>(data + 3), size - 3);

    chatcore::SenderContext context;
    context.domain = "lumo.im";
    context.ownJid = "10001@lumo.im/pc";
    context.pubsub = "pubsub.lumo.im";
    context.bulletin = "bulletin.lumo.im";
    context.roomService = "conference.lumo.im";
    const std::string room = jid::bare(stanza.from);
    context.joined = [&](const std::string& asked) { return inRoom && asked == room; };

    const bool trusted = chatcore::SenderTrusted(category, kind, stanza, context);
    if (trusted != chatcore::SenderTrusted(category, kind, stanza, context))
        std::abort();
    if (!trusted)
        return 0;
    const std::optional<unsigned> allowed = chatcore::SendersOf(category, kind);
    // A kind without a row, or raised by the connection itself, is never read.
    if (!allowed || *allowed == sender::Nobody)
        std::abort();
    const unsigned is = chatcore::SenderOf(stanza, context);
    if ((*allowed & is) == 0)
        std::abort();
    // A service's message is one of its own kinds.
    if (stanza.name == "message" && ((stanza.from == context.bulletin && !(*allowed & sender::Bulletin)) ||
                                     (stanza.from == context.pubsub && !(*allowed & sender::Pubsub))))
        std::abort();
    // A one-to-one receipt is the server's: never a room's or a user's.
    if (category == chatcore::evt::Message && kind == chatcore::evt::Receipt && stanza.singleChatReceipt &&
        !chatcore::FromServer(stanza.from, context.domain))
        std::abort();
    const bool onRoomService = chatcore::FromRoomService(stanza.from, context.roomService);
    // A room's occupant speaks only where the row names occupants, unless
    // it answers a request of ours.
    if (onRoomService && !jid::isBare(stanza.from) && !(is & sender::Answered) &&
        !(*allowed & (sender::Occupant | sender::Anyone)))
        std::abort();
    // A user outside the rooms, who is not the server, the account or a
    // service answering, gets only what the row gives users.
    const bool plainUser =
        !onRoomService &&
        !(is & (sender::Server | sender::Account | sender::Answered | sender::Pubsub | sender::Bulletin));
    if (plainUser && !(*allowed & (sender::User | sender::Anyone)))
        std::abort();
    return 0;
}
