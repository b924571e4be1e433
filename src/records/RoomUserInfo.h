#pragma once

#include <string>

// One member of a room (a LumoRoomUser row); the engine also uses it as a
// contact card. Fields without a column live only in memory.
struct RoomUserInfo {
    std::string fulljid;  // member list: the room's address; contact card: the person's own
    std::string roomid;
    std::string affiliation;
    std::string role;
    std::string jid;
    std::string uid;
    std::string name;
    std::string signature;
    std::string state;  // "1" available, "0" unavailable
    std::string photourl;
    std::string photourllocalstore;
    std::string spare1;
    std::string numid;
    std::string photolocal;
    int photostatus = 0;
    std::string pyqname;
    std::string pyfname;
    std::string sigpyqname;
    std::string sigpyfname;
    // Contact-card fields the engine's contact lookup fills; never stored.
    std::string sex;
    std::string mobile;

    // Member lists are ordered by the full pinyin key, byte by byte.
    bool operator<(const RoomUserInfo& other) const { return pyqname < other.pyqname; }
};
