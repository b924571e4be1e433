#include "foundation/CSMd5.h"

#include <cstdio>
#include <cstring>

namespace {

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

void md5Replace(std::string& text, bool upper, int times)
{
    CSMd5 md5(upper);
    for (int i = 0; i < times; ++i)
        md5.Update(text.data(), text.size());
    md5.HexDigest(&text);
}

}  // namespace

CSMd5::CSMd5(bool upper) : upperHex(upper)
{
    Init();
}

void CSMd5::Init()
{
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    memset(m_buffer, 0, sizeof(m_buffer));
    finalized = false;
}

void CSMd5::Transform(const uint8_t block[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 |
               static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = b + rotateLeft(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CSMd5::Update(const void* data, size_t length)
{
    if (finalized || !data || length == 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t index = (m_count[0] >> 3) & 0x3F;
    uint64_t bits = (static_cast<uint64_t>(m_count[1]) << 32 | m_count[0]) +
                    (static_cast<uint64_t>(length) << 3);
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);

    size_t offset = 0;
    size_t room = 64 - index;
    if (length >= room) {
        memcpy(m_buffer + index, bytes, room);
        Transform(m_buffer);
        for (offset = room; offset + 64 <= length; offset += 64)
            Transform(bytes + offset);
        index = 0;
    }
    memcpy(m_buffer + index, bytes + offset, length - offset);
}

void CSMd5::UpdateString(const std::string& text)
{
    Update(text.data(), text.size());
}

void CSMd5::Final()
{
    if (finalized)
        return;
    uint8_t lengthBytes[8];
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = static_cast<uint8_t>(m_count[0] >> (8 * i));
        lengthBytes[i + 4] = static_cast<uint8_t>(m_count[1] >> (8 * i));
    }
    size_t index = (m_count[0] >> 3) & 0x3F;
    size_t padLength = index < 56 ? 56 - index : 120 - index;
    static const uint8_t kPadding[64] = {0x80};
    Update(kPadding, padLength);
    Update(lengthBytes, 8);
    finalized = true;
}

void CSMd5::Digest(std::string* out)
{
    if (!out)
        return;
    Final();
    out->clear();
    for (uint32_t word : m_state) {
        for (int i = 0; i < 4; ++i)
            out->push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    }
}

void CSMd5::HexDigest(std::string* out)
{
    if (!out)
        return;
    std::string raw;
    Digest(&raw);
    char hex[33] = {};
    for (size_t i = 0; i < raw.size(); ++i)
        snprintf(hex + i * 2, 3, upperHex ? "%02X" : "%02x", static_cast<unsigned char>(raw[i]));
    out->assign(hex, 32);
}

void md5HexUpper(std::string& text)
{
    md5Replace(text, true, 1);
}

void md5HexLower(std::string& text)
{
    md5Replace(text, false, 1);
}

void md5HexLowerTriple(std::string& text)
{
    md5Replace(text, false, 3);
}
