/*
 * Fills 16 bytes from the system's random source, marks them as a version 4 GUID and prints them
 * in braces; the other forms, plain return and MD5, are built on that one text.
 */
#include "foundation/Guid.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/random.h>

#include "foundation/CSMd5.h"

namespace {

bool randomBytes(uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so done
        // tracks where the next call goes on.
        ssize_t n = getrandom(bytes + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void newGuidString(std::string* out)
{
    if (!out)
        return;
    out->clear();
    uint8_t b[16];
    if (!randomBytes(b, sizeof(b)))
        return;
    // Only the top bits change: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF below.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    unsigned data1 = static_cast<unsigned>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
    unsigned data2 = static_cast<unsigned>(b[4]) << 8 | b[5];
    unsigned data3 = static_cast<unsigned>(b[6]) << 8 | b[7];
    char text[39];
    snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3, b[8], b[9],
             b[10], b[11], b[12], b[13], b[14], b[15]);
    out->assign(text, 38);
}

std::string newGuidString()
{
    std::string text;
    newGuidString(&text);
    return text;
}

std::string newGuidMd5Hex()
{
    std::string text = newGuidString();
    md5HexLower(text);
    return text;
}
