/*
 * Gives a stanza without an id either a random one or, when it has a delay stamp, one hashed from
 * its contents. Only the hashed ids are remembered, in a map of copy counts and a queue of the
 * same keys that must change together.
 */
#include "chatcore/IncomingIds.h"

#include <strophe.h>

#include <array>
#include <cstdint>

namespace chatcore {

namespace {

std::string hex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

std::string IncomingIds::IdFor(const std::string& from, const std::string& stamp, const std::string& body)
{
    if (stamp.empty()) {
        unsigned char bytes[16];
        for (size_t i = 0; i < sizeof bytes; i += 8) {
            const std::uint64_t value = m_random();
            for (size_t j = 0; j < 8; ++j)
                bytes[i + j] = static_cast<unsigned char>(value >> (8 * j));
        }
        return "in-" + hex(bytes, sizeof bytes);
    }
    std::string key = from;
    // The zero bytes keep the fields apart: "ab" with "c" must not hash like "a" with "bc".
    key += '\0';
    key += stamp;
    key += '\0';
    key += body;
    unsigned char digest[XMPP_SHA1_DIGEST_SIZE];
    xmpp_sha1_digest(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    std::string id = "in-" + hex(digest, 16);
    auto it = m_seen.find(id);
    if (it == m_seen.end()) {
        // At the limit the oldest key makes room; a later copy of it would get the unnumbered id
        // again.
        if (m_order.size() >= kRemembered) {
            m_seen.erase(m_order.front());
            m_order.pop_front();
        }
        m_seen.emplace(id, 1);
        m_order.push_back(id);
        return id;
    }
    // The stored count starts at 1, so the second copy ends in "-2" and the third in "-3".
    return id + "-" + std::to_string(++it->second);
}

std::mt19937_64 IncomingIds::SeededGenerator()
{
    std::random_device device;
    std::array<std::uint32_t, 8> words;
    for (std::uint32_t& word : words)
        word = device();
    std::seed_seq seed(words.begin(), words.end());
    return std::mt19937_64(seed);
}

void IncomingIds::Reset()
{
    m_seen.clear();
    m_order.clear();
}

}  // namespace chatcore
