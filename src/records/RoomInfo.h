#pragma once

#include <string>

#include "records/MsgInfo.h"
#include "records/RoomUserInfo.h"

// A conversation's state (RoomInfo::roomstate). Stored in LumoRoom as
// decimal text: the numbers are on disk, never renumber them.
enum RoomState : int {
    ROOMSTATE_NONE = 0,             // a new record's
    ROOMSTATE_CREATED = 1,          // made by the user, its server address still pending
    ROOMSTATE_ACTIVE = 2,           // reported by the server, or its member list arrived
    ROOMSTATE_FIRST_SEEN = 3,       // first stored by one of its messages
    ROOMSTATE_ENTERED = 6,          // first stored by the account's entry into it
    ROOMSTATE_REMOVED = 7,          // the account was removed from it
    ROOMSTATE_SENDER_UNLISTED = 9,  // a message came from someone its member list lacks
};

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
    int roomtype = 0;                // RoomType
    int roomstate = ROOMSTATE_NONE;  // RoomState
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
