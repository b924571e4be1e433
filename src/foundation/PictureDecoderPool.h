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
    unsigned id = 0;  // its record's in the pool
    unsigned generation = 0;
    bool reaped = false;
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
    Left,       // the rest of its batch went to another decoder: ended once it answered the picture it was on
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
//
// The pool keeps a record of each decoder, its state and what it reserves
// of the decoders' memory; every count (decoders running, busy with small
// pictures, memory reserved) is read from the records. A decoder is started
// ahead only while none runs (the first picture after a pause does not
// wait for a start), and measures what an ordinary picture costs
// (foundation/OrdinaryDecodeCost.h) only once it has been idle a while with
// a measurement due and no picture waiting: the measurement costs no
// picture, nor the window that asked one, anything.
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
    void give(const Decoder& decoder, Outcome outcome, int endedWith);
    // A decoder started now, off the caller's thread, for a picture about to
    // be asked, unless one runs already; it ends idle as any other.
    void startAhead();
    // For tests: the next measurement waits after its first reference decode
    // until a picture is asked, once it has called `held`.
    void holdMeasuringUntilAPictureIsAsked(std::function<void()> held);

    PictureDecodeLimits currentLimits();
    void setLimits(const PictureDecodeLimits& next);
    void misbehaveNext(picturewire::Misbehaviour how, int decodes);
    uint32_t takeMisbehaviour();
    long long nextResident();

    const pid_t owner;
    std::atomic<long long> lastPeak{0};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<int> lost{0};

private:
    enum class State {
        Starting,   // started ahead, not yet ready: a picture waits for it rather than start another
        Measuring,  // idle, decoding the reference: a picture waits for it, and it gives way
        Idle,
        Small,   // decoding small pictures, under the faces' share and count
        Large,   // decoding a larger picture
        Ending,  // being ended: counted running until it is reaped, reserving nothing
    };
    struct Record {
        Decoder decoder;  // pid -1 while it starts
        State state;
        long long reserved = 0;  // of the decoders' memory, while Small or Large
        Clock::time_point idleSince;
        // The idle spell it measured in, so that it measures once a spell at most.
        Clock::time_point measuredIn;
    };

    // Under the lock, as are the ones below.
    Record* recordOf(unsigned id);
    int count(State state) const;
    long long reservedBy(State state) const;
    // The decoder idle last, null when none is.
    Record* lastIdle();
    // What is reserved of the decoders' memory: the larger pictures' and
    // what the small ones' is beyond their own share.
    long long sharedInUse() const;
    // Whether a decode of `memory` bytes fits now; one alone always does.
    bool roomForLarge(long long memory) const;
    bool roomForSmall(long long memory) const;
    // A new record of `state`; its decoder is started after, outside the lock.
    Record& added(State state, long long reserved);
    // The record dropped, and those waiting for room told.
    void drop(unsigned id);
    // The record's decoder ended (killed or let end), then the record dropped; takes the lock back.
    void end(std::unique_lock<std::mutex>& lock, unsigned id, bool kill);
    void startIdleWatch();
    // Ends the decoders idle for kIdleEnd and starts measurements when due.
    void watchIdle();
    // Measures on an idle decoder, then keeps it idle or ends it.
    void measureThenKeep(Decoder decoder, int stallMillis);
    // Whether a measurement stops before its next reference decode (`decoded`
    // made so far) on a decoder started under the limits of `startedFor`.
    bool measuringGivesWay(int decoded, unsigned startedFor);
    static bool alive(Decoder* decoder);
    Decoder start(long long memory, std::string* whyNot);
    void finish(const Decoder& decoder, bool kill);

    std::mutex mutex;
    std::condition_variable freed;
    std::vector<Record> records;
    unsigned lastId = 0;
    int largeWaiting = 0;  // decodes of larger pictures waiting for a decoder or memory
    int takesWaiting = 0;  // takes waiting for a decoder or memory
    bool holdMeasuring = false;
    std::function<void()> measuringHeld;
    bool idleWatched = false;
    int lostInARow = 0;
    unsigned generation = 0;
    PictureDecodeLimits limits;
    uint32_t misbehaviour = picturewire::Behaves;
    int misbehavingDecodes = 0;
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
