/*
 * Strict Base64 decoding through a lookup table, and encoding that borrows CSBase64 and copies its
 * block into a string. Unlike CSBase64::Decode, a foreign character fails the whole text instead
 * of being skipped.
 */
#include "foundation/CSBase64Text.h"

#include "foundation/CSBase64.h"

#include <cstdlib>

namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kInvalid = 0xFF;

struct ReverseTable {
    unsigned char value[256];
    ReverseTable()
    {
        for (unsigned char& v : value)
            v = kInvalid;
        for (size_t i = 0; i < kAlphabet.size(); ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};

// Must stay below kAlphabet: objects in one source file are built in order of definition, and the
// table's constructor reads that string.
const ReverseTable kReverse;

unsigned char lookup(char c)
{
    return kReverse.value[static_cast<unsigned char>(c)];
}

}  // namespace

bool CSBase64Text::Decode(const char* data, size_t length, std::string* out)
{
    if (!out)
        return false;
    out->clear();
    // A null pointer is accepted only as an empty text.
    if (!data)
        return length == 0;
    std::string result;
    result.reserve(length);
    size_t pos = 0;
    while (pos < length) {
        // A group needs at least two characters; one alone would be read past.
        if (length - pos < 2)
            return false;
        unsigned char c0 = lookup(data[pos]);
        unsigned char c1 = lookup(data[pos + 1]);
        if (c0 == kInvalid || c1 == kInvalid)
            return false;
        // For "TWFu" the values are 19, 22, 5 and 46, giving 77, 97 and 110: "Man".
        result += static_cast<char>((c0 << 2) | (c1 >> 4));
        // Text that ends here without its padding is accepted, so "TQ" decodes like "TQ==".
        if (pos + 2 >= length)
            break;
        if (data[pos + 2] == '=')
            break;
        unsigned char c2 = lookup(data[pos + 2]);
        if (c2 == kInvalid)
            return false;
        result += static_cast<char>(((c1 & 0x0F) << 4) | (c2 >> 2));
        if (pos + 3 >= length)
            break;
        if (data[pos + 3] == '=')
            break;
        unsigned char c3 = lookup(data[pos + 3]);
        if (c3 == kInvalid)
            return false;
        result += static_cast<char>(((c2 & 0x03) << 6) | c3);
        pos += 4;
    }
    // Handed over only on success, so a failure midway leaves *out empty rather than partly
    // filled.
    out->swap(result);
    return true;
}

std::string CSBase64Text::Decode(const char* data, size_t length)
{
    std::string out;
    Decode(data, length, &out);
    return out;
}

std::string CSBase64Text::Encode(const void* data, size_t length)
{
    // The encoder takes an unsigned length; a larger one would be cut by the cast and encode only
    // part of the data.
    if (!data || length > 0xFFFFFFFFu)
        return std::string();
    int textLength = 0;
    char* text = CSBase64::Encode(data, static_cast<unsigned>(length), false, &textLength);
    if (!text)
        return std::string();
    std::string out(text, static_cast<size_t>(textLength));
    free(text);
    return out;
}
