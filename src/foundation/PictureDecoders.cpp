#include "foundation/PictureDecoders.h"

#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/CSLogger.h"
#include "foundation/PathUtil.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace picturewire;

// A few decoders at once: faces come by the hundred from several threads,
// and a hostile picture holds up only its own decoder. Batches of small
// pictures keep two decoders busy at most, so that on a busy computer the
// faces at sign-in are not all behind one process's share of the
// processor; while a larger picture waits for its share of the decoders'
// memory, they keep one, so that the next face batch does not take the room
// it waits for. They start one beside decoders busy with large pictures
// rather than wait for them.
constexpr int kMostDecoders = 3;
constexpr int kMostSmallDecoders = 2;
// A decoder idle this long ends, and its memory returns to the system.
constexpr auto kIdleEnd = std::chrono::seconds(3);
constexpr PictureDecodeLimits kDefaultLimits{500, 6000, (long long)kDecodersMemoryBytes, 1};
// A picture whose decoder died or stalled is taken by a fresh one this many
// times in all before it is "not now".
constexpr int kAttempts = 3;
// Decoders ending before they answer this many times in a row are said in the log.
constexpr int kLostInARowToLog = kAttempts;
const char* const kProgramName = "picture-decoder";

// What an ordinary picture costs its decoder in CPU time, in nanoseconds a
// pixel of its header's size, for each format: its whole decode as measured
// with four times as many busy processes as cores on our build machines,
// rounded up (bench/foundation/PictureDecodeBench prints each ordinary
// picture's CPU time against its allowance).
constexpr double kOrdinaryNanosPerPixel[] = {85 /* png */, 90 /* jpeg */, 85 /* gif */, 85 /* bmp */, 120 /* webp */};
#define LUMO_HAS_ORDINARY_COST(format, name, extensions, pickable)           \
    static_assert(pictureformat::format < std::size(kOrdinaryNanosPerPixel), \
                  "pictureformat::" #format                                  \
                  " has no figure in kOrdinaryNanosPerPixel (foundation/PictureDecoders.cpp)");
LUMO_PICTURE_FORMATS(LUMO_HAS_ORDINARY_COST)
#undef LUMO_HAS_ORDINARY_COST
static_assert(std::size(kOrdinaryNanosPerPixel) == pictureformat::Count,
              "kOrdinaryNanosPerPixel holds one figure a format of pictureformat::Format, in its order");
// A progressive JPEG's scans or an interlaced PNG's passes, and a PNG of
// sixteen bits a sample, which is decoded wide and converted.
constexpr double kLayeredFactor = 1.5;
constexpr double kDeepFactor = 5;
// Scaling a whole decode to the size drawn, a pixel; reading the bytes, a byte.
constexpr double kScaleNanosPerPixel = 10;
constexpr double kNanosPerByte = 2;
// How many times an ordinary picture's cost a decode may take: a computer
// this much slower or busier still shows every ordinary picture.
constexpr double kCpuMargin = 8;

// Memory a decode needs: the bytes it holds, four bytes a pixel decoded (and six
// more for a picture decoded in passes whose decoder in Qt holds them whole),
// a progressive JPEG's coefficients, the picture drawn, and room for the
// decoder's own tables; never less than a face's. A PNG is read by our own
// row reader, which holds exactly its result, its sums and a few rows.
constexpr double kMemorySpare = 1.25;
constexpr long long kDecodeTablesBytes = 32LL << 20;
constexpr long long kPngTablesBytes = 4LL << 20;
constexpr long long kLeastDecodeBytes = 64LL << 20;

uint64_t pixelsOf(const QSize& size)
{
    return uint64_t(std::max(size.width(), 0)) * uint64_t(std::max(size.height(), 0));
}

struct Decoder {
    pid_t pid = -1;
    int fd = -1;
    unsigned generation = 0;
    bool reaped = false;
    Clock::time_point idleSince;
};

// What the program passes to a decoder of its environment: where Qt and its
// plugins are, nothing else.
std::vector<std::string> decoderEnvironment()
{
    std::vector<std::string> kept;
    for (const char* name : {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH"})
        if (const char* value = std::getenv(name))
            kept.push_back(std::string(name) + "=" + value);
    return kept;
}

std::string decoderProgram()
{
    std::string folder;
    if (!getExeDirectory(&folder))
        return std::string();
    return folder + "/" + kProgramName;
}

// The most resident memory the running decoder held, 0 when it has ended.
// (The system's count for an ended child would include the client's own
// memory, which the child shared until it started the decoder program.)
long long peakOf(pid_t pid)
{
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    long long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atoll(line + 6);
    std::fclose(status);
    return kb * 1024;
}

// The resident memory of the running decoder, in bytes; 0 when it has ended.
long long residentOf(pid_t pid)
{
    FILE* statm = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
    if (!statm)
        return 0;
    unsigned long long size = 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu %llu", &size, &pages) == 2;
    std::fclose(statm);
    static const long page = sysconf(_SC_PAGESIZE);
    return read ? (long long)(pages * uint64_t(page)) : 0;
}

// The CPU time the decoder has spent in all, in milliseconds; -1 when it
// cannot be read.
long long cpuMillisOf(pid_t pid)
{
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // The name in parentheses may hold spaces: the fields after it are counted from its end.
    const char* at = read ? std::strrchr(line, ')') : nullptr;
    if (!at)
        return -1;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // State, then 10 fields to utime (the 14th of the line) and stime.
    if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    static const long ticks = sysconf(_SC_CLK_TCK);
    return (long long)((user + system) * 1000 / uint64_t(ticks > 0 ? ticks : 100));
}

void logOnce(std::atomic<bool>& said, const std::string& text)
{
    if (!said.exchange(true) && logger)
        logger->Write("图片解码", text, 3);
}

// How a decoder that ended by itself ended, for the log.
std::string endingOf(int status)
{
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// A decoder that ended mid-decode by a signal of its own limits: its timer,
// its life's CPU limit, or memory refused (a decoder out of memory aborts,
// or faults on what it could not get).
bool endedByItsLimits(int status)
{
    if (!WIFSIGNALED(status))
        return false;
    const int signal = WTERMSIG(status);
    return signal == SIGPROF || signal == SIGXCPU || signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS;
}

// How an exchange with a decoder ended, and what becomes of the decoder.
enum class Outcome {
    Answered,   // it answered in turn and may take the next picture
    Retiring,   // it answered in turn and ends
    OutOfTurn,  // it answered what was not asked, or the bytes could not be sent: ended
    Overran,    // it spent more than the decode's allowance: ended
    Lost,       // it died, was stopped or made no progress: ended, the picture taken again
};

// Pages of batches whose faces all went, kept for the next batches while
// pictures keep coming (a page taken afresh costs far more than one used
// again, where we measured), up to kMostBytes, and given back once the
// last decoder has ended idle.
class KeptFacePages {
public:
    static KeptFacePages& shared()
    {
        // Never destroyed: a face may go after the program's statics.
        static auto* kept = new KeptFacePages();
        return *kept;
    }

    // Pages of at least `size` bytes, and their size; null when none can be had.
    void* take(size_t size, size_t* taken)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto best = pages.end();
            for (auto it = pages.begin(); it != pages.end(); ++it)
                if (it->second >= size && (best == pages.end() || it->second < best->second))
                    best = it;
            if (best != pages.end()) {
                void* at = best->first;
                *taken = best->second;
                bytes -= best->second;
                pages.erase(best);
                return at;
            }
        }
        void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (at == MAP_FAILED)
            return nullptr;
        *taken = size;
        return at;
    }

    void giveBack(void* at, size_t size)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (bytes + size <= kMostBytes) {
                pages.emplace_back(at, size);
                bytes += size;
                return;
            }
        }
        ::munmap(at, size);
    }

    void giveAllBack()
    {
        std::vector<std::pair<void*, size_t>> all;
        {
            std::lock_guard<std::mutex> lock(mutex);
            all.swap(pages);
            bytes = 0;
        }
        for (const auto& [at, size] : all)
            ::munmap(at, size);
    }

private:
    static constexpr size_t kMostBytes = 8u << 20;
    std::mutex mutex;
    std::vector<std::pair<void*, size_t>> pages;
    size_t bytes = 0;
};

class Decoders {
public:
    Decoders() : owner(getpid()), program(decoderProgram()), environment(decoderEnvironment()) {}

    enum class Taken { Yes, NoDecoder, NotNow };

    // A decoder for a decode of `memory` bytes, once one is free and the
    // decoders' memory has room for it; for small pictures, while fewer than
    // they may keep busy are.
    Taken take(Decoder* decoder, long long memory, Clock::time_point deadline, bool small)
    {
        std::unique_lock<std::mutex> lock(mutex);
        bool waiting = false;
        const auto stopWaiting = [&] {
            if (waiting)
                --largeWaiting;
            waiting = false;
        };
        for (;;) {
            const int mostSmall = largeWaiting > 0 ? 1 : kMostSmallDecoders;
            const bool room =
                (reserved + memory <= limits.memoryBytes || reserved == 0) && (!small || busySmall < mostSmall);
            if (room && !idle.empty()) {
                *decoder = idle.back();
                idle.pop_back();
                if (alive(decoder)) {
                    stopWaiting();
                    reserve(memory, small);
                    return Taken::Yes;
                }
                ++lost;
                lock.unlock();
                finish(*decoder, true);
                lock.lock();
                --running;
                continue;
            }
            if (room && running < kMostDecoders) {
                stopWaiting();
                // Counted before it starts, so that no other take counts on its share meanwhile.
                ++running;
                reserve(memory, small);
                const unsigned startedFor = generation;
                const long long hardMemory = limits.memoryBytes;
                lock.unlock();
                std::string whyNot;
                *decoder = start(hardMemory, &whyNot);
                decoder->generation = startedFor;
                lock.lock();
                if (decoder->pid < 0) {
                    --running;
                    reserve(memory, small, -1);
                    freed.notify_all();
                    lock.unlock();
                    logOnce(saidNoProgram, "pictures are not shown: " + whyNot);
                    return Taken::NoDecoder;
                }
                ++started;
                return Taken::Yes;
            }
            if (!small && !waiting) {
                ++largeWaiting;
                waiting = true;
            }
            if (freed.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
                stopWaiting();
                return Taken::NotNow;
            }
        }
    }

    // The decoder back for the next picture, or ended (killed unless it
    // retires), and its memory given back.
    void give(const Decoder& decoder, Outcome outcome, long long memory, int endedWith, bool small)
    {
        bool keepEnding = false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            reserve(memory, small, -1);
            if (outcome == Outcome::Lost) {
                ++lost;
                keepEnding = ++lostInARow >= kLostInARowToLog;
            } else {
                lostInARow = 0;
            }
            if (outcome == Outcome::Overran)
                ++ended;
            if (outcome == Outcome::Answered && decoder.generation == generation) {
                idle.push_back(decoder);
                idle.back().idleSince = Clock::now();
                freed.notify_all();
                startIdleEnds();
                return;
            }
        }
        if (keepEnding)
            logOnce(saidKeepEnding, "picture decoders keep ending before they answer; the last: " +
                                        (endedWith < 0 ? std::string("no progress") : endingOf(endedWith)));
        finish(decoder, outcome != Outcome::Retiring);
        std::lock_guard<std::mutex> guard(mutex);
        --running;
        freed.notify_all();
    }

    PictureDecodeLimits currentLimits()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return limits;
    }

    void setLimits(const PictureDecodeLimits& next)
    {
        std::vector<Decoder> old;
        {
            std::lock_guard<std::mutex> guard(mutex);
            limits = next;
            ++generation;
            old.swap(idle);
            running -= int(old.size());
        }
        for (const Decoder& decoder : old)
            finish(decoder, false);
        std::lock_guard<std::mutex> guard(mutex);
        freed.notify_all();
    }

    void misbehaveNext(Misbehaviour how)
    {
        std::lock_guard<std::mutex> guard(mutex);
        misbehaviour = how;
    }

    uint32_t takeMisbehaviour()
    {
        std::lock_guard<std::mutex> guard(mutex);
        const uint32_t how = misbehaviour;
        misbehaviour = Behaves;
        return how;
    }

    long long nextResident()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return idle.empty() ? 0 : residentOf(idle.back().pid);
    }

    const pid_t owner;
    std::atomic<long long> lastPeak{0};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<int> lost{0};

private:
    // A decode's share of the decoders' memory and, for a small picture, its
    // place among those busy with them, taken (`count` 1) or given back (-1);
    // under the lock.
    void reserve(long long memory, bool small, int count = 1)
    {
        reserved += count * memory;
        busySmall += small ? count : 0;
    }

    // A thread of its own ends the decoders idle for kIdleEnd, started
    // with the first idle decoder and never ended (nor is the pool).
    void startIdleEnds()
    {
        if (idleEnds)
            return;
        idleEnds = true;
        std::thread([this] { endIdle(); }).detach();
    }

    void endIdle()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // The decoder idle longest is the first: take() uses the last.
            if (idle.empty()) {
                freed.wait(lock);
                continue;
            }
            const Clock::time_point due = idle.front().idleSince + kIdleEnd;
            if (Clock::now() < due) {
                freed.wait_until(lock, due);
                continue;
            }
            Decoder decoder = idle.front();
            idle.erase(idle.begin());
            const bool dead = !alive(&decoder);
            lost += dead ? 1 : 0;
            lock.unlock();
            finish(decoder, dead);
            lock.lock();
            --running;
            freed.notify_all();
            if (running == 0) {
                lock.unlock();
                KeptFacePages::shared().giveAllBack();
                lock.lock();
            }
        }
    }

    // Whether an idle decoder is still there to take a picture: not ended,
    // not stopped, and with nothing to say.
    static bool alive(Decoder* decoder)
    {
        int status = 0;
        const pid_t changed = waitpid(decoder->pid, &status, WNOHANG | WUNTRACED);
        if (changed == decoder->pid) {
            decoder->reaped = !WIFSTOPPED(status);
            return false;
        }
        pollfd one{decoder->fd, POLLIN, 0};
        return changed == 0 && ::poll(&one, 1, 0) == 0;
    }

    Decoder start(long long memory, std::string* whyNot)
    {
        Decoder decoder;
        if (program.empty()) {
            *whyNot = "the client's folder is not known, where picture-decoder would be";
            return decoder;
        }
        if (access(program.c_str(), X_OK) != 0) {
            *whyNot = program + " cannot be run: " + std::strerror(errno);
            return decoder;
        }
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            *whyNot = std::string("no socket for picture-decoder: ") + std::strerror(errno);
            return decoder;
        }
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, ends[1], 0);
        posix_spawn_file_actions_adddup2(&files, ends[1], 1);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string memoryArgument = std::to_string(memory);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), &memoryArgument[0], nullptr};
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        ::close(ends[1]);
        if (failed != 0) {
            ::close(ends[0]);
            *whyNot = program + " cannot be started: " + std::strerror(failed);
            return decoder;
        }
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        decoder.pid = pid;
        decoder.fd = ends[0];
        return decoder;
    }

    void finish(const Decoder& decoder, bool kill)
    {
        ::close(decoder.fd);
        if (decoder.reaped)
            return;
        lastPeak = peakOf(decoder.pid);
        // Its end of the socket closed, a decoder that is not killed ends.
        if (kill)
            ::kill(decoder.pid, SIGKILL);
        int status = 0;
        while (waitpid(decoder.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    std::mutex mutex;
    std::condition_variable freed;
    std::vector<Decoder> idle;
    int running = 0;
    int busySmall = 0;     // decoders under way with small pictures
    int largeWaiting = 0;  // decodes of larger pictures waiting for a decoder or memory
    bool idleEnds = false;
    long long reserved = 0;
    int lostInARow = 0;
    unsigned generation = 0;
    PictureDecodeLimits limits = kDefaultLimits;
    uint32_t misbehaviour = Behaves;
    const std::string program;
    std::vector<std::string> environment;
    std::atomic<bool> saidNoProgram{false};
    std::atomic<bool> saidKeepEnding{false};
};

Decoders& decoders()
{
    static std::mutex guard;
    // Never destroyed: a thread may decode while the program ends. A forked
    // child starts decoders of its own instead of sharing its parent's.
    static Decoders* pool = nullptr;
    std::lock_guard<std::mutex> lock(guard);
    if (!pool || pool->owner != getpid())
        pool = new Decoders();
    return *pool;
}

// What the client sees of a decoder while it waits on it: whether its CPU
// time still grows (one that gets none for the whole wait is stopped or
// starved, not busy with the picture), and whether the decode has spent
// more than its allowance (its own timer should have ended it by then).
// The decoder's CPU time is first read at the first look, so a quick answer
// costs no read of it.
class Watch {
public:
    Watch(pid_t pid, int stallMillis, int cpuAllowanceMillis) : pid(pid), stall(stallMillis)
    {
        next(cpuAllowanceMillis);
    }

    // The next picture of a batch: its own allowance from now on.
    void next(int cpuAllowanceMillis)
    {
        startCpu = kUnread;
        ceiling = cpuAllowanceMillis + cpuAllowanceMillis / 4 + 2000;
        lastProgress = Clock::now();
    }

    // Until fd is ready for `events` (what it is ready for in *ready); false
    // when the decoder stalled, overran or the socket failed.
    bool await(int fd, short events, short* ready = nullptr)
    {
        for (;;) {
            pollfd one{fd, events, 0};
            const int count = ::poll(&one, 1, kLook);
            if (count > 0) {
                if (ready)
                    *ready = one.revents;
                return true;
            }
            if (count < 0 && errno != EINTR)
                return false;
            const long long cpu = cpuMillisOf(pid);
            peak = std::max(peak, peakOf(pid));
            const Clock::time_point now = Clock::now();
            if (startCpu == kUnread) {
                startCpu = cpu;
                lastCpu = cpu;
                lastProgress = now;
            }
            if (cpu > lastCpu) {
                lastCpu = cpu;
                lastProgress = now;
            }
            if (startCpu >= 0 && cpu - startCpu > ceiling) {
                overran = true;
                return false;
            }
            if (now - lastProgress > stall) {
                stalled = true;
                return false;
            }
        }
    }

    bool stalled = false;
    bool overran = false;
    long long peak = 0;  // the most resident memory seen

private:
    static constexpr int kLook = 200;
    static constexpr long long kUnread = -2;
    const pid_t pid;
    const std::chrono::milliseconds stall;
    long long startCpu = kUnread;
    long long lastCpu = kUnread;
    long long ceiling = 0;
    Clock::time_point lastProgress;
};

// A large picture's pixels go in pages mapped whole as they are made (one
// call, not a fault for each page as the socket fills it: most of what
// taking a photo costs the client), given back when its last copy goes.
// Smaller ones go in a batch's shared pages (FacePages), or else on the heap.
constexpr size_t kMappedFromBytes = 256 * 1024;

size_t bytesPerLineOf(int width, QImage::Format format)
{
    return (size_t(width) * (format == QImage::Format_Grayscale8 ? 1 : 4) + 3) & ~size_t(3);
}

QImage pixelsFor(int width, int height, QImage::Format format)
{
    struct Mapping {
        void* at;
        size_t size;
    };
    const size_t bytesPerLine = bytesPerLineOf(width, format);
    const size_t size = bytesPerLine * size_t(height);
    if (size < kMappedFromBytes)
        return QImage(width, height, format);
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at == MAP_FAILED)
        return QImage();
    auto* mapping = new Mapping{at, size};
    return QImage(
        static_cast<uchar*>(at), width, height, qsizetype(bytesPerLine), format,
        [](void* info) {
            auto* mapping = static_cast<Mapping*>(info);
            ::munmap(mapping->at, mapping->size);
            delete mapping;
        },
        mapping);
}

// The faces of a batch side by side in pages taken whole at its first
// answer, as large as its faces drawn at their size need: one call for the
// batch, where a heap block for each face costs a fault for each page, and
// again for the next batch once the loader's heap has given the last
// one's back. The pages go back when the last face in them goes (the
// avatar cache keeps them as they came); those the batch did not fill go
// back at its end (KeptFacePages).
class FacePages {
public:
    explicit FacePages(size_t wanted) : wanted(wanted) {}
    FacePages(const FacePages&) = delete;
    FacePages& operator=(const FacePages&) = delete;

    ~FacePages()
    {
        if (!mapping)
            return;
        const size_t kept = roundedUp(used, kPage);
        if (kept < mapping->size) {
            KeptFacePages::shared().giveBack(static_cast<char*>(mapping->at) + kept, mapping->size - kept);
            mapping->size = kept;
        }
        release(mapping);
    }

    // A picture of the batch in its pages; null when it is not a face's
    // size or no longer fits (the caller then takes it from the heap).
    QImage take(int width, int height, QImage::Format format)
    {
        const size_t bytesPerLine = bytesPerLineOf(width, format);
        const size_t size = placeOf(width, height, format);
        if (size >= kMappedFromBytes || wanted == 0)
            return QImage();
        if (!mapping) {
            size_t mapped = 0;
            void* at = KeptFacePages::shared().take(roundedUp(wanted, kPage), &mapped);
            if (!at) {
                wanted = 0;
                return QImage();
            }
            mapping = new Mapping{at, mapped, 1};
        }
        if (size > mapping->size - used)
            return QImage();
        uchar* at = static_cast<uchar*>(mapping->at) + used;
        used += size;
        ++mapping->users;
        return QImage(at, width, height, qsizetype(bytesPerLine), format, release, mapping);
    }

    // What a face drawn at `drawn` takes in the pages at most.
    static size_t bytesOf(const QSize& drawn)
    {
        const size_t size = placeOf(drawn.width(), drawn.height(), QImage::Format_ARGB32);
        return size < kMappedFromBytes ? size : 0;
    }

private:
    struct Mapping {
        void* at;
        size_t size;
        std::atomic<int> users;  // the faces in it, and the batch while it lasts
    };
    static void release(void* info)
    {
        auto* mapping = static_cast<Mapping*>(info);
        if (--mapping->users > 0)
            return;
        if (mapping->size > 0)
            KeptFacePages::shared().giveBack(mapping->at, mapping->size);
        delete mapping;
    }

    static size_t roundedUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }
    // What a picture takes in the pages, each starting where its rows may.
    static size_t placeOf(int width, int height, QImage::Format format)
    {
        return roundedUp(bytesPerLineOf(width, format) * size_t(height), kAlign);
    }

    static constexpr size_t kAlign = 16;
    static const size_t kPage;
    size_t wanted;
    size_t used = 0;
    Mapping* mapping = nullptr;
};

const size_t FacePages::kPage = size_t(sysconf(_SC_PAGESIZE));

bool receiveAll(int fd, void* to, size_t count, Watch& watch)
{
    auto* at = static_cast<char*>(to);
    while (count > 0) {
        const ssize_t got = ::recv(fd, at, count, 0);
        if (got > 0) {
            at += got;
            count -= size_t(got);
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!watch.await(fd, POLLIN))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Where a picture's bytes are: in memory, or in a file read a piece at a time.
struct Source {
    const char* bytes = nullptr;
    QIODevice* file = nullptr;
    size_t length = 0;
};

constexpr size_t kFilePiece = 256 * 1024;

// Whether the answer is one the order allows: a picture of one of the
// answer's formats, exactly the size wanted or no larger than announced,
// and exactly its pixels' bytes.
bool answerFits(const Answer& answer, const PictureDecodeOrder& order)
{
    if (answer.mark != kAnswerMark)
        return false;
    if (answer.status != Decoded)
        return answer.status == Unreadable || answer.status == LargerThanAnnounced || answer.status == BadRequest ||
               answer.status == OverMemory;
    const auto format = QImage::Format(answer.imageFormat);
    if (answer.imageFormat > uint32_t(QImage::NImageFormats) ||
        !(format == QImage::Format_Grayscale8 || format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
          format == QImage::Format_ARGB32_Premultiplied))
        return false;
    const QSize size(answer.width, answer.height);
    if (size.isEmpty())
        return false;
    const bool sized = order.wanted.isValid()
                           ? size == order.wanted
                           : size.width() <= order.announced.width() && size.height() <= order.announced.height();
    const uint64_t bytesPerPixel = format == QImage::Format_Grayscale8 ? 1 : 4;
    return sized && answer.length == uint64_t(answer.width) * bytesPerPixel * uint64_t(answer.height);
}

// How a decoder that stopped answering came to: stalled or over its
// allowance as the watch saw it, else as it ended (it is killed first, so
// one still running counts as lost).
Outcome failureOf(const Decoder& decoder, const Watch& watch, int* endedWith)
{
    if (watch.overran)
        return Outcome::Overran;
    if (watch.stalled)
        return Outcome::Lost;
    // One that ended by itself has no memory left to read: the most the watch saw.
    decoders().lastPeak = std::max(watch.peak, peakOf(decoder.pid));
    ::kill(decoder.pid, SIGKILL);
    int status = 0;
    while (waitpid(decoder.pid, &status, 0) < 0 && errno == EINTR) {
    }
    *endedWith = status;
    return endedByItsLimits(status) ? Outcome::Overran : Outcome::Lost;
}

// A picture to decode, and what became of it.
struct Item {
    PictureDecodeOrder order;
    Request request;
    Source source;
    DecoderResult result;
    int lost = 0;  // decoders that ended under it
    bool done = false;
};

// One exchange with a decoder over a batch: each picture's request and
// bytes go one after another while the answers are read as they come (so
// a decoder writing an answer never waits on us). It stops at the first
// answer out of turn; the decoder answers in order, so the picture it was
// on when it failed is the first not answered.
class Exchange {
public:
    Exchange(Decoder& decoder, const std::vector<Item*>& batch, int stallMillis)
        : decoder(decoder),
          batch(batch),
          watch(decoder.pid, stallMillis, int(batch.front()->request.cpuMillis)),
          faces(facesBytes(batch))
    {}

    // Answered or Retiring once the pictures before `answered` are
    // answered (Retiring may leave some unasked); else how the exchange
    // failed on batch[answered].
    Outcome run(int* endedWith)
    {
        for (Item* item : batch) {
            item->request.more = uint32_t(batch.size() - 1 - sent);
            if (!sendItem(*item))
                break;
            ++sent;
        }
        // However the sending ended, the answers to what went whole may be
        // there: a decoder retiring, or one waiting for a file that could
        // not be read, answered them first.
        while (answered < sent && outcome == Outcome::Answered)
            if (!readAnswer())
                break;
        // Bytes read ahead beyond the last answer were said out of turn.
        if (answered == batch.size() && outcome == Outcome::Answered && inboxAt != inboxEnd)
            outcome = Outcome::OutOfTurn;
        if (answered == batch.size() || outcome != Outcome::Answered)
            return outcome;
        if (unreadable && answered == sent)
            return Outcome::OutOfTurn;
        return failure(endedWith);
    }

    size_t answered = 0;

private:
    static size_t facesBytes(const std::vector<Item*>& batch)
    {
        size_t bytes = 0;
        for (const Item* item : batch)
            if (item->order.wanted.isValid())
                bytes += FacePages::bytesOf(item->order.wanted);
        return bytes;
    }

    Outcome failure(int* endedWith)
    {
        if (outcome != Outcome::Answered)
            return outcome;
        const Outcome failed = failureOf(decoder, watch, endedWith);
        decoder.reaped = *endedWith >= 0;
        return failed;
    }

    bool send(const void* from, size_t count)
    {
        const auto* at = static_cast<const char*>(from);
        while (count > 0) {
            if (outcome != Outcome::Answered)
                return false;
            const ssize_t put = ::send(decoder.fd, at, count, MSG_NOSIGNAL);
            if (put > 0) {
                at += put;
                count -= size_t(put);
                continue;
            }
            if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return false;
            const bool awaited = answered < sent;
            short ready = 0;
            if (!watch.await(decoder.fd, short(POLLOUT | (awaited ? POLLIN : 0)), &ready))
                return false;
            if (awaited && (ready & (POLLIN | POLLHUP | POLLERR)) && !readAnswer())
                return false;
        }
        return true;
    }

    // The request and its picture's bytes; a small file's go in one send
    // with the request.
    bool sendItem(const Item& item)
    {
        const Source& source = item.source;
        if (!source.file || source.length > kFilePiece)
            return send(&item.request, sizeof item.request) && sendSource(source);
        piece.resize(std::max(piece.size(), sizeof item.request + source.length));
        std::memcpy(piece.data(), &item.request, sizeof item.request);
        return rewind(source) && readPart(source, piece.data() + sizeof item.request, source.length) &&
               send(piece.data(), sizeof item.request + source.length);
    }

    bool sendSource(const Source& source)
    {
        if (!source.file)
            return send(source.bytes, source.length);
        if (!rewind(source))
            return false;
        // No larger than the file: a batch of faces reuses a few warm kilobytes.
        piece.resize(std::max(piece.size(), std::min(source.length, kFilePiece)));
        for (size_t left = source.length; left > 0;) {
            const size_t count = std::min(left, piece.size());
            if (!readPart(source, piece.data(), count) || !send(piece.data(), count))
                return false;
            left -= count;
        }
        return true;
    }

    bool rewind(const Source& source)
    {
        unreadable = !source.file->seek(0);
        return !unreadable;
    }

    // The next `count` bytes of the file; false (and unreadable) when it ends before them.
    bool readPart(const Source& source, char* to, size_t count)
    {
        while (count > 0) {
            const qint64 read = source.file->read(to, qint64(count));
            if (read <= 0) {
                unreadable = true;
                return false;
            }
            to += read;
            count -= size_t(read);
        }
        return true;
    }

    // `count` bytes of what the decoder says. Small answers are read ahead,
    // many to a read; what does not fit the read-ahead goes straight where
    // it is asked for.
    bool receive(void* to, size_t count)
    {
        auto* at = static_cast<char*>(to);
        const size_t ready = std::min(count, inboxEnd - inboxAt);
        if (ready > 0) {
            std::memcpy(at, inbox.data() + inboxAt, ready);
            inboxAt += ready;
            at += ready;
            count -= ready;
        }
        if (count == 0)
            return true;
        if (count >= kInbox)
            return receiveAll(decoder.fd, at, count, watch);
        inbox.resize(kInbox);
        inboxAt = 0;
        inboxEnd = 0;
        while (inboxEnd < count) {
            const ssize_t got = ::recv(decoder.fd, inbox.data() + inboxEnd, kInbox - inboxEnd, 0);
            if (got > 0)
                inboxEnd += size_t(got);
            else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!watch.await(decoder.fd, POLLIN))
                    return false;
            } else {
                return false;
            }
        }
        std::memcpy(at, inbox.data(), count);
        inboxAt = count;
        return true;
    }

    // The answer to batch[answered] and its pixels; false when it is not
    // one (outcome says why) or the socket failed.
    bool readAnswer()
    {
        Item& item = *batch[answered];
        Answer answer;
        if (!receive(&answer, sizeof answer))
            return false;
        if (!answerFits(answer, item.order)) {
            outcome = Outcome::OutOfTurn;
            return false;
        }
        if (answer.status == OverMemory) {
            outcome = Outcome::Overran;
            return false;
        }
        item.result = DecoderResult();
        if (answer.status == Decoded) {
            QImage image = faces.take(answer.width, answer.height, QImage::Format(answer.imageFormat));
            if (image.isNull())
                image = pixelsFor(answer.width, answer.height, QImage::Format(answer.imageFormat));
            // A picture the client cannot hold now: the decoder is in the middle of its rows.
            if (image.isNull()) {
                outcome = Outcome::Lost;
                return false;
            }
            const size_t rowBytes = size_t(answer.length / uint64_t(answer.height));
            bool whole = true;
            if (size_t(image.bytesPerLine()) == rowBytes)
                whole = receive(image.bits(), size_t(answer.length));
            else
                for (int y = 0; whole && y < answer.height; ++y)
                    whole = receive(image.scanLine(y), rowBytes);
            if (!whole)
                return false;
            item.result.image = image;
        }
        item.result.verdict = answer.status == Decoded ? DecoderVerdict::Decoded : DecoderVerdict::Refused;
        ++answered;
        if (answer.retiring) {
            outcome = Outcome::Retiring;
            return false;
        }
        if (answered < batch.size())
            watch.next(int(batch[answered]->request.cpuMillis));
        return true;
    }

    Decoder& decoder;
    const std::vector<Item*>& batch;
    Watch watch;
    FacePages faces;
    size_t sent = 0;
    Outcome outcome = Outcome::Answered;
    bool unreadable = false;
    std::vector<char> piece;
    static constexpr size_t kInbox = 64 * 1024;
    std::vector<char> inbox;
    size_t inboxAt = 0;
    size_t inboxEnd = 0;
};

Item itemOf(const PictureDecodeOrder& order, const Source& source)
{
    Item item;
    item.order = order;
    item.source = source;
    if (order.format >= pictureformat::Count || (!source.bytes && !source.file) || source.length > kMaxLength ||
        order.announced.isEmpty()) {
        item.done = true;
        return item;
    }
    Request& request = item.request;
    request.format = order.format;
    request.announcedWidth = order.announced.width();
    request.announcedHeight = order.announced.height();
    request.scaled = order.wanted.isValid() ? 1 : 0;
    request.width = order.wanted.isValid() ? order.wanted.width() : 0;
    request.height = order.wanted.isValid() ? order.wanted.height() : 0;
    request.scaleWhileDecoding = order.scaleWhileDecoding ? 1 : 0;
    request.cpuMillis = uint32_t(decodeCpuAllowanceMillis(order, source.length));
    request.memoryBytes = uint64_t(decodeMemoryAllowanceBytes(order, source.length));
    request.length = source.length;
    return item;
}

// Decodes the items not done, by one decoder after another: a picture a
// decoder failed on gets its own verdict (refused, over its allowance, or
// taken again by a fresh decoder), and those after it go to the next.
void decode(std::vector<Item>& items, bool small)
{
    Decoders& pool = decoders();
    const PictureDecodeLimits limits = pool.currentLimits();
    for (;;) {
        std::vector<Item*> batch;
        long long memory = 0;
        for (Item& item : items)
            if (!item.done) {
                batch.push_back(&item);
                item.request.misbehave = Behaves;
                // The decoder holds one at a time: the batch reserves its largest share.
                memory = std::max(memory, (long long)item.request.memoryBytes);
            }
        if (batch.empty())
            return;
        Decoder decoder;
        const auto deadline = Clock::now() + std::chrono::milliseconds(limits.deadlineMillis);
        const Decoders::Taken taken = pool.take(&decoder, memory, deadline, small);
        if (taken != Decoders::Taken::Yes) {
            for (Item* item : batch) {
                item->result = DecoderResult();
                item->result.verdict =
                    taken == Decoders::Taken::NoDecoder ? DecoderVerdict::NoDecoder : DecoderVerdict::NotNow;
                item->done = true;
            }
            return;
        }
        batch.front()->request.misbehave = pool.takeMisbehaviour();
        int endedWith = -1;
        Exchange exchange(decoder, batch, limits.deadlineMillis);
        const Outcome outcome = exchange.run(&endedWith);
        pool.give(decoder, outcome, memory, endedWith, small);
        for (size_t i = 0; i < exchange.answered; ++i)
            batch[i]->done = true;
        if (outcome == Outcome::Answered || outcome == Outcome::Retiring || exchange.answered == batch.size())
            continue;
        Item& failed = *batch[exchange.answered];
        failed.result = DecoderResult();
        if (outcome == Outcome::Overran) {
            failed.result.verdict = DecoderVerdict::Overran;
            failed.done = true;
        } else if (outcome == Outcome::OutOfTurn) {
            failed.done = true;
        } else if (++failed.lost >= kAttempts) {
            failed.result.verdict = DecoderVerdict::NotNow;
            failed.done = true;
        }
    }
}

DecoderResult decodeOne(const PictureDecodeOrder& order, const Source& source)
{
    std::vector<Item> items{itemOf(order, source)};
    decode(items, false);
    return items.front().result;
}

}  // namespace

int decodeCpuAllowanceMillis(const PictureDecodeOrder& order, size_t length)
{
    if (order.format >= pictureformat::Count)
        return 0;
    const PictureDecodeLimits limits = decoders().currentLimits();
    const double pixels = double(pixelsOf(order.announced));
    const double scaling = order.wanted.isValid() && !order.scaleWhileDecoding ? kScaleNanosPerPixel * pixels : 0;
    const double nanos = kOrdinaryNanosPerPixel[order.format] * pixels * (order.layered ? kLayeredFactor : 1) *
                             (order.deep ? kDeepFactor : 1) +
                         scaling + kNanosPerByte * double(length);
    const double millis = limits.cpuScale * kCpuMargin * nanos / 1e6;
    return int(std::min<double>(std::max<double>(millis, limits.cpuMillis), kMostDecodeCpuMillis));
}

long long decodeMemoryNeedBytes(const PictureDecodeOrder& order, size_t length)
{
    const uint64_t whole = pixelsOf(order.announced);
    const uint64_t drawn = order.wanted.isValid() ? pixelsOf(order.wanted) : 0;
    const uint64_t held = readsInOrder(order.format) ? std::min<uint64_t>(length, kReadWindowBytes) : length;
    const bool shrinks = order.scaleWhileDecoding && order.wanted.isValid() && !order.announced.isEmpty() &&
                         order.wanted.width() <= order.announced.width() &&
                         order.wanted.height() <= order.announced.height();
    if (order.format == pictureformat::Png) {
        // libpng's rows (up to eight bytes a pixel, two of them) and ours.
        const double rows = 20.0 * double(std::max(order.announced.width(), 0));
        const double pixels =
            shrinks ? double(4 + kPngSumBytesPerPixel) * double(drawn) : 4 * double(whole) + 4 * double(drawn);
        return (long long)(double(held) + rows + pixels) + kPngTablesBytes;
    }
    // JPEG's decoder shrinks by an eighth, a quarter, ... seven eighths, to no less than the size drawn.
    QSize decodedSize = order.announced;
    if (shrinks && order.format == pictureformat::Jpeg) {
        const double factor = std::min(double(order.announced.width()) / order.wanted.width(),
                                       double(order.announced.height()) / order.wanted.height());
        const int eighths = std::clamp(int(std::ceil(8 / factor)), 1, 8);
        decodedSize = QSize((order.announced.width() * eighths + 7) / 8, (order.announced.height() * eighths + 7) / 8);
    }
    const uint64_t decoded = pixelsOf(decodedSize);
    const uint64_t coefficients =
        order.format == pictureformat::Jpeg && order.layered && order.coefficientBytes > 0 ? order.coefficientBytes : 0;
    const double passes = order.layered && coefficients == 0 ? 6 : 0;
    // The coefficients are let go before the picture decoded is scaled to the size drawn.
    const double scaledCopy = order.wanted.isValid() && decodedSize != order.wanted ? 4 * double(drawn) : 0;
    const double decoding = double(coefficients) + kMemorySpare * (double(held) + (4 + passes) * double(decoded));
    const double scaling = kMemorySpare * (double(held) + 4 * double(decoded) + scaledCopy);
    return (long long)(std::max(decoding, scaling) + double(kDecodeTablesBytes));
}

long long decodeMemoryMostBytes()
{
    return decoders().currentLimits().memoryBytes;
}

long long decodeMemoryAllowanceBytes(const PictureDecodeOrder& order, size_t length)
{
    return std::min<long long>(std::max<long long>(decodeMemoryNeedBytes(order, length), kLeastDecodeBytes),
                               decodeMemoryMostBytes());
}

DecoderResult decodeInDecoder(const PictureDecodeOrder& order, const char* bytes, size_t length)
{
    Source source;
    source.bytes = bytes;
    source.length = length;
    return decodeOne(order, source);
}

DecoderResult decodeFileInDecoder(const PictureDecodeOrder& order, QIODevice& file)
{
    Source source;
    source.file = &file;
    source.length = size_t(std::max<qint64>(file.size(), 0));
    return decodeOne(order, source);
}

std::vector<DecoderResult> decodeSmallFilesInDecoder(const std::vector<PictureDecodeOrder>& orders,
                                                     const std::vector<QIODevice*>& files)
{
    std::vector<Item> items;
    items.reserve(orders.size());
    for (size_t i = 0; i < orders.size() && i < files.size(); ++i) {
        Source source;
        source.file = files[i];
        source.length = files[i] ? size_t(std::max<qint64>(files[i]->size(), 0)) : 0;
        items.push_back(itemOf(orders[i], source));
    }
    decode(items, true);
    std::vector<DecoderResult> results;
    results.reserve(items.size());
    for (Item& item : items)
        results.push_back(std::move(item.result));
    return results;
}

PictureDecodeLimits pictureDecodeLimits()
{
    return decoders().currentLimits();
}

void setPictureDecodeLimits(const PictureDecodeLimits& limits)
{
    decoders().setLimits(limits);
}

void misbehaveAtNextDecode(Misbehaviour how)
{
    decoders().misbehaveNext(how);
}

long long lastEndedDecoderPeakBytes()
{
    return decoders().lastPeak;
}

long long nextDecoderResidentBytes()
{
    return decoders().nextResident();
}

int decodersStarted()
{
    return decoders().started;
}

int decodersEnded()
{
    return decoders().ended;
}

int decodersLost()
{
    return decoders().lost;
}
