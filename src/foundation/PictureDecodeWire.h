#pragma once

// What the client and the picture decoder program (foundation/decoder) say
// to each other over their socket, in the machine's own byte order: a
// request and the picture's bytes, then an answer and, for a decoded
// picture, its rows one after another without padding.

#include <cstdint>

namespace picturewire {

constexpr uint32_t kRequestMark = 0x4C504452;
constexpr uint32_t kAnswerMark = 0x4C504441;
// The most bytes a request carries: the decoder holds them while it decodes.
constexpr uint64_t kMaxLength = 192ull << 20;

// The formats a request may name, as Qt names their decoders.
enum Format : uint32_t { Png, Jpeg, Gif, Bmp, Webp, FormatCount };
constexpr const char* kFormatNames[FormatCount] = {"png", "jpeg", "gif", "bmp", "webp"};

// For the tests: how the decoder misbehaves instead of decoding. It hangs
// without spending CPU time, spins, or takes memory until it is refused
// more and then hangs.
enum Misbehaviour : uint32_t { Behaves, Hangs, Spins, Grows, MisbehaviourCount };

struct Request {
    uint32_t mark = kRequestMark;
    uint32_t format = FormatCount;
    // The size the header announces: the decoder never makes more of it.
    int32_t announcedWidth = 0;
    int32_t announcedHeight = 0;
    // With `scaled`, the picture comes back at exactly width x height;
    // without, as decoded.
    int32_t width = 0;
    int32_t height = 0;
    uint32_t scaled = 0;
    // The decoder of the format shrinks while it decodes (JPEG's, PNG's row
    // by row) instead of decoding whole and scaling.
    uint32_t scaleWhileDecoding = 0;
    // CPU time the decode may take; past it the decoder is ended.
    uint32_t cpuMillis = 0;
    uint32_t misbehave = Behaves;
    uint64_t length = 0;  // the picture's bytes that follow
};

enum Status : uint32_t { Decoded, Unreadable, LargerThanAnnounced, BadRequest };

struct Answer {
    uint32_t mark = kAnswerMark;
    uint32_t status = Unreadable;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t imageFormat = 0;  // a QImage::Format: Grayscale8, RGB32, ARGB32 or ARGB32_Premultiplied
    // The decoder ends after this answer (it has spent most of its CPU time).
    uint32_t retiring = 0;
    uint64_t length = 0;  // the pixels that follow
};

}  // namespace picturewire
