#pragma once

#include "chatcore/IMPayload.h"

namespace chatcore {

// Event categories and kinds. The payload each one carries is named beside it
// (no payload: null).
namespace evt {
enum Category { Connection = 0, Presence = 1, Message = 2, Identity = 3, Traffic = 4 };

// Connection
enum ConnectionKind {
    Connected = 0,     // sign-in complete
    Disconnected = 1,  // connection lost
    ServerTime = 2,    // ServerTimePayload: authenticated, server time known
    AuthFailed = 3,
    RemoteLogin = 4,      // the account signed in elsewhere
    PasswordChanged = 5,  // the password was changed on another device
    ServerShutdown = 6,
    TimeOut = 7,
};

// Presence
enum PresenceKind {
    Subscribe = 0,        // PresencePayload
    Subscribed = 1,       // PresencePayload
    Unsubscribe = 2,      // PresencePayload
    Unsubscribed = 3,     // PresencePayload
    SetMyInfoResult = 4,  // ResultPayload
    Roster = 5,           // RosterPayload: the full roster
    RosterPush = 6,       // RosterPayload: changed items
};

// Envelopes and contents of the chat-message kinds; each enum ends with its
// count, which sizes the grid of kinds and every table over it.
enum Envelope { OneToOne = 0, Room = 1, Bulletin = 2, EnvelopeCount };
enum Content { Text = 0, Emoticon = 1, File = 2, Picture = 3, Voice = 4, FriendCard = 5, OrgCard = 6, ContentCount };

// Message: the kinds from FirstChatMessage to LastChatMessage are received
// messages (MessagePayload), one for each envelope and content, see
// MessageKindOf.
enum MessageKind : int {
    OrgChanged = 0,  // OrgChangePayload
    FirstChatMessage = 1,
    LastChatMessage = FirstChatMessage + EnvelopeCount * ContentCount - 1,
    RoomEntry = 22,      // RoomPayload: the account was brought into a room
    MemberEntered = 23,  // RoomPayload
    MemberLeft = 24,     // RoomPayload
    OrgInvite = 25,      // MessagePayload (body, delay)
    Published = 26,      // PubsubPayload
    AuthRevoked = 30,
    RoomAddress = 34,  // RoomPayload: the room's real address and name
    RoomMembers = 35,  // RoomMembersPayload
    RoomRenamed = 36,  // RoomPayload
    Receipt = 37,      // ReceiptPayload
    PeerRead = 38,     // PeerReadPayload
    SendFailed = 40,   // BouncePayload: an own chat message came back as an error
    RoomJoined = 41,   // RoomMembersPayload: our join of a room is complete; who else was present then
    MemberAdded = 42,  // RoomPayload: the room made someone a member who is not present in it
};
static_assert(LastChatMessage < RoomEntry,
              "the chat-message kinds (envelope x content) reach RoomEntry: number the kinds after them anew");

constexpr int MessageKindOf(Envelope envelope, Content content)
{
    return FirstChatMessage + envelope * ContentCount + content;
}
// The first and last chat-message kind of one envelope.
constexpr int FirstMessageKindOf(Envelope envelope)
{
    return MessageKindOf(envelope, Text);
}
constexpr int LastMessageKindOf(Envelope envelope)
{
    return FirstMessageKindOf(envelope) + ContentCount - 1;
}

// Identity
enum IdentityKind { IdentityNone = 0, IdentityTexts = 1 };  // IdentityPayload
// Traffic
enum TrafficKind { Sent = 0, Received = 1 };  // TrafficPayload
}  // namespace evt

// One event of the client. It owns its payload; Release frees both and must
// be called exactly once by the handler that received it.
class IMEvent {
public:
    IMEvent(int category, int kind, IMPayload* payload = nullptr) : category(category), kind(kind), payload(payload) {}
    IMEvent(const IMEvent&) = delete;
    IMEvent& operator=(const IMEvent&) = delete;

    virtual void Release() { delete this; }

    const int category;
    const int kind;
    IMPayload* const payload;

protected:
    virtual ~IMEvent() { delete payload; }
};

}  // namespace chatcore
