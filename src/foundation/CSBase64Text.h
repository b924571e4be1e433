#pragma once

// Base64 text to bytes and back as std::string, for content inside messages.

#include <cstddef>
#include <string>

class CSBase64Text {
public:
    // The decoded bytes; empty when the text is not plain Base64 (see below).
    static std::string Decode(const char* data, size_t length);

    // False, and *out empty, when the text holds a character outside the
    // alphabet (a line break, say), "=" in the first two places of a group, or
    // a lone last character. Decoding ends at the first "=" of a group.
    static bool Decode(const char* data, size_t length, std::string* out);

    // Base64 with "=" padding and no line breaks.
    static std::string Encode(const void* data, size_t length);
};
