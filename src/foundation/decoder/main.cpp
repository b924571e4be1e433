// The picture decoder: the program the client starts beside itself to
// decode pictures from outside (foundation/PictureDecoders). It holds
// nothing of the client's (no file, no connection, no account), and what
// a decode may spend is bounded whatever the decoder does: its memory by
// address-space and data limits set once it has loaded its decoders (the
// whole of what the client lets all decoders hold, lowered for each decode
// to the share the client reserved for it), the CPU time of each decode by
// a timer that ends the program, and its whole life's CPU time by a limit
// (foundation/PictureDecodeWire.h holds them all). It reads requests on its
// standard input and answers on its standard output (one socket) until the
// client closes it.
//
// It is built without the sanitizers in every build: the address sanitizer
// reserves terabytes of address space, where no address-space limit holds.
// Its decode is fuzzed in process by fuzz/PictureDecoderFuzz.cpp.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "foundation/PictureDecodeWire.h"
#include "foundation/PictureDecoding.h"

// Whether an allocation failed since the last decode started: a decode
// that fails after one was refused memory, whatever its decoder made of
// the failure (libjpeg's, for one, says only that the picture was not read).
// Every allocation of the program goes through these, the libraries' too.
std::atomic<bool> allocationRefused{false};

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    if (!block && size > 0)
        allocationRefused.store(true, std::memory_order_relaxed);
    return block;
}

void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    if (!block && count > 0 && size > 0)
        allocationRefused.store(true, std::memory_order_relaxed);
    return block;
}

void* realloc(void* block, size_t size)
{
    void* moved = __libc_realloc(block, size);
    if (!moved && size > 0)
        allocationRefused.store(true, std::memory_order_relaxed);
    return moved;
}
}

namespace {

using namespace picturewire;

constexpr uint64_t kOneWrite = 256 * 1024;
// /proc/self/statm, opened before the limits: the program's size as each
// decode starts.
constexpr int kStatmFd = 3;

bool readAll(int fd, void* to, size_t count)
{
    auto* at = static_cast<char*>(to);
    while (count > 0) {
        const ssize_t got = ::read(fd, at, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        count -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* from, size_t count)
{
    const auto* at = static_cast<const char*>(from);
    while (count > 0) {
        const ssize_t put = ::write(fd, at, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        count -= size_t(put);
    }
    return true;
}

// A batch's small answers are held and written many at a time, so that the
// client wakes once for several faces, not once a face. They go out at the
// batch's end, when the next does not fit, before a decode that may take
// longer than the first held one may (the client counts what we spend
// meanwhile against that one), once the first held is a few milliseconds
// old, and before the program ends: also when its own limits end it (its
// timer, its life's CPU time, memory refused), so that the client sees the
// answers before the picture that cost them and blames that one. Ended from
// outside, what is held is lost, and the client asks those pictures again.
class HeldAnswers {
public:
    // The answer and its pixels held; false when they do not fit even alone.
    bool hold(const void* answer, size_t answerBytes, const void* pixels, size_t pixelBytes, uint32_t allowanceMillis)
    {
        const size_t bytes = answerBytes + pixelBytes;
        if (bytes > sizeof held)
            return false;
        if (bytes > sizeof held - written.load() && !flush())
            return false;
        const size_t at = written.load();
        std::memcpy(held + at, answer, answerBytes);
        if (pixelBytes > 0)
            std::memcpy(held + at + answerBytes, pixels, pixelBytes);
        if (at == 0) {
            firstAllowance = allowanceMillis;
            clock_gettime(CLOCK_MONOTONIC, &firstHeld);
        }
        written.store(at + bytes);
        return true;
    }

    // Written before the program waits for the client's next bytes: a
    // client that cannot send them (a file it could not read) waits for
    // these answers first.
    void flushBeforeWaiting()
    {
        pollfd next{0, POLLIN, 0};
        if (written.load() != 0 && poll(&next, 1, 0) == 0)
            flush();
    }

    // Whether what is held goes out before a decode allowed `allowanceMillis`.
    bool dueBefore(uint32_t allowanceMillis) const
    {
        if (written.load() == 0)
            return false;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long heldMillis =
            (now.tv_sec - firstHeld.tv_sec) * 1000LL + (now.tv_nsec - firstHeld.tv_nsec) / 1000000;
        return allowanceMillis > firstAllowance || heldMillis >= kMostHeldMillis;
    }

    // Writes what is held; the signals that end the program wait meanwhile.
    bool flush()
    {
        if (written.load() == 0)
            return true;
        sigset_t ending;
        sigset_t before;
        endingSignals(&ending);
        pthread_sigmask(SIG_BLOCK, &ending, &before);
        const bool whole = writeHeld();
        written.store(0);
        sent.store(0);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return whole;
    }

    // From a signal's handler too: only write() and the two counts.
    bool writeHeld()
    {
        for (size_t at = sent.load(), end = written.load(); at < end; at = sent.load()) {
            const ssize_t put = ::write(1, held + at, end - at);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            sent.store(at + size_t(put));
        }
        return true;
    }

    // The signals of the program's own limits that end it, once a handler
    // has written what is held.
    static void endingSignals(sigset_t* set)
    {
        sigemptyset(set);
        for (int signal : {SIGPROF, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS})
            sigaddset(set, signal);
    }

private:
    static constexpr long long kMostHeldMillis = 5;
    char held[64 * 1024];
    // Held bytes up to `written`, of which those before `sent` are written.
    std::atomic<size_t> written{0};
    std::atomic<size_t> sent{0};
    uint32_t firstAllowance = 0;
    timespec firstHeld{};
};

HeldAnswers heldAnswers;

void endWithHeldAnswersWritten(int signal)
{
    const int savedErrno = errno;
    heldAnswers.writeHeld();
    errno = savedErrno;
    // The handler was reset on entry: the signal ends the program as it would have.
    raise(signal);
}

// On its own stack, so that a decode that ran out of stack still gets its
// answers written before it ends.
void writeHeldAnswersWhenEnded()
{
    static char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = endWithHeldAnswersWritten;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sigset_t ending;
    HeldAnswers::endingSignals(&ending);
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&ending, signal) == 1)
            sigaction(signal, &action, nullptr);
    std::atexit([] { heldAnswers.flush(); });
}

// What came over the socket and is not taken yet: a batch's requests and
// small pictures are read many at a time, not a read for each part. A large
// read goes straight where it is asked for.
class Input {
public:
    bool take(void* to, size_t count)
    {
        auto* at = static_cast<char*>(to);
        while (count > 0) {
            if (start == end) {
                heldAnswers.flushBeforeWaiting();
                if (count >= sizeof buffer)
                    return readAll(0, at, count);
                const ssize_t got = ::read(0, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                start = 0;
                end = size_t(got);
            }
            const size_t part = std::min(count, end - start);
            std::memcpy(at, buffer + start, part);
            start += part;
            at += part;
            count -= part;
        }
        return true;
    }
    // Whether the next request is here already, read with the last.
    bool holdsMore() const { return start != end; }

private:
    char buffer[64 * 1024];
    size_t start = 0;
    size_t end = 0;
};

Input input;

// The picture's bytes as they come over the socket, no more than the
// request states: a decoder that reads in order holds a piece at a time.
class SocketBytes : public QIODevice {
public:
    explicit SocketBytes(uint64_t length) : left(length) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // The bytes the decoder left, read and let go, so that the socket is
    // at the next request; false when the client is gone.
    bool drain()
    {
        char piece[16 * 1024];
        while (left > 0)
            if (readData(piece, sizeof piece) <= 0)
                return false;
        return true;
    }

protected:
    // Every byte asked for while the stated ones last: Qt's PNG reader
    // takes a short read for a whole one.
    qint64 readData(char* data, qint64 most) override
    {
        const size_t count = size_t(std::min<uint64_t>(uint64_t(most), left));
        if (!input.take(data, count))
            return -1;
        left -= count;
        return qint64(count);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    uint64_t left;
};

// A line of /proc/self/status in bytes ("VmSize:"), 0 when not there.
long long statusBytes(const char* key)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long long kb = 0;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, keyLength) == 0)
            kb = std::atoll(line + keyLength);
    std::fclose(status);
    return kb * 1024;
}

void limit(int resource, rlim_t value)
{
    const rlimit bound{value, value};
    setrlimit(resource, &bound);
}

// The soft limit lowered (or raised, up to the hard one) for the next
// decode; `last` is the soft limit set before, left alone when it is the same.
void lowerTo(int resource, rlim_t value, rlim_t* last)
{
    if (value == *last)
        return;
    rlimit bound{};
    if (getrlimit(resource, &bound) != 0)
        return;
    bound.rlim_cur = std::min(value, bound.rlim_max);
    if (setrlimit(resource, &bound) == 0)
        *last = value;
}

// The program's memory now, in bytes, from the open statm.
struct MemoryNow {
    long long size = 0;
    long long resident = 0;
    long long data = 0;
};

bool memoryNow(MemoryNow* now)
{
    char text[128];
    const ssize_t got = pread(kStatmFd, text, sizeof text - 1, 0);
    if (got <= 0)
        return false;
    text[got] = '\0';
    unsigned long long pages[6] = {};
    if (std::sscanf(text, "%llu %llu %llu %llu %llu %llu", &pages[0], &pages[1], &pages[2], &pages[3], &pages[4],
                    &pages[5]) != 6)
        return false;
    static const long page = sysconf(_SC_PAGESIZE);
    now->size = (long long)(pages[0] * uint64_t(page));
    now->resident = (long long)(pages[1] * uint64_t(page));
    now->data = (long long)(pages[5] * uint64_t(page));
    return true;
}

// The decode's share of memory beyond what the program holds `now`.
void limitMemoryTo(const MemoryNow& now, uint64_t memory)
{
    static rlim_t lastSize = RLIM_INFINITY;
    static rlim_t lastData = RLIM_INFINITY;
    lowerTo(RLIMIT_AS, rlim_t(now.size) + rlim_t(memory), &lastSize);
    lowerTo(RLIMIT_DATA, rlim_t(now.data) + rlim_t(memory), &lastData);
}

// What a decode freed is kept for the next while pictures keep coming
// (each page taken afresh costs a fault, which cost more than a photo's
// decode itself where we measured), up to this much above what the
// program held when it started, and given back once no request has come
// for a while.
constexpr long long kKeptForNextDecode = 8LL << 20;
constexpr int kIdleBeforeGivingBackMillis = 250;

void giveBackFreedMemory(long long startResident)
{
    pollfd next{0, POLLIN, 0};
    MemoryNow now;
    if ((memoryNow(&now) && now.resident - startResident > kKeptForNextDecode) ||
        (!input.holdsMore() && poll(&next, 1, kIdleBeforeGivingBackMillis) == 0))
        malloc_trim(0);
}

void closeInheritedFiles()
{
    if (close_range(3, ~0U, 0) == 0)
        return;
    for (int fd = 3, last = int(sysconf(_SC_OPEN_MAX)); fd < last && fd < 65536; ++fd)
        ::close(fd);
}

// Each format's decoder loaded now, before the limits: a plugin is loaded
// at its first use.
void loadDecoders()
{
    for (const char* name : pictureformat::kNames) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader reader(&empty, name);
        // Only the format's own decoder: guessing would load every plugin there is.
        reader.setAutoDetectImageFormat(false);
        reader.canRead();
    }
}

// Qt scales and converts large pictures on the threads of its pool, and a
// thread needs files of its own when it starts: the pool's threads are
// started now and kept.
constexpr int kScalingThreads = 2;
// Their CPU clocks, and how many are known (read once they have all started).
clockid_t scalingClocks[kScalingThreads];
std::atomic<int> scalingClocksKnown{0};

void startScalingThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(kScalingThreads);
    QSemaphore arrived;
    QSemaphore go;
    QSemaphore left;
    for (int i = 0; i < kScalingThreads; ++i)
        pool->start([&] {
            const int at = scalingClocksKnown.fetch_add(1);
            // Unknown, the decoding thread's own counts twice: a decode's cost is never told short.
            if (at < kScalingThreads && pthread_getcpuclockid(pthread_self(), &scalingClocks[at]) != 0)
                scalingClocks[at] = CLOCK_THREAD_CPUTIME_ID;
            arrived.release();
            go.acquire();
            left.release();
        });
    arrived.acquire(kScalingThreads);
    go.release(kScalingThreads);
    left.acquire(kScalingThreads);
}

// The CPU time this thread and the scaling threads have spent, in
// nanoseconds: each thread's own clock counts to the nanosecond, where the
// process's moves by the scheduler's ticks while a thread keeps running.
uint64_t decodeCpuNanos()
{
    uint64_t nanos = 0;
    const auto add = [&](clockid_t clock) {
        timespec spent{};
        if (clock_gettime(clock, &spent) == 0)
            nanos += uint64_t(spent.tv_sec) * 1000000000ULL + uint64_t(spent.tv_nsec);
    };
    add(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < std::min(scalingClocksKnown.load(), kScalingThreads); ++i)
        add(scalingClocks[i]);
    return nanos;
}

void setCpuTimer(uint32_t millis)
{
    itimerval timer{};
    timer.it_value.tv_sec = millis / 1000;
    timer.it_value.tv_usec = suseconds_t(millis % 1000) * 1000;
    setitimer(ITIMER_PROF, &timer, nullptr);
}

// What a misbehaving decoder answers, if anything.
PictureDecoding misbehave(uint32_t how)
{
    if (how == Spins)
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
    if (how == Stops)
        raise(SIGSTOP);
    if (how == Dies)
        raise(SIGKILL);
    if (how == Grows) {
        // Kept: its memory stays taken as a leaking decoder's would.
        while (void* block = std::malloc(16 << 20))
            std::memset(block, 1, 16 << 20);
        PictureDecoding refused;
        refused.status = OverMemory;
        return refused;
    }
    for (;;)
        pause();
}

// Whether the program has spent the CPU time after which it retires. The
// system is asked only once the allowances of the decodes since it was last
// asked could have taken it there (each decode is held to its allowance, and
// what lies between decodes is little beside the least allowance), and after
// a batch's last picture: a batch of faces asks it once, not once a face.
class Life {
public:
    void decodeArmed(uint32_t allowanceMillis) { armedMillis += allowanceMillis; }

    bool retiring(bool batchEnds)
    {
        if (!batchEnds && knownMillis + armedMillis < kRetireCpuSeconds * 1000)
            return false;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        knownMillis = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        armedMillis = 0;
        return knownMillis >= kRetireCpuSeconds * 1000;
    }

private:
    long long knownMillis = 0;
    long long armedMillis = 0;
};

Life life;

// A large picture's pixels are given back as they are written: the client
// holds what it has read, so between the two each pixel is held once, not
// the whole picture in both at the end. The pages wholly written go back to
// the system (read again they would be zeros, and nothing reads them: the
// picture is let go after its answer); the first and last, which the
// allocator's own records may share, stay.
class GivenBackAsWritten {
public:
    explicit GivenBackAsWritten(const uchar* pixels) : start(uintptr_t(pixels)), givenTo(roundUp(uintptr_t(pixels))) {}

    // Everything before `written` bytes from the start has gone to the client.
    void upTo(size_t written)
    {
        const uintptr_t end = uintptr_t(start + written) & ~(page() - 1);
        if (end < givenTo + kLeastGivenBack)
            return;
        madvise(reinterpret_cast<void*>(givenTo), end - givenTo, MADV_DONTNEED);
        givenTo = end;
    }

private:
    static constexpr uintptr_t kLeastGivenBack = 4 << 20;
    static uintptr_t page()
    {
        static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
        return size;
    }
    static uintptr_t roundUp(uintptr_t at) { return (at + page() - 1) & ~(page() - 1); }

    const uintptr_t start;
    uintptr_t givenTo;
};

bool writeGivingBack(const uchar* pixels, size_t length)
{
    GivenBackAsWritten given(pixels);
    constexpr size_t kPiece = 1 << 20;
    for (size_t at = 0; at < length;) {
        const size_t count = std::min(kPiece, length - at);
        if (!writeAll(1, pixels + at, count))
            return false;
        at += count;
        given.upTo(at);
    }
    return true;
}

bool answer(const PictureDecoding& decoded, uint32_t allowanceMillis, bool batchEnds, bool saysMore)
{
    Answer out;
    out.status = decoded.status;
    const bool pixels = decoded.status == Decoded;
    const size_t rowBytes = pixels ? size_t(decoded.image.width()) * size_t(decoded.image.depth() / 8) : 0;
    if (pixels) {
        out.width = decoded.image.width();
        out.height = decoded.image.height();
        out.imageFormat = uint32_t(decoded.image.format());
        out.length = uint64_t(rowBytes) * uint64_t(out.height);
    }
    out.cpuNanos = decoded.cpuNanos;
    out.retiring = life.retiring(batchEnds) ? 1 : 0;
    const bool contiguous = pixels && size_t(decoded.image.bytesPerLine()) == rowBytes;
    if ((contiguous || !pixels) && !saysMore &&
        heldAnswers.hold(&out, sizeof out, pixels ? decoded.image.constBits() : nullptr, size_t(out.length),
                         allowanceMillis)) {
        // The client ends a decoder that ran out of memory once it reads so.
        if ((batchEnds || out.retiring || out.status == OverMemory) && !heldAnswers.flush())
            return false;
        return out.retiring == 0;
    }
    if (!heldAnswers.flush())
        return false;
    // A small picture goes in one write with its answer, so the client wakes once.
    if (contiguous && out.length <= kOneWrite) {
        std::string whole(reinterpret_cast<const char*>(&out), sizeof out);
        whole.append(reinterpret_cast<const char*>(decoded.image.constBits()), size_t(out.length));
        if (saysMore)
            whole.append(reinterpret_cast<const char*>(&out), sizeof out);
        return writeAll(1, whole.data(), whole.size()) && out.retiring == 0;
    }
    if (!writeAll(1, &out, sizeof out))
        return false;
    if (contiguous)
        return writeGivingBack(decoded.image.constBits(), size_t(out.length)) && out.retiring == 0;
    GivenBackAsWritten given(decoded.image.constBits());
    for (int y = 0; pixels && y < out.height; ++y) {
        if (!writeAll(1, decoded.image.constScanLine(y), rowBytes))
            return false;
        given.upTo(size_t(decoded.image.bytesPerLine()) * size_t(y + 1));
    }
    return out.retiring == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    closeInheritedFiles();
    if (open("/proc/self/statm", O_RDONLY | O_CLOEXEC) != kStatmFd)
        return 2;
    limit(RLIMIT_CORE, 0);
    // A client gone while we write is the end, not a signal.
    signal(SIGPIPE, SIG_IGN);
    const long long given = argc > 1 ? std::atoll(argv[1]) : 0;
    const long long memory = given > 0 ? std::min<long long>(given, kDecodersMemoryBytes) : kDecodersMemoryBytes;
    loadDecoders();
    // The signals that end the program are handled on this thread, where
    // the answers are written: the scaling threads never take them.
    sigset_t ending;
    sigset_t before;
    HeldAnswers::endingSignals(&ending);
    sigdelset(&ending, SIGSEGV);
    sigdelset(&ending, SIGBUS);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    startScalingThreads();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    writeHeldAnswersWhenEnded();
    limit(RLIMIT_AS, rlim_t(statusBytes("VmSize:") + memory));
    limit(RLIMIT_DATA, rlim_t(statusBytes("VmData:") + memory));
    limit(RLIMIT_CPU, rlim_t(kLifeCpuSeconds));
    // No new file or connection from here on (the statm kept open takes
    // the last one), and nothing written to a file.
    limit(RLIMIT_NOFILE, kStatmFd + 1);
    limit(RLIMIT_FSIZE, 0);
    MemoryNow start;
    const long long startResident = memoryNow(&start) ? start.resident : 0;
    // A batch's pictures share the memory limit set at its first (what each
    // leaves kept is taken from that one limit, as it would be from each
    // one's own), unless one's share differs.
    bool batchStarts = true;
    uint64_t limitedTo = 0;
    bool saysMore = false;
    for (;;) {
        Request request;
        if (!input.take(&request, sizeof request))
            return 0;
        if (request.mark != kRequestMark || request.length > kMaxLength)
            return 2;
        // What earlier decodes left for this one counts in its share.
        const bool startsBatch = batchStarts;
        MemoryNow now;
        if ((startsBatch || request.memoryBytes != limitedTo) && memoryNow(&now)) {
            const uint64_t kept = uint64_t(std::max(0LL, now.resident - startResident));
            limitMemoryTo(now, request.memoryBytes > kept ? request.memoryBytes - kept : 0);
            limitedTo = request.memoryBytes;
        }
        batchStarts = request.more == 0;
        saysMore = (saysMore && !startsBatch) || request.misbehave == SaysMore;
        const bool behaves =
            request.misbehave == Behaves || request.misbehave == DiesWhenIdle || request.misbehave == SaysMore;
        // A format whose decoder reads in order decodes the bytes as they
        // come (the CPU timer counts no wait for them); any other is held whole.
        const bool inOrder = behaves && picturewire::readsInOrder(request.format);
        std::unique_ptr<char[]> bytes;
        if (!inOrder) {
            bytes.reset(new (std::nothrow) char[request.length ? request.length : 1]);
            if (!bytes || !input.take(bytes.get(), request.length))
                return 2;
        }
        const uint32_t allowance = std::min(request.cpuMillis ? request.cpuMillis : 1, kMostDecodeCpuMillis);
        if (heldAnswers.dueBefore(allowance) && !heldAnswers.flush())
            return 0;
        setCpuTimer(allowance);
        life.decodeArmed(allowance);
        errno = 0;
        allocationRefused.store(false);
        PictureDecoding decoded;
        const uint64_t cpuBefore = decodeCpuNanos();
        if (inOrder) {
            SocketBytes in(request.length);
            decoded = decodeRequestedPicture(request, in);
            const int decodeErrno = errno;
            if (!in.drain())
                return 2;
            errno = decodeErrno;
        } else {
            decoded =
                behaves ? decodeRequestedPicture(request, bytes.get(), request.length) : misbehave(request.misbehave);
        }
        decoded.cpuNanos = decodeCpuNanos() - cpuBefore;
        // A decode that failed for want of memory says so: the picture took more than its share.
        if (decoded.status == Unreadable && (errno == ENOMEM || allocationRefused.load()))
            decoded.status = OverMemory;
        // Within a batch the next picture's timer replaces this one's (what
        // the answer costs counts in this one's allowance meanwhile).
        if (request.more == 0)
            setCpuTimer(0);
        bytes.reset();
        const bool goOn = answer(decoded, allowance, request.more == 0, saysMore && request.more == 0);
        decoded.image = QImage();
        if (request.misbehave == DiesWhenIdle) {
            heldAnswers.flush();
            raise(SIGKILL);
        }
        if (!goOn)
            return 0;
        if (request.more == 0)
            giveBackFreedMemory(startResident);
    }
}
