#pragma once

#include "records/RoomInfo.h"

// What saving one received message made of it and of its conversation. The
// single saves (CSImDB::SaveSingleChatMsg, CSImDB::SaveRoomChatMsg) and the
// batch saves (CSImDB::SaveReceivedSingleChatMsgs, SaveReceivedRoomChatMsgs)
// decide it in one place, ReceivedSaveOf, so a message gets the same outcome
// whichever of them stores it.
enum class ReceivedSave {
    // Its conversation holds that msgid already: nothing written.
    Duplicate,
    // Stored: a one-to-one conversation updated (added, when new, as
    // RoomState::Active), or a room that lists its sender (RoomState::Active).
    Stored,
    // A room message stored in a known room without the sender's member row
    // (RoomState::SenderUnlisted): the room's members are to be asked for.
    SenderUnknown,
    // A room message whose room was unknown: the room is added (RoomState::FirstSeen)
    // and its members and the message are told once they are known.
    RoomAdded,
};

// The decision, from what the message finds: a room message or a one-to-one
// one, its msgid already in its conversation, its conversation's row, the
// sender's member row in that room.
constexpr ReceivedSave ReceivedSaveOf(bool roomChat, bool duplicate, bool roomKnown, bool senderListed)
{
    if (duplicate)
        return ReceivedSave::Duplicate;
    if (!roomChat)
        return ReceivedSave::Stored;
    if (!roomKnown)
        return ReceivedSave::RoomAdded;
    return senderListed ? ReceivedSave::Stored : ReceivedSave::SenderUnknown;
}

// The room state a room message's save leaves (the state a one-to-one
// conversation is added in is that of Stored); Duplicate leaves it as it was.
constexpr RoomState RoomStateAfter(ReceivedSave outcome, RoomState before)
{
    switch (outcome) {
    case ReceivedSave::Stored:
        return RoomState::Active;
    case ReceivedSave::SenderUnknown:
        return RoomState::SenderUnlisted;
    case ReceivedSave::RoomAdded:
        return RoomState::FirstSeen;
    case ReceivedSave::Duplicate:
        break;
    }
    return before;
}

// True for every outcome that stored the message.
constexpr bool Saved(ReceivedSave outcome)
{
    return outcome != ReceivedSave::Duplicate;
}
