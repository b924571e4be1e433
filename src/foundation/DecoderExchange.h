#pragma once

// One exchange with a decoder over a batch of pictures: each picture's
// request and bytes go one after another while the answers are read as
// they come (so a decoder writing an answer never waits on us). It stops at
// the first answer out of turn; the decoder answers in order, so the
// picture it was on when it failed is the first not answered.

#include <QIODevice>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "foundation/FacePages.h"
#include "foundation/PictureDecodeWire.h"
#include "foundation/PictureDecoderPool.h"
#include "foundation/PictureDecoders.h"

namespace picturedecoders {

// Where a picture's bytes are: in memory, or in a file read a piece at a time.
struct Source {
    const char* bytes = nullptr;
    QIODevice* file = nullptr;
    size_t length = 0;
};

// A picture to decode, and what became of it.
struct Item {
    PictureDecodeOrder order;
    picturewire::Request request;
    Source source;
    DecoderResult result;
    int lost = 0;  // decoders that ended under it
    bool done = false;

    void finish(DecoderVerdict verdict)
    {
        result = DecoderResult();
        result.verdict = verdict;
        done = true;
    }
};

// How an exchange ended: the pictures before `answered` have their answers;
// unless all have, the outcome tells what became of batch[answered] and of
// the decoder (Retiring may leave pictures unasked).
struct ExchangeEnd {
    Outcome outcome = Outcome::Answered;
    size_t answered = 0;
    int endedWith = -1;  // the status of a decoder that ended by itself, for the log; -1 when none did
};

// What the client sees of a decoder while it waits on it: whether its CPU
// time still grows (one that gets none for the whole wait is stopped or
// starved, not busy with the picture), and whether the decode has spent
// more than its allowance (its own timer should have ended it by then).
// The decoder's CPU time is first read at the first look, so a quick answer
// costs no read of it.
class Watch {
public:
    Watch(pid_t pid, int stallMillis, int cpuAllowanceMillis);

    // The next picture of a batch: its own allowance from now on.
    void next(int cpuAllowanceMillis);

    // Until fd is ready for `events` (what it is ready for in *ready); false
    // when the decoder stalled, overran or the socket failed.
    bool await(int fd, short events, short* ready = nullptr);

    bool stalled = false;
    bool overran = false;
    long long peak = 0;  // the most resident memory seen
    // Told at each look that found the decoder still on its picture.
    std::function<void()> looked;
    // The CPU time the decoder spent on its picture since the first look, in milliseconds.
    long long spentOnPicture() const { return startCpu >= 0 && lastCpu > startCpu ? lastCpu - startCpu : 0; }

    // How often the decoder is looked at while awaited, in milliseconds.
    static constexpr int kLook = 200;

private:
    static constexpr long long kUnread = -2;
    const pid_t pid;
    const std::chrono::milliseconds stall;
    long long startCpu = kUnread;
    long long lastCpu = kUnread;
    long long ceiling = 0;
    Clock::time_point lastProgress;
};

class Exchange {
public:
    Exchange(Decoder& decoder, const std::vector<Item*>& batch, int stallMillis);

    // `looked` is told each time the decoder has been a look's while on one
    // picture (the answers before it in hand), on the thread that runs.
    void whileLong(std::function<void()> looked);
    // `settled` is told once an answer is in hand: at the first answer at
    // once, then at most once a look's while, on the thread that runs. The
    // cheapest picture of a batch, answered first, is told without waiting
    // for the others, however little each of them costs.
    void whenAnswered(std::function<void()> settled) { this->settled = std::move(settled); }
    // The CPU time the decoder has spent on the picture it is on, as the looks saw it.
    long long spentOnPicture() const { return watch.spentOnPicture(); }
    // The exchange ends (Left) once the picture the decoder is on is
    // answered: no picture after it is sent, not even the rest of one whose
    // bytes are going, nor any answer after it read.
    void leaveAfterThisPicture() { leaving = true; }
    size_t answeredSoFar() const { return answered; }

    ExchangeEnd run();

private:
    ExchangeEnd lostOrOverran();
    bool send(const void* from, size_t count);
    bool sendItem(const Item& item);
    bool sendSource(const Source& source);
    bool rewind(const Source& source);
    bool readPart(const Source& source, char* to, size_t count);
    bool receive(void* to, size_t count);
    bool receivePixels(uchar* to, size_t count);
    bool readAnswer();
    void tellSettled();

    Decoder& decoder;
    const std::vector<Item*>& batch;
    Watch watch;
    FacePages faces;
    size_t sent = 0;
    size_t answered = 0;
    bool leaving = false;
    std::function<void()> settled;
    Clock::time_point lastSettledTold;
    // Answered while the decoder answers in turn; else what it did instead.
    Outcome ended = Outcome::Answered;
    bool unreadable = false;  // a picture's file could not be read whole
    std::vector<char> piece;
    static constexpr size_t kInbox = 64 * 1024;
    std::vector<char> inbox;
    size_t inboxAt = 0;
    size_t inboxEnd = 0;
};

}  // namespace picturedecoders
