// The gate in front of libstrophe's parser over any received bytes, fed in
// pieces whose sizes the input chooses. Every stanza it passes on must itself
// keep the bounds: a second gate over the output, fed at once, drops nothing
// and passes on the same bytes (up to what it still holds at the end).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chatcore/StanzaGate.h"

using chatcore::StanzaGate;

namespace {

const std::string kStreamTag =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Small bounds, so that inputs of a few hundred bytes reach every one.
    const StanzaGate::Limits limits{6, 4, 8, 512};
    const std::size_t piece = 1 + data[0] % 64;
    const std::string bytes = kStreamTag + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    StanzaGate gate(limits);
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        gate.Feed(bytes.data() + at, std::min(piece, bytes.size() - at), out);
    gate.TakeDrops();
    if (out.size() > bytes.size())
        std::abort();  // the gate only ever passes or removes bytes
    StanzaGate again(limits);
    std::string twice;
    again.Feed(out.data(), out.size(), twice);
    const auto drops = again.TakeDrops();
    if (out.compare(0, twice.size(), twice) != 0 || !drops.empty()) {
        std::fprintf(stderr, "passed on:\n%s\n\nthen:\n%s\n\ndrops: %zu %s\n", out.c_str(), twice.c_str(), drops.size(),
                     drops.empty() ? "" : drops[0].why);
        std::abort();
    }
    return 0;
}
