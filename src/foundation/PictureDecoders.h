#pragma once

// The decoders that pictures from outside are decoded in: a few copies of
// the picture decoder program (foundation/decoder), started beside the
// client on demand and kept for the next picture. Each holds nothing of the
// client's and decodes under limits on its memory and on each decode's CPU
// time; what comes back is checked before it becomes a picture: the size
// asked, or no larger than the header announced, and exactly that many
// pixels.
//
// A picture is refused for its cost only when its own decode spent more CPU
// time or memory than its allowance, which follows what its header
// announces (decodeCpuAllowanceMillis, decodeMemoryAllowanceBytes). The
// clock judges no picture: a decode that waited too long for a free decoder
// or for its share of the decoders' memory, or whose decoder died, was
// stopped or killed from outside, or went without CPU time for as long as a
// decode may wait, is "not now". Such a decoder is ended and the picture
// taken again by a fresh one, a few times; a decoder found dead or stopped
// while idle is replaced before it is handed a picture. A decoder program
// that cannot be started, and decoders that keep ending before they answer,
// are written to the log once.
//
// Any thread may decode; a decode waits for a free decoder at most a
// decode's wait (PictureDecodeLimits::deadlineMillis). A decoder idle for a
// few seconds ends, so that its memory returns while no picture comes; the
// last one, holding little of its own once idle, is kept until it retires.

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/PictureDecodeWire.h"

class QIODevice;

// The pixels of a size, none for a negative side.
inline uint64_t pixelsOf(const QSize& size)
{
    return uint64_t(std::max(size.width(), 0)) * uint64_t(std::max(size.height(), 0));
}

struct PictureDecodeOrder {
    pictureformat::Format format = pictureformat::Count;
    QSize announced;  // from the picture's header
    QSize wanted;     // valid: exactly this size; else as decoded
    bool scaleWhileDecoding = false;
    bool layered = false;  // the header's: decoded in passes
    bool deep = false;     // the header's: sixteen bits a sample
    // A progressive JPEG's coefficients, which its decoder holds whole
    // whatever size it draws (the header's).
    uint64_t coefficientBytes = 0;
};

enum class DecoderVerdict {
    Decoded,
    // The decoder could not read it, it was larger than announced, or the
    // decoder answered out of turn.
    Refused,
    // Its decoder spent more CPU time or memory on it than its allowance,
    // and was ended, or refused it for what reading it would cost.
    Overran,
    NoDecoder,  // no decoder program could be started
    // Nothing wrong with the picture: no decoder (or no memory for it) was
    // free in time, or its decoders died, were stopped or made no progress.
    NotNow,
};

struct DecoderResult {
    QImage image;
    DecoderVerdict verdict = DecoderVerdict::Refused;
    // The CPU time its decoder said the decode took (0 without an answer).
    uint64_t cpuNanos = 0;
};

// The picture of the bytes, or of the whole of `file` from its start, sent
// to the decoder a piece at a time so that the client never holds it whole.
DecoderResult decodeInDecoder(const PictureDecodeOrder& order, const char* bytes, size_t length);
DecoderResult decodeFileInDecoder(const PictureDecodeOrder& order, QIODevice& file);
// Small pictures (faces) decoded as a batch, one decoder taking one after
// another, each under its own allowance and with its own verdict, the
// cheapest first (decodeWorkAtMost): a picture its decoder failed on costs
// the others nothing, and the rest go to the next decoder, which takes them
// from the other end (the costliest first, until the next such picture).
// Those behind a picture its decoder has spent more on than an ordinary one
// of its kind costs go to another decoder meanwhile, and the first ends once
// it has answered that one: a cheap face waits for no costly one under way.
// Batches keep two decoders busy at most, one while a larger picture waits
// for a decoder.
// `answered` is told of every picture (by index) once, with its result,
// several at a time as they settle: those before a picture its decoder
// has been long on, or ended on, while the batch goes on, so that they do
// not wait for the rest of the batch. It runs on the caller's thread.
using BatchAnswered = std::function<void(std::vector<std::pair<size_t, DecoderResult>> answered)>;
void decodeSmallFilesInDecoder(const std::vector<PictureDecodeOrder>& orders, const std::vector<QIODevice*>& files,
                               const BatchAnswered& answered);
// The same, every result returned at the end.
std::vector<DecoderResult> decodeSmallFilesInDecoder(const std::vector<PictureDecodeOrder>& orders,
                                                     const std::vector<QIODevice*>& files);

// A decoder started now, off the caller's thread, for a picture about to
// be asked (a window that shows pictures opening, a header being read), so
// that the picture does not wait for a decoder's start; nothing when one
// runs already. Unused, it ends idle as any other.
void startPictureDecoderAhead();

struct PictureDecodeLimits {
    int cpuMillis;          // the least CPU time any decode may take
    int deadlineMillis;     // how long a decode may wait for a decoder, and a decoder go without CPU time
    long long memoryBytes;  // what all decoders together may hold beyond what each holds once started
    // What a picture's size allows is multiplied by this: tests set limits
    // far above or far below what a picture needs.
    double cpuScale = 1;
};

// 0.5 s of CPU at least, 6 s of waiting, 256 MB for all decoders together
// and 64 MB more that only faces take (with the 16 MB each of three decoders
// holds once started, about 370 MB at the very most; an idle one may keep
// 8 MB more of its last decode for a quarter second).
PictureDecodeLimits pictureDecodeLimits();
// For tests and benchmarks: the decoders running end, and the next ones
// start under these limits.
void setPictureDecodeLimits(const PictureDecodeLimits& limits);

// What a decode of the order, of a picture of `length` bytes, may spend:
// the CPU time is eight times what an ordinary picture of its size, format
// and passes takes on this computer (foundation/OrdinaryDecodeCost.h), no
// less than the limits' least and no more than a decoder's life allows;
// the memory is what its pixels, passes and the bytes it holds need with
// room to spare (of a picture decoded as its bytes come, a read window of
// them), no more than all decoders' together.
int decodeCpuAllowanceMillis(const PictureDecodeOrder& order, size_t length);
long long decodeMemoryAllowanceBytes(const PictureDecodeOrder& order, size_t length);
// What a decode holds, term by term, in bytes: what its pixels, passes and
// the bytes it holds need, and its decoder's own tables.
struct DecodeMemory {
    // The picture's bytes: a read window of them where its decoder reads
    // them in order (picturewire::readsInOrder), else all of them.
    double bytes = 0;
    // A PNG's rows as libpng and our row reader hold them.
    double rows = 0;
    // The picture as decoded, four bytes a pixel: at the eighths of its
    // size a JPEG is decoded at, at the size drawn for a PNG added up as
    // its rows come, else whole.
    double decoded = 0;
    // Six bytes a pixel decoded more, where Qt's decoder of passes holds
    // them whole.
    double passes = 0;
    // A PNG drawn smaller: its sums, of all of it when its passes each cover
    // all of it, else of one row.
    double sums = 0;
    // A progressive JPEG's coefficients (the header's), let go before the
    // picture decoded is scaled to the size drawn.
    double coefficients = 0;
    // The picture drawn, where it is scaled after its decode.
    double scaled = 0;
    double tables = 0;
    // Whether the spare applies: our PNG row reader holds exactly these.
    bool spared = true;
    // At the peak, while decoding or while scaling what was decoded, with
    // `spare` over the bytes, rows and pixels.
    long long peakBytes(double spare) const;
};
DecodeMemory decodeMemoryOf(const PictureDecodeOrder& order, size_t length);
// What the decode holds at most, unbounded: more than the most one decode
// may reserve is a decode that cannot be had as asked.
long long decodeMemoryNeedBytes(const PictureDecodeOrder& order, size_t length);
long long decodeMemoryMostBytes();
// Whether a decode as ordered fits the memory one decode may have.
bool decodeFitsMemory(const PictureDecodeOrder& order, size_t length);

// The most a decode of the order, of a picture of `length` bytes, can make
// a decoder do, as its header and length tell: its pixels, passes and depth
// at an ordinary picture's cost, and its bytes as if each inflated as much
// as compressed data may. Pictures asked together go the cheapest first, so
// that one that may cost much holds up no picture that cannot.
double decodeWorkAtMost(const PictureDecodeOrder& order, size_t length);

// For tests: the next measurement, once it has decoded the reference
// picture once, calls `held` (on a thread of its own) and waits
// until a picture is asked before it goes on measuring what an ordinary
// picture costs (foundation/OrdinaryDecodeCost.h).
void holdMeasuringUntilAPictureIsAsked(std::function<void()> held);
// For tests: the decoders of the next `decodes` decodes (each decoder a
// picture is taken again by counts) misbehave instead of decoding; Behaves
// puts an end to it.
void misbehaveAtNextDecode(picturewire::Misbehaviour how, int decodes = 1);
// For tests: the largest resident memory of the last decoder that ended,
// in bytes (0 before any ended).
long long lastEndedDecoderPeakBytes();
// For tests: the resident memory of the decoder the next decode takes (the
// one idle last), in bytes; 0 when none is idle.
long long nextDecoderResidentBytes();
// How many decoders were started; how many were ended for running past a
// limit; how many died, were stopped or made no progress and were replaced.
int decodersStarted();
int decodersEnded();
int decodersLost();
// For tests: how many times a batch's decoder handed the pictures behind the
// one it was long on to another decoder.
int batchesHandedOn();
