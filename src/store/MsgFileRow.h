#pragma once

#include <string>

// A received message's file as the store keeps it: one row a local path,
// shared by every message that names its address, with the state its
// bubble shows and one message that named it (the fetch asked again at the
// next sign-in tells that message, and every window reads the state by
// the path its message keeps).
struct MsgFileRow {
    // What became of the fetch; the numbers are stored.
    enum State {
        kThere = 0,       // the file is at `path`
        kFailed = 1,      // no usable answer; asked again when shown or opened and at the next sign-in
        kTooLarge = 2,    // over its cap, never kept
        kWaiting = 3,     // queued or being fetched
        kNotFetched = 4,  // past what its sender may have fetched on arrival; fetched when opened
    };
    std::string path;
    std::string url;
    std::string fromuid;  // the sender whose message asked for it first
    std::string msgid;
    std::string roomid;
    int msgtype = -1;
    int state = kWaiting;
};
