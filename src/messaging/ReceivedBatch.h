#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "store/ReceivedSave.h"

// A burst of received messages, one-to-one or room ones, dealt with as the
// messages one by one would be, but stored in one transaction: each is
// prepared with its conversation (prepare(msg, room)), all are saved
// (save(rooms, outcomes), false when nothing could be stored: none is
// reported), then each that was not stored before is reported in turn
// (report(i, outcome, updateSession)).
//
// The session list takes each conversation's first and last message it
// lists (Stored or SenderUnknown): an entry the first adds keeps what only
// adding sets, and the last leaves all that an update sets, as every
// message in between would have (a batch's messages of one conversation
// carry the same stored name).
//
// `rooms` is the caller's, kept from batch to batch so that a burst reuses
// the same memory; it is empty again afterwards.
template <class Prepare, class Save, class Report>
bool ReceiveBatch(std::vector<MsgInfo>& msgs, std::vector<RoomInfo>& rooms, Prepare&& prepare, Save&& save,
                  Report&& report)
{
    rooms.clear();
    rooms.resize(msgs.size());
    for (size_t i = 0; i < msgs.size(); ++i)
        prepare(msgs[i], rooms[i]);

    std::vector<ReceivedSave> outcomes(msgs.size(), ReceivedSave::Duplicate);
    if (!save(rooms, outcomes)) {
        rooms.clear();
        return false;
    }
    auto listed = [](ReceivedSave outcome) {
        return outcome == ReceivedSave::Stored || outcome == ReceivedSave::SenderUnknown;
    };
    std::map<std::string, std::pair<size_t, size_t>> listedOfRoom;
    for (size_t i = 0; i < msgs.size(); ++i) {
        if (listed(outcomes[i]))
            listedOfRoom.emplace(rooms[i].roomid, std::make_pair(i, i)).first->second.second = i;
    }
    for (size_t i = 0; i < msgs.size(); ++i) {
        if (!Saved(outcomes[i]))
            continue;
        const auto ends = listedOfRoom.find(rooms[i].roomid);
        const bool updateSession = ends != listedOfRoom.end() && (ends->second.first == i || ends->second.second == i);
        report(i, outcomes[i], updateSession);
    }
    rooms.clear();
    return true;
}
