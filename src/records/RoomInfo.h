#pragma once

#include <string>

#include "records/MsgInfo.h"
#include "records/RoomUserInfo.h"

// A conversation's state (RoomInfo::roomstate). Stored in LumoRoom as
// decimal text (RoomStateNumber): the numbers are on disk, never renumber
// them. A stored number without a name here reads as that number.
enum class RoomState : int {
    None = 0,            // a new record's
    Created = 1,         // made by the user, its server address still pending
    Active = 2,          // reported by the server, or its member list arrived
    FirstSeen = 3,       // first stored by one of its messages
    Entered = 6,         // first stored by the account's entry into it
    Removed = 7,         // the account was removed from it
    SenderUnlisted = 9,  // a message came from someone its member list lacks
};

// The number a state is stored as.
constexpr int RoomStateNumber(RoomState state)
{
    return static_cast<int>(state);
}

// What a room-entry report from the chat layer tells
// (RoomInfo::entryReport); never stored.
enum class RoomEntryReport {
    None,
    BroughtIn,      // the account was brought into the room (it may be new)
    MemberEntered,  // someone entered a room the account is in
};

// One conversation (a LumoRoom row) with its newest message. roomtype,
// roomstate and iscreator are stored as decimal text.
struct RoomInfo {
    std::string roomid;
    std::string creator;
    std::string uid;
    std::string name;
    std::string roomname;
    std::string roomdesc;
    std::string roominvite;
    std::string roomorg;
    std::string roomgrp;
    std::string roomdate;  // time of the latest traffic, same form as msgdate
    std::string roomsrv;
    std::string spare1;
    int roomtype = 0;  // RoomType
    RoomState roomstate = RoomState::None;
    int iscreator = 0;
    int flag1 = 0;
    int flag2 = 0;
    int flag3 = 0;
    int flag4 = 0;
    bool flag5 = false;
    int hide = 0;
    int ntop = 0;
    std::string topdate;
    MsgInfo lastmsg;
    RoomUserInfo member;
    int unread = 0;
    std::string roomheadappear;
    std::string spare2;
    std::string spare3;
    int updatedroomname = 0;
    int nat = 0;
    RoomEntryReport entryReport = RoomEntryReport::None;
};

// The conversation of an organisation's bulletins, by the organisation's id.
inline std::string BulletinRoomId(const std::string& orgid)
{
    return "bulletin" + orgid;
}
