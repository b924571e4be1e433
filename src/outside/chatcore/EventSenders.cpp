#include "chatcore/EventSenders.h"

#include "chatcore/IMEvent.h"
#include "chatcore/Jid.h"

namespace chatcore {

namespace {

using namespace sender;

struct Row {
    int category;
    int firstKind;
    int lastKind;
    unsigned senders;
};

// A room's notices (a member left or was removed, an invitation, a receipt)
// come from the room's bare address, where the room service itself sends
// them; what an occupant's address carries is what a member said. A rename
// is the subject the room relays from the renamer's nick once it has checked
// the member may set it. Private messages from a room's occupants are
// one-to-one kinds: the chat layer tells them apart.
constexpr Row kRows[] = {
    {evt::Connection, evt::Connected, evt::Connected, Nobody},
    {evt::Connection, evt::Disconnected, evt::Disconnected, Nobody},
    {evt::Connection, evt::ServerTime, evt::ServerTime, Nobody},
    {evt::Connection, evt::AuthFailed, evt::AuthFailed, Nobody},
    {evt::Connection, evt::RemoteLogin, evt::RemoteLogin, Nobody},
    {evt::Connection, evt::PasswordChanged, evt::PasswordChanged, Server},
    {evt::Connection, evt::ServerShutdown, evt::ServerShutdown, Nobody},
    {evt::Connection, evt::TimeOut, evt::TimeOut, Nobody},

    {evt::Presence, evt::Subscribe, evt::Unsubscribed, Anyone},
    {evt::Presence, evt::SetMyInfoResult, evt::SetMyInfoResult, Answered},
    {evt::Presence, evt::Roster, evt::Roster, Answered},
    {evt::Presence, evt::RosterPush, evt::RosterPush, Server | Account},

    {evt::Message, evt::OrgChanged, evt::OrgChanged, Server},
    {evt::Message, evt::FirstMessageKindOf(evt::OneToOne), evt::LastMessageKindOf(evt::OneToOne), Anyone},
    {evt::Message, evt::FirstMessageKindOf(evt::Room), evt::LastMessageKindOf(evt::Room), Room | Occupant},
    {evt::Message, evt::FirstMessageKindOf(evt::Bulletin), evt::LastMessageKindOf(evt::Bulletin), Bulletin},
    {evt::Message, evt::RoomEntry, evt::RoomEntry, Room},
    {evt::Message, evt::MemberEntered, evt::MemberEntered, Occupant},
    {evt::Message, evt::MemberLeft, evt::MemberLeft, Room},
    {evt::Message, evt::OrgInvite, evt::OrgInvite, Server},
    {evt::Message, evt::Published, evt::Published, Pubsub},
    {evt::Message, evt::AuthRevoked, evt::AuthRevoked, Server},
    {evt::Message, evt::RoomAddress, evt::RoomAddress, Answered},
    {evt::Message, evt::RoomMembers, evt::RoomMembers, Answered},
    {evt::Message, evt::RoomRenamed, evt::RoomRenamed, Room | Occupant},
    // The server's for a one-to-one message, the room's for a room message.
    {evt::Message, evt::Receipt, evt::Receipt, Server | JoinedRoom},
    {evt::Message, evt::PeerRead, evt::PeerRead, User},
    {evt::Message, evt::SendFailed, evt::SendFailed, Nobody},
    {evt::Message, evt::RoomJoined, evt::RoomJoined, Nobody},
    {evt::Message, evt::MemberAdded, evt::MemberAdded, Room},

    {evt::Identity, evt::IdentityNone, evt::IdentityTexts, Nobody},
    {evt::Traffic, evt::Sent, evt::Received, Nobody},
};

}  // namespace

std::optional<unsigned> SendersOf(int category, int kind)
{
    for (const Row& row : kRows)
        if (row.category == category && kind >= row.firstKind && kind <= row.lastKind)
            return row.senders;
    return std::nullopt;
}

bool FromServer(const std::string& from, const std::string& domain)
{
    return from.empty() || from == domain;
}

bool FromRoomService(const std::string& from, const std::string& roomService)
{
    const std::string room = jid::bare(from);
    return room.find('@') != std::string::npos && jid::domain(room) == roomService;
}

unsigned SenderOf(const SenderStanza& stanza, const SenderContext& context)
{
    const std::string& from = stanza.from;
    const bool onRoomService = FromRoomService(from, context.roomService);
    const bool room = onRoomService && jid::isBare(from);
    unsigned is = Anyone;
    if (FromServer(from, context.domain))
        is |= Server;
    if (!from.empty() && from == jid::bare(context.ownJid))
        is |= Account;
    if (stanza.name == "iq" && stanza.answersRequest)
        is |= Answered;
    if (!context.pubsub.empty() && from == context.pubsub)
        is |= Pubsub;
    if (!context.bulletin.empty() && from == context.bulletin)
        is |= Bulletin;
    if (room)
        is |= Room;
    // A one-to-one message's receipt is the server's alone.
    if (room && !stanza.singleChatReceipt && context.joined && context.joined(from))
        is |= JoinedRoom;
    if (onRoomService && !room)
        is |= Occupant;
    if (!onRoomService)
        is |= User;
    return is;
}

bool SenderTrusted(int category, int kind, const SenderStanza& stanza, const SenderContext& context)
{
    const std::optional<unsigned> allowed = SendersOf(category, kind);
    if (!allowed)
        return false;
    const unsigned is = SenderOf(stanza, context);
    // A service's messages are its own notices and nothing else.
    if (stanza.name == "message" &&
        (((is & Bulletin) && !(*allowed & Bulletin)) || ((is & Pubsub) && !(*allowed & Pubsub))))
        return false;
    return (*allowed & is) != 0;
}

}  // namespace chatcore
