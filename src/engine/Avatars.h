#pragma once

#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "engine/EventBroadcaster.h"
#include "records/RosterInfo.h"
#include "records/UidAppearInfo.h"
#include "records/UserInfo.h"

// Pictures and appearance of other users and the own one: the pending uids of
// the avatar worker and the answers of the chat server's appearance requests.
class Avatars {
public:
    explicit Avatars(EventBroadcaster& broadcaster);

    // The second of the avatar worker's three readiness flags (the chat
    // adapter's appearance answers have arrived).
    void SetAppearReady();
    bool IsAppearReady();

    // Not built yet.
    void DealUidAppear();
    void GetRosterAppear(RosterInfo roster);
    void GetSelfAppear(UserInfo info);
    void OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items);
    void OnRecvRosterAppear(std::list<UidAppearInfo> items);
    void OnAppearNotify(int code, std::string key);
    void OnRecvSelfVcard(std::list<std::pair<std::string, std::string>> fields);

private:
    EventBroadcaster& broadcaster;
    std::mutex mutex;
    bool appearReady = false;
};
