#pragma once

#include <string>

#include "records/MsgInfo.h"
#include "records/RoomUserInfo.h"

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
    int roomstate = 0;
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
};

// The conversation of an organisation's bulletins, by the organisation's id.
inline std::string BulletinRoomId(const std::string& orgid)
{
    return "bulletin" + orgid;
}
