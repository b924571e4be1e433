/*
 * Converts between bytes and Base64 text in malloc blocks that the caller owns. Both directions
 * size the block for the worst case first, then fill it in one pass and end it with a zero that
 * the reported length leaves out. Decoding gathers six bits per accepted character and writes
 * three bytes for every four of them.
 */
#include "foundation/CSBase64.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetIndex(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

char* CSBase64::Encode(const void* data, unsigned length, bool lineBreaks, int* outLength)
{
    const unsigned char* in = static_cast<const unsigned char*>(data);
    if (!in)
        length = 0;
    // Rounds up to whole groups of three bytes: 4 bytes give 8 characters.
    size_t chars = 4 * ((static_cast<size_t>(length) + 2) / 3);
    // An upper bound: 48 bytes make exactly one 64-character line, and the two bytes reserved for
    // its break stay unused.
    size_t capacity = chars + (lineBreaks ? 2 * (chars / 64) : 0) + 1;
    char* out = static_cast<char*>(malloc(capacity));
    if (!out)
        return nullptr;

    size_t pos = 0;
    size_t lineChars = 0;
    for (size_t i = 0; i < length; i += 3) {
        // A line of 64 characters is 48 input bytes; break before the next one.
        if (lineBreaks && lineChars == 64) {
            out[pos++] = '\r';
            out[pos++] = '\n';
            lineChars = 0;
        }
        unsigned b0 = in[i];
        // Missing bytes count as zero bits here; the tests below put "=" where no input byte
        // contributed.
        unsigned b1 = i + 1 < length ? in[i + 1] : 0;
        unsigned b2 = i + 2 < length ? in[i + 2] : 0;
        out[pos++] = kAlphabet[b0 >> 2];
        out[pos++] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out[pos++] = i + 1 < length ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
        out[pos++] = i + 2 < length ? kAlphabet[b2 & 0x3F] : '=';
        lineChars += 4;
    }
    out[pos] = '\0';
    if (outLength)
        *outLength = static_cast<int>(pos);
    return out;
}

char* CSBase64::Decode(const char* text, int length, int* outLength)
{
    size_t size = 0;
    if (text)
        size = length < 0 ? strlen(text) : static_cast<size_t>(length);
    // Skipped characters are counted too, so the block can be larger than needed but not too
    // small.
    char* out = static_cast<char*>(malloc((size + 3) / 4 * 3 + 1));
    if (!out)
        return nullptr;
    size_t pos = 0;
    unsigned group = 0;
    int have = 0;
    for (size_t i = 0; i < size; ++i) {
        int value = alphabetIndex(static_cast<unsigned char>(text[i]));
        if (value < 0)
            continue;
        group = (group << 6) | static_cast<unsigned>(value);
        if (++have == 4) {
            out[pos++] = static_cast<char>(group >> 16);
            out[pos++] = static_cast<char>(group >> 8);
            out[pos++] = static_cast<char>(group);
            group = 0;
            have = 0;
        }
    }
    // Two leftover characters hold 12 bits, of which the top 8 are a byte; three hold 18 bits and
    // give two bytes. "QUI=" leaves 16, 20, 8, which become "AB". A single leftover character
    // yields nothing.
    if (have == 2) {
        out[pos++] = static_cast<char>(group >> 4);
    } else if (have == 3) {
        out[pos++] = static_cast<char>(group >> 10);
        out[pos++] = static_cast<char>(group >> 2);
    }
    out[pos] = '\0';
    if (outLength)
        *outLength = static_cast<int>(pos);
    return out;
}
