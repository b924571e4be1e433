/*
 * Tells a picture's format by its first bytes and steps from block to block by the stated lengths,
 * without decoding a pixel. The PNG, JPEG and GIF walkers keep an offset into the bytes and check
 * a stated length against what is left by subtraction, so that a huge one cannot wrap a sum. A
 * walk that runs out of bytes yields false.
 */
#include "foundation/PictureEnds.h"

#include <cstdint>
#include <cstring>

namespace {

// Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed int.
std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint32_t le32(const unsigned char* p)
{
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

bool startsWith(const unsigned char* bytes, size_t length, const char* magic, size_t magicLength)
{
    return length >= magicLength && std::memcmp(bytes, magic, magicLength) == 0;
}

bool pngEnds(const unsigned char* p, size_t n)
{
    size_t at = 8;
    // Length, type, data and CRC of each chunk.
    while (n - at >= 12) {
        const std::uint32_t length = be32(p + at);
        if (std::memcmp(p + at + 4, "IEND", 4) == 0)
            return true;
        // With 100 bytes in all and a chunk at 33, at most 55 bytes of data fit beside the 12 of
        // framing.
        if (length > n - at - 12)
            return false;
        at += 12 + size_t(length);
    }
    return false;
}

bool isStandalone(unsigned char marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool jpegEnds(const unsigned char* p, size_t n)
{
    size_t at = 2;
    while (at < n) {
        if (p[at] != 0xFF)
            return false;
        // Fill bytes before a marker.
        while (at < n && p[at] == 0xFF)
            ++at;
        if (at >= n)
            return false;
        const unsigned char marker = p[at++];
        if (marker == 0xD9)
            return true;
        if (isStandalone(marker))
            continue;
        if (n - at < 2)
            return false;
        // The length counts its own two bytes, and `at` still stands on them, so adding it lands
        // on the next marker.
        const size_t length = (size_t(p[at]) << 8) | p[at + 1];
        if (length < 2 || length > n - at)
            return false;
        at += length;
        if (marker != 0xDA)
            continue;
        // The scan's coded data runs to the next marker that is no stuffed
        // 0xFF00 and no restart.
        for (;;) {
            while (at < n && p[at] != 0xFF)
                ++at;
            if (n - at < 2)
                return false;
            const unsigned char next = p[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
                continue;
            }
            if (next == 0xFF) {
                ++at;
                continue;
            }
            // `at` stays on the 0xFF, where the outer loop expects a marker: another segment,
            // another scan or the end.
            break;
        }
    }
    return false;
}

// The data sub-blocks from `at`, up to and past their terminator; false when
// the bytes end first.
bool skipSubBlocks(const unsigned char* p, size_t n, size_t& at)
{
    while (at < n) {
        const size_t size = p[at++];
        if (size == 0)
            return true;
        if (size > n - at)
            return false;
        at += size;
    }
    return false;
}

size_t colorTableBytes(unsigned char flags)
{
    // The low three bits are an exponent less one: flags of 0x87 give 256 colours of three bytes,
    // 768 in all.
    return (flags & 0x80) ? 3u * (size_t(1) << ((flags & 0x07) + 1)) : 0;
}

bool gifEnds(const unsigned char* p, size_t n)
{
    if (n < 13)
        return false;
    // Six bytes of signature and seven of screen descriptor, whose flags are at 10. A table that
    // runs past the end leaves `at` beyond n, and the loop is not entered.
    size_t at = 13 + colorTableBytes(p[10]);
    while (at < n) {
        const unsigned char block = p[at++];
        if (block == 0x3B)
            return true;
        if (block == 0x21) {
            if (at >= n)
                return false;
            ++at;  // the extension's label
        } else if (block == 0x2C) {
            if (n - at < 10)
                return false;
            at += 9 + colorTableBytes(p[at + 8]) + 1;  // descriptor, local table, LZW code size
            if (at > n)
                return false;
        } else {
            return false;
        }
        if (!skipSubBlocks(p, n, at))
            return false;
    }
    return false;
}

}  // namespace

bool pictureReachesItsEnd(const char* bytes, size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (startsWith(p, length, "\x89PNG\r\n\x1A\n", 8))
        return pngEnds(p, length);
    if (startsWith(p, length, "\xFF\xD8", 2))
        return jpegEnds(p, length);
    if (startsWith(p, length, "GIF87a", 6) || startsWith(p, length, "GIF89a", 6))
        return gifEnds(p, length);
    // Their headers state the file's length.
    if (startsWith(p, length, "BM", 2))
        return length >= 14 && le32(p + 2) >= 14 && le32(p + 2) <= length;
    // RIFF's stated size leaves out its first eight bytes: a whole file of 1,000 bytes states 992.
    // The sum is made in 64 bits, so a size near the 32-bit limit does not wrap to a small one.
    if (startsWith(p, length, "RIFF", 4) && length >= 12 && std::memcmp(p + 8, "WEBP", 4) == 0)
        return std::uint64_t(le32(p + 4)) + 8 <= length;
    return false;
}
