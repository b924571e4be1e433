#pragma once

// The decoders that pictures from outside are decoded in: a few copies of
// the picture decoder program (foundation/decoder), started beside the
// client on demand and kept for the next picture. Each holds nothing of the
// client's and decodes under limits on its memory and on each decode's CPU
// time; one that runs past its limits, or past a decode's deadline on the
// clock, is ended and another started for the next picture. What comes back
// is checked before it becomes a picture: the size asked, or no larger than
// the header announced, and exactly that many pixels.
//
// Any thread may decode; a decode waits for a free decoder at most until its
// deadline, and never longer than that in all.

#include <QImage>
#include <QSize>

#include <cstddef>

#include "foundation/PictureDecodeWire.h"

struct PictureDecodeOrder {
    picturewire::Format format = picturewire::FormatCount;
    QSize announced;  // from the picture's header
    QSize wanted;     // valid: exactly this size; else as decoded
    bool scaleWhileDecoding = false;
};

enum class DecoderVerdict {
    Decoded,
    Refused,  // the decoder could not read it, or it was larger than announced
    // The decoder ran past a limit or the deadline, or answered out of turn,
    // and was ended; or no decoder was free before the deadline.
    Overran,
    NoDecoder,  // no decoder program could be started
    NotNow,     // nothing wrong with the picture: no decoder free in time, or its decoder died or stalled
};

struct DecoderResult {
    QImage image;
    DecoderVerdict verdict = DecoderVerdict::Refused;
};

DecoderResult decodeInDecoder(const PictureDecodeOrder& order, const char* bytes, size_t length);

struct PictureDecodeLimits {
    int cpuMillis;          // each decode's CPU time
    int deadlineMillis;     // each decode's time on the clock, waiting for a decoder included
    long long memoryBytes;  // what a decoder may hold beyond what it holds once started
};

// 0.8 s of CPU, 6 s on the clock, 256 MB: a hostile picture costs no more
// than a second and, with the 16 MB a decoder holds once started, 300 MB;
// the largest ordinary picture takes half that time, and its 200 MB read
// whole fit.
PictureDecodeLimits pictureDecodeLimits();
// For tests and benchmarks: the decoders running end, and the next ones
// start under these limits.
void setPictureDecodeLimits(const PictureDecodeLimits& limits);
// For tests: the next decode's decoder misbehaves instead of decoding.
void misbehaveAtNextDecode(picturewire::Misbehaviour how);
// For tests: the largest resident memory of the last decoder that ended,
// in bytes (0 before any ended).
long long lastEndedDecoderPeakBytes();
// How many decoders were started, and how many of them were ended for
// running past a limit.
int decodersStarted();
int decodersEnded();
