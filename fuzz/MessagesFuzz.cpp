// One received stanza as the connection thread reads it: parsed with the
// stanza limits, read into its event (the first byte picks the request an iq
// answers), and handed to the chat adapter as the client would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chat/AdapterHarness.h"
#include "chatcore/StanzaReader.h"
#include "modhub/XMPPNode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static lumo::testing::AdapterHarness* harness = new lumo::testing::AdapterHarness();
    static const chatcore::StanzaReader reader("me@lumo.im/pc");
    if (size < 1)
        return 0;
    const int requestType = data[0] % 5;
    const std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
    auto node = modhub::xmpp::XMPPNode::parse(xml);
    if (!node)
        return 0;
    node->toString();
    if (chatcore::IMEvent* event = reader.Read(*node, requestType))
        harness->client->Inject(event);
    harness->sink.Clear();
    harness->client->Clear();
    return 0;
}
