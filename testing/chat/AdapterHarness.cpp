/*
 * Connects a real adapter to recording ends, so a test injects events on one side and reads the
 * results on the other.
 */
#include "chat/AdapterHarness.h"

namespace lumo::testing {

AdapterHarness::AdapterHarness(const std::string& ownJid)
{
    logic.Init(true);
    // Init() has to run first, as it makes the client that last() returns.
    client = factory.last();
    client->SetJid(ownJid);
    logic.SetSink(&sink);
    const size_t slash = ownJid.find('/');
    logic.SetAccount(ownJid.substr(0, slash).c_str(), "{\"token\":1}",
                     slash == std::string::npos ? "" : ownJid.substr(slash + 1).c_str());
    logic.Connect("chat.lumo.im", 5222);
    client->Clear();
}

int AdapterHarness::inject(int category, int kind, chatcore::IMPayload* payload)
{
    std::atomic<int> releases{0};
    client->Inject(new CountingEvent(category, kind, payload, &releases));
    return releases;
}

}  // namespace lumo::testing
