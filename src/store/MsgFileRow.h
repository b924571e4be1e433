#pragma once

#include <optional>
#include <string>

// What became of a received message's file, from the store to the windows.
// The numbers are stored (LumoMsgFile) and carried by the file's events;
// every place that draws a state names each one, so a new state is written
// in each of them.
enum class MsgFileState : int {
    kThere = 0,       // the file is at its path
    kFailed = 1,      // no usable answer; asked again when shown or opened and at the next sign-in
    kTooLarge = 2,    // over its cap, never kept
    kWaiting = 3,     // queued or being fetched
    kNotFetched = 4,  // past what its sender may have fetched on arrival; fetched when opened
};

// Whether the next sign-in asks again for a file in this state
// (CSImDB::SelectUnfetchedMsgFiles selects these); nullopt for a number no
// state has. Every state is named: the build names one the switch lacks
// ("not handled in switch"). States are numbered from 0 without a gap, as
// the store walks them in order until the first number that is none.
constexpr std::optional<bool> FetchedAgainAtSignIn(MsgFileState state)
{
    switch (state) {
    case MsgFileState::kThere:
    case MsgFileState::kTooLarge:
        return false;
    case MsgFileState::kFailed:
    case MsgFileState::kWaiting:
    case MsgFileState::kNotFetched:
        return true;
    }
    return std::nullopt;
}

// Whether the states are numbered from 0 without a gap, as the store's walk
// needs: no number in a wide margin past the first that is none is a state.
constexpr bool MsgFileStatesWithoutGap()
{
    int first = 0;
    while (FetchedAgainAtSignIn(MsgFileState(first)))
        ++first;
    for (int number = first + 1; number <= first + 1024; ++number) {
        if (FetchedAgainAtSignIn(MsgFileState(number)))
            return false;
    }
    return true;
}

// A received message's file as the store keeps it: one row a local path,
// shared by every message that names its address, with the state its
// bubble shows and one message that named it (the fetch asked again at the
// next sign-in tells that message, and every window reads the state by
// the path its message keeps).
struct MsgFileRow {
    std::string path;
    std::string url;
    std::string fromuid;  // the sender whose message asked for it first
    std::string msgid;
    std::string roomid;
    int msgtype = -1;
    MsgFileState state = MsgFileState::kWaiting;
};
