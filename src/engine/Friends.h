#pragma once

#include <string>

#include "engine/EventBroadcaster.h"

// Friend requests: the chat server's subscription stanzas and the pending
// requests they leave.
class Friends {
public:
    explicit Friends(EventBroadcaster& broadcaster);

    // Not built yet.
    void OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text);
    void OnRecvSubscribed(std::string from, std::string to);
    void OnRecvUnsubscribe(std::string from, std::string to);
    void OnRecvUnsubscribed(std::string from, std::string to);

private:
    EventBroadcaster& broadcaster;
};
