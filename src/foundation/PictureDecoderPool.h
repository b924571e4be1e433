#pragma once

// The copies of the picture decoder program the client keeps
// (PictureDecoders.h says what they are for): started on demand, a decode's
// share of their memory reserved while it holds one, and ended once idle.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "foundation/PictureDecodeWire.h"
#include "foundation/PictureDecoders.h"

namespace picturedecoders {

using Clock = std::chrono::steady_clock;

struct Decoder {
    pid_t pid = -1;
    int fd = -1;
    unsigned generation = 0;
    bool reaped = false;
    Clock::time_point idleSince;
};

// Memory only small pictures (faces) reserve, beside what all decoders may
// hold: what one face's decode may take at least.
constexpr long long kFacesShareBytes = 64LL << 20;

// A picture whose decoder died or stalled is taken by a fresh one this many
// times in all before it is "not now".
constexpr int kAttempts = 3;

// What becomes of a decoder once an exchange with it has ended.
enum class Outcome {
    Answered,   // it answered in turn and may take the next picture
    Retiring,   // it answered in turn and ends
    OutOfTurn,  // it answered what was not asked: ended
    Unsent,     // a picture's file could not be read whole, its request cut short: ended
    Overran,    // it spent more than the decode's allowance: ended
    Lost,       // it died, was stopped or made no progress: ended, the picture taken again
};

// A few decoders at once: faces come by the hundred from several threads,
// and a hostile picture holds up only its own decoder. Batches of small
// pictures keep two decoders busy at most, so that on a busy computer the
// faces at sign-in are not all behind one process's share of the
// processor; while a larger picture waits for its share of the decoders'
// memory, they keep one, so that the next face batch does not take the room
// it waits for. They start one beside decoders busy with large pictures
// rather than wait for them. Small pictures have a share of memory of their
// own beside the decoders' (kFacesShareBytes), which no larger picture
// takes: a face does not wait for a large picture's decode to end.
class DecoderPool {
public:
    DecoderPool();

    enum class Taken { Yes, NoDecoder, NotNow };

    // A decoder for a decode of `memory` bytes, once one is free and the
    // decoders' memory has room for it; for small pictures, while fewer than
    // they may keep busy are.
    Taken take(Decoder* decoder, long long memory, Clock::time_point deadline, bool small);
    // The decoder back for the next picture, or ended (killed unless it
    // retires), and its memory given back.
    void give(const Decoder& decoder, Outcome outcome, long long memory, int endedWith, bool small);
    // A decoder started now for a picture about to be asked, unless one is
    // idle or being started ahead already, or as many run as may; it ends
    // idle as any other. Before it is idle it measures what an ordinary
    // picture costs here (foundation/OrdinaryDecodeCost.h), unless a picture
    // is asked meanwhile; so does a decoder given back while none is waiting,
    // when a measurement is due.
    void startAhead();
    // For tests: the next measurement waits after its first reference decode
    // until a picture is asked, once it has called `held`.
    void holdMeasuringUntilAPictureIsAsked(std::function<void()> held);

    PictureDecodeLimits currentLimits();
    void setLimits(const PictureDecodeLimits& next);
    void misbehaveNext(picturewire::Misbehaviour how);
    uint32_t takeMisbehaviour();
    long long nextResident();

    const pid_t owner;
    std::atomic<long long> lastPeak{0};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<int> lost{0};

private:
    // A decode's share of the decoders' memory and, for a small picture, its
    // place among those busy with them, taken (`count` 1) or given back (-1);
    // under the lock, as are the three below.
    void reserve(long long memory, bool small, int count = 1);
    // What is reserved of the decoders' memory: the larger pictures' and
    // what the small ones' is beyond their own share.
    long long sharedInUse() const;
    // Whether a decode of `memory` bytes fits now; one alone always does.
    bool roomForLarge(long long memory) const;
    bool roomForSmall(long long memory) const;
    void startIdleEnds();
    void endIdle();
    static bool alive(Decoder* decoder);
    Decoder start(long long memory, std::string* whyNot);
    // Measures what an ordinary picture costs on a decoder counted in
    // startingAhead (so that a picture asked meanwhile waits for it, and the
    // measurement gives way), then keeps it idle or ends it.
    void measureThenKeep(Decoder decoder, int stallMillis);
    // Whether a measurement stops before its next reference decode (`decoded`
    // made so far) on a decoder started under the limits of `startedFor`.
    bool measuringGivesWay(int decoded, unsigned startedFor);
    void finish(const Decoder& decoder, bool kill);

    std::mutex mutex;
    std::condition_variable freed;
    std::vector<Decoder> idle;
    int running = 0;
    int busySmall = 0;      // decoders under way with small pictures
    int largeWaiting = 0;   // decodes of larger pictures waiting for a decoder or memory
    int startingAhead = 0;  // decoders being started ahead or measuring, counted running
    int takesWaiting = 0;   // takes waiting for a decoder or memory
    bool holdMeasuring = false;
    std::function<void()> measuringHeld;
    bool idleEnds = false;
    long long reservedLarge = 0;
    long long reservedSmall = 0;
    int lostInARow = 0;
    unsigned generation = 0;
    PictureDecodeLimits limits;
    uint32_t misbehaviour = picturewire::Behaves;
    const std::string program;
    std::vector<std::string> environment;
    std::atomic<bool> saidNoProgram{false};
    std::atomic<bool> saidKeepEnding{false};
};

// The program's pool. Never destroyed: a thread may decode while the
// program ends. A forked child starts decoders of its own instead of
// sharing its parent's.
DecoderPool& decoderPool();

// The most resident memory the running decoder held, 0 when it has ended.
long long peakOf(pid_t pid);
// The CPU time the decoder has spent in all, in milliseconds; -1 when it
// cannot be read.
long long cpuMillisOf(pid_t pid);
// A decoder that ended mid-decode by a signal of its own limits.
bool endedByItsLimits(int status);

}  // namespace picturedecoders
