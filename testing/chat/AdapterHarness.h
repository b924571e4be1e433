#pragma once

#include <string>

#include "chat/IMLogic.h"
#include "chat/RecordingIMClient.h"
#include "chat/RecordingSink.h"

namespace lumo::testing {

// An adapter wired to a recording client and a recording sink, with its
// account set and connected, the client's record cleared.
class AdapterHarness {
public:
    explicit AdapterHarness(const std::string& ownJid = "me@lumo.im/pc");

    // Delivers one event through the client; returns how often it was released.
    int inject(int category, int kind, chatcore::IMPayload* payload);

    RecordingClientFactory factory;  // before the adapter: it makes the adapter's client
    chatcore::IMLogic logic;
    RecordingSink sink;
    RecordingIMClient* client = nullptr;
};

}  // namespace lumo::testing
