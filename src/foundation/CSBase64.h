#pragma once

// Base64 (RFC 4648 alphabet, "=" padding) into C text blocks, as the picture
// senders hand them on.

#include <cstddef>

class CSBase64 {
public:
    // Zero-terminated Base64 text in a malloc block (release with free); null
    // when the block cannot be had. With line breaks, CR LF follows every 64
    // characters except at the very end. *outLength counts every character.
    static char* Encode(const void* data, unsigned length, bool lineBreaks, int* outLength);
    static char* Encode(const void* data, unsigned length, bool lineBreaks, int& outLength)
    {
        return Encode(data, length, lineBreaks, &outLength);
    }

    // Bytes in a malloc block (release with free). Characters outside the
    // alphabet (padding, line breaks) are skipped. length -1: zero-terminated.
    static char* Decode(const char* text, int length, int* outLength);
};
