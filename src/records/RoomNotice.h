#pragma once

#include <string>

// The notices a room's history stores and its row in the session list shows
// (msgdata of MSG_ROOM_ENTER_NOTICE and MSG_ROOM_LEAVE_NOTICE).
enum class RoomNotice {
    // A member entered: named by the member.
    Entered,
    // A member left or was removed: named by the member.
    Left,
    // The account was removed: named by whoever removed it.
    Removed,
};

// The notice's sentence about `name`, as the user reads it.
inline std::string RoomNoticeText(RoomNotice notice, const std::string& name)
{
    switch (notice) {
    case RoomNotice::Entered:
        return name + "进入了房间";
    case RoomNotice::Left:
        return name + "离开了房间";
    case RoomNotice::Removed:
        return "你已经被" + name + "移出了房间";
    }
    return name;
}
