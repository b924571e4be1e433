// A sender's address as the chat client reads it from a stanza: its parts,
// and whether a room of that node may name a conversation. A room named
// like a person's (a number under 32 digits) or a bulletin's ("bulletin"
// first, in any case) never may; one named as this client names rooms (32
// hexadecimal digits) always may.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chatcore/Jid.h"

namespace jid = chatcore::jid;

namespace {

bool startsWithBulletin(const std::string& node)
{
    static const std::string kBulletin = "bulletin";
    if (node.size() < kBulletin.size())
        return false;
    for (size_t i = 0; i < kBulletin.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(node[i])) != kBulletin[i])
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string from(reinterpret_cast<const char*>(data), size);
    const std::string bare = jid::bare(from);
    if (from.compare(0, bare.size(), bare) != 0 || bare.find('/') != std::string::npos)
        std::abort();
    // The room's node read from the whole address is the one of its bare address.
    if (bare.find('@') != std::string::npos && jid::uid(from) != jid::uid(bare))
        std::abort();
    const std::string node = jid::uid(from);
    const bool digits = std::all_of(node.begin(), node.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    const bool refused = node.empty() || (digits && node.size() < 32) || startsWithBulletin(node);
    if (jid::roomNodeUsable(node) == refused)
        std::abort();
    // This client's own room names: the input's first 16 bytes in hexadecimal.
    static const char kHex[] = "0123456789abcdef";
    std::string own;
    for (size_t i = 0; i < 16; ++i) {
        const std::uint8_t b = i < size ? data[i] : 0;
        own += kHex[b >> 4];
        own += kHex[b & 15];
    }
    if (!jid::roomNodeUsable(own))
        std::abort();
    return 0;
}
