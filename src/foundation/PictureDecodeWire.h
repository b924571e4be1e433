#pragma once

// What the client and the picture decoder program (foundation/decoder) say
// to each other over their socket, in the machine's own byte order: a
// request and the picture's bytes, then an answer and, for a decoded
// picture, its rows one after another without padding. Small pictures go
// as a batch: requests one after another, each with its own allowance,
// answered in the order asked (several answers to a write), so the client
// knows which one a decoder that ended was on: the decoder writes the
// answers it holds before its own limits end it. The decoder's limits are
// written here too, once for both sides.

#include <cstdint>

#include "foundation/PictureFormats.h"

namespace picturewire {

constexpr uint32_t kRequestMark = 0x4C504452;
constexpr uint32_t kAnswerMark = 0x4C504441;
// The most bytes a request carries: the decoder holds them while it decodes
// (but for a format its decoder reads in order, PictureDecoding.h).
constexpr uint64_t kMaxLength = 192ull << 20;

// Whether the decoder of `format` reads a picture's bytes once, in order, as
// they come over the socket, so that they are never held whole (PNG's and
// JPEG's); such a decode holds no more of them than kReadWindowBytes, its
// readers' buffers and the socket's.
inline bool readsInOrder(uint32_t format)
{
    return format == pictureformat::Png || format == pictureformat::Jpeg;
}
constexpr uint64_t kReadWindowBytes = 256ull << 10;
// The eighths of its size a JPEG of width x height is decoded at to be
// drawn at drawnWidth x drawnHeight: the fewest whose size, as libjpeg
// rounds it (jpegSideAt), is no smaller than drawn; all eight for one drawn
// at its size or larger. Both the decoder and the client's estimate of its
// memory read the size decoded here.
inline int jpegSideAt(int side, int eighths)
{
    return int((int64_t(side) * eighths + 7) / 8);
}
inline int jpegEighthsFor(int width, int height, int drawnWidth, int drawnHeight)
{
    for (int eighths = 1; eighths < 8; ++eighths)
        if (jpegSideAt(width, eighths) >= drawnWidth && jpegSideAt(height, eighths) >= drawnHeight)
            return eighths;
    return 8;
}

// A PNG drawn smaller is added up as its rows come: for each pixel of the
// result an interlaced one's decode holds these bytes of sums beside it
// (one in order holds twice these for each pixel of one row).
constexpr uint64_t kPngSumBytesPerPixel = 16;

// What all decoders together may hold beyond what each holds once started.
// Each decode reserves its share of it before it starts (the client keeps
// the count) and runs under a data and address-space limit of that share;
// the whole of it is each decoder's hard limit.
constexpr uint64_t kDecodersMemoryBytes = 256ull << 20;
// CPU time of a decoder's whole life: it retires once past the first, and
// the second ends it whatever it is doing. The most a decode may be allowed
// keeps a decoder that is about to retire below the second.
constexpr long kRetireCpuSeconds = 30;
constexpr long kLifeCpuSeconds = 120;
constexpr uint32_t kMostDecodeCpuMillis = (kLifeCpuSeconds - kRetireCpuSeconds - 5) * 1000;

// For the tests: how the decoder misbehaves instead of decoding. It hangs
// without spending CPU time, spins, takes memory until it is refused (and
// says so as a decoder out of memory does), stops as if stopped from outside,
// dies as if killed from outside, decodes and then dies while idle, or
// answers its batch and then says more than it was asked, with its last answer.
enum Misbehaviour : uint32_t { Behaves, Hangs, Spins, Grows, Stops, Dies, DiesWhenIdle, SaysMore, MisbehaviourCount };

struct Request {
    uint32_t mark = kRequestMark;
    uint32_t format = pictureformat::Count;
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
    // Memory the decode may take beyond what the decoder held once started.
    uint64_t memoryBytes = 0;
    uint64_t length = 0;  // the picture's bytes that follow
    // Requests of the same batch still to come after this one: the decoder
    // gives its freed memory back to the system only after a batch's last
    // (but for a little it keeps while the next request comes soon).
    uint32_t more = 0;
    uint32_t padding = 0;
};

// OverMemory: the decode failed once it had taken about all the memory it
// may; the decoder is ended. OverCost: refused before it is read whole for
// what reading it would cost (a JPEG of more scans than encoders write);
// the decoder goes on.
enum Status : uint32_t { Decoded, Unreadable, LargerThanAnnounced, BadRequest, OverMemory, OverCost };

struct Answer {
    uint32_t mark = kAnswerMark;
    uint32_t status = Unreadable;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t imageFormat = 0;  // a QImage::Format: Grayscale8, RGB32, ARGB32 or ARGB32_Premultiplied
    // The decoder ends after this answer (it has spent most of its CPU time).
    uint32_t retiring = 0;
    uint64_t length = 0;  // the pixels that follow
    // The CPU time the decode took, all the decoder's threads together, in
    // nanoseconds: what the client measures ordinary pictures' cost by.
    uint64_t cpuNanos = 0;
};

}  // namespace picturewire
