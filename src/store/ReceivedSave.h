#pragma once

#include "records/RoomInfo.h"

// What saving one received message made of it and of its conversation. The
// single saves (CSImDB::SaveSingleChatMsg, CSImDB::SaveRoomChatMsg) and the
// batch saves decide it in one place, ReceivedSaveOf, so a message gets the
// same outcome whichever of them stores it.
enum class ReceivedSave {
    // Its conversation holds that msgid already: nothing written.
    Duplicate,
    // Stored: a one-to-one conversation updated (added, when new, as
    // ROOMSTATE_ACTIVE), or a room that lists its sender (ROOMSTATE_ACTIVE).
    Stored,
    // A room message stored in a known room without the sender's member row
    // (ROOMSTATE_SENDER_UNLISTED): the room's members are to be asked for.
    SenderUnknown,
    // A room message whose room was unknown: the room is added (ROOMSTATE_FIRST_SEEN)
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
constexpr int RoomStateAfter(ReceivedSave outcome)
{
    switch (outcome) {
    case ReceivedSave::Stored:
        return ROOMSTATE_ACTIVE;
    case ReceivedSave::SenderUnknown:
        return ROOMSTATE_SENDER_UNLISTED;
    case ReceivedSave::RoomAdded:
        return ROOMSTATE_FIRST_SEEN;
    case ReceivedSave::Duplicate:
        break;
    }
    return -1;
}

// True for every outcome that stored the message.
constexpr bool Saved(ReceivedSave outcome)
{
    return outcome != ReceivedSave::Duplicate;
}
