#include "chatcore/IncomingIds.h"

#include <strophe.h>

#include <random>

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
        std::random_device random;
        unsigned char bytes[16];
        for (size_t i = 0; i < sizeof bytes; i += 4) {
            unsigned value = random();
            for (size_t j = 0; j < 4; ++j)
                bytes[i + j] = static_cast<unsigned char>(value >> (8 * j));
        }
        return "in-" + hex(bytes, sizeof bytes);
    }
    std::string key = from;
    key += '\0';
    key += stamp;
    key += '\0';
    key += body;
    unsigned char digest[XMPP_SHA1_DIGEST_SIZE];
    xmpp_sha1_digest(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    std::string id = "in-" + hex(digest, 16);
    auto it = m_seen.find(id);
    if (it == m_seen.end()) {
        if (m_order.size() >= kRemembered) {
            m_seen.erase(m_order.front());
            m_order.pop_front();
        }
        m_seen.emplace(id, 1);
        m_order.push_back(id);
        return id;
    }
    return id + "-" + std::to_string(++it->second);
}

void IncomingIds::Reset()
{
    m_seen.clear();
    m_order.clear();
}

}  // namespace chatcore
