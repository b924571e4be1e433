#include "foundation/PictureDecoderPool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/CSLogger.h"
#include "foundation/FacePages.h"
#include "foundation/OrdinaryDecodeCost.h"
#include "foundation/PathUtil.h"

namespace picturedecoders {

using namespace picturewire;

namespace {

// Decoders at once, and busy with small pictures (the class comment says why).
constexpr int kMostDecoders = 3;
constexpr int kMostSmallDecoders = 2;
// A decoder idle this long ends, and its memory returns to the system; the
// last one, which has given back what its decodes freed and holds little of
// its own beside the libraries it shares with the client (about 1.5 MB
// where we measured), is kept until it retires, so that the first picture
// after a pause, however long, does not wait for a decoder's start.
constexpr auto kIdleEnd = std::chrono::seconds(3);
constexpr PictureDecodeLimits kDefaultLimits{500, 6000, (long long)kDecodersMemoryBytes, 1};
// Decoders ending before they answer this many times in a row are said in the log.
constexpr int kLostInARowToLog = kAttempts;
const char* const kProgramName = "picture-decoder";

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

}  // namespace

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

DecoderPool::DecoderPool()
    : owner(getpid()), limits(kDefaultLimits), program(decoderProgram()), environment(decoderEnvironment())
{}

DecoderPool::Taken DecoderPool::take(Decoder* decoder, long long memory, Clock::time_point deadline, bool small)
{
    std::unique_lock<std::mutex> lock(mutex);
    bool waiting = false;
    bool counted = false;
    const auto stopWaiting = [&] {
        if (waiting)
            --largeWaiting;
        if (counted)
            --takesWaiting;
        waiting = false;
        counted = false;
    };
    for (;;) {
        const int mostSmall = largeWaiting > 0 ? 1 : kMostSmallDecoders;
        const bool room = (small ? busySmall < mostSmall && roomForSmall(memory) : roomForLarge(memory));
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
        // A decoder started ahead is nearly ready: it is waited for rather
        // than another started beside it.
        if (room && running < kMostDecoders && startingAhead == 0) {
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
        if (!counted) {
            // A decoder measuring what an ordinary picture costs gives way.
            ++takesWaiting;
            counted = true;
            freed.notify_all();
        }
        if (freed.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
            stopWaiting();
            return Taken::NotNow;
        }
    }
}

void DecoderPool::startAhead()
{
    unsigned startedFor = 0;
    long long hardMemory = 0;
    int stallMillis = 0;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!idle.empty() || startingAhead > 0 || running >= kMostDecoders)
            return;
        ++running;
        ++startingAhead;
        startedFor = generation;
        hardMemory = limits.memoryBytes;
        stallMillis = limits.deadlineMillis;
    }
    // Started and measured off the caller's thread, which may be a window's.
    std::thread([this, startedFor, hardMemory, stallMillis] {
        std::string whyNot;
        Decoder decoder = start(hardMemory, &whyNot);
        decoder.generation = startedFor;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (decoder.pid >= 0) {
                ++started;
            } else {
                --startingAhead;
                --running;
                freed.notify_all();
            }
        }
        if (decoder.pid >= 0)
            measureThenKeep(decoder, stallMillis);
        else
            logOnce(saidNoProgram, "pictures are not shown: " + whyNot);
    }).detach();
}

void DecoderPool::measureThenKeep(Decoder decoder, int stallMillis)
{
    const bool answered = measureOrdinaryCost(
        decoder, stallMillis, [this, &decoder](int decoded) { return measuringGivesWay(decoded, decoder.generation); });
    std::unique_lock<std::mutex> lock(mutex);
    --startingAhead;
    lost += answered ? 0 : 1;
    if (answered && decoder.generation == generation) {
        decoder.idleSince = Clock::now();
        idle.push_back(decoder);
        startIdleEnds();
    } else {
        lock.unlock();
        finish(decoder, !answered);
        lock.lock();
        --running;
    }
    freed.notify_all();
}

void DecoderPool::holdMeasuringUntilAPictureIsAsked(std::function<void()> held)
{
    std::lock_guard<std::mutex> guard(mutex);
    holdMeasuring = true;
    measuringHeld = std::move(held);
}

bool DecoderPool::measuringGivesWay(int decoded, unsigned startedFor)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A picture waits, or the decoder is of limits that have changed.
    const auto givesWay = [&] { return takesWaiting > 0 || startedFor != generation; };
    if (holdMeasuring && decoded > 0) {
        holdMeasuring = false;
        const std::function<void()> held = std::move(measuringHeld);
        lock.unlock();
        if (held)
            held();
        lock.lock();
        freed.wait_for(lock, std::chrono::minutes(1), givesWay);
    }
    return givesWay();
}

void DecoderPool::give(const Decoder& decoder, Outcome outcome, long long memory, int endedWith, bool small)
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
        if (outcome == Outcome::Answered && decoder.generation == generation && takesWaiting == 0 &&
            startingAhead == 0 && OrdinaryDecodeCost::shared().due()) {
            // Nothing waits for it: it measures what an ordinary picture costs before it is idle.
            ++startingAhead;
            const int stallMillis = limits.deadlineMillis;
            std::thread([this, kept = decoder, stallMillis] { measureThenKeep(kept, stallMillis); }).detach();
            return;
        }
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

PictureDecodeLimits DecoderPool::currentLimits()
{
    std::lock_guard<std::mutex> guard(mutex);
    return limits;
}

void DecoderPool::setLimits(const PictureDecodeLimits& next)
{
    std::vector<Decoder> old;
    {
        std::unique_lock<std::mutex> lock(mutex);
        limits = next;
        ++generation;
        // A decoder measuring gives way now, and is ended with those idle.
        freed.notify_all();
        freed.wait_for(lock, std::chrono::minutes(1), [this] { return startingAhead == 0; });
        old.swap(idle);
        running -= int(old.size());
    }
    for (const Decoder& decoder : old)
        finish(decoder, false);
    std::lock_guard<std::mutex> guard(mutex);
    freed.notify_all();
}

void DecoderPool::misbehaveNext(picturewire::Misbehaviour how)
{
    std::lock_guard<std::mutex> guard(mutex);
    misbehaviour = how;
}

uint32_t DecoderPool::takeMisbehaviour()
{
    std::lock_guard<std::mutex> guard(mutex);
    const uint32_t how = misbehaviour;
    misbehaviour = Behaves;
    return how;
}

long long DecoderPool::nextResident()
{
    std::unique_lock<std::mutex> lock(mutex);
    // A decoder measuring what an ordinary picture costs is idle next.
    freed.wait_for(lock, std::chrono::minutes(1), [this] { return startingAhead == 0; });
    return idle.empty() ? 0 : residentOf(idle.back().pid);
}

void DecoderPool::reserve(long long memory, bool small, int count)
{
    (small ? reservedSmall : reservedLarge) += count * memory;
    busySmall += small ? count : 0;
}

long long DecoderPool::sharedInUse() const
{
    return reservedLarge + std::max(0LL, reservedSmall - kFacesShareBytes);
}

bool DecoderPool::roomForLarge(long long memory) const
{
    return sharedInUse() + memory <= limits.memoryBytes || sharedInUse() == 0;
}

bool DecoderPool::roomForSmall(long long memory) const
{
    return reservedLarge + std::max(0LL, reservedSmall + memory - kFacesShareBytes) <= limits.memoryBytes ||
           reservedSmall == 0;
}

// A thread of its own ends the decoders idle for kIdleEnd, started
// with the first idle decoder and never ended (nor is the pool).
void DecoderPool::startIdleEnds()
{
    if (idleEnds)
        return;
    idleEnds = true;
    std::thread([this] { endIdle(); }).detach();
}

void DecoderPool::endIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    // The idle time of the last decoder for which the face pages were given back.
    Clock::time_point pagesGivenFor;
    for (;;) {
        // The decoder idle longest is the first: take() uses the last.
        if (idle.empty()) {
            freed.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        const Clock::time_point since = idle.front().idleSince;
        const bool last = running == 1;
        if (last && now >= since + kIdleEnd && pagesGivenFor != since) {
            pagesGivenFor = since;
            lock.unlock();
            KeptFacePages::shared().giveAllBack();
            lock.lock();
            continue;
        }
        if (last && pagesGivenFor == since) {
            freed.wait(lock);
            continue;
        }
        const Clock::time_point due = since + kIdleEnd;
        if (now < due) {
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
    }
}

// Whether an idle decoder is still there to take a picture: not ended,
// not stopped, and with nothing to say.
bool DecoderPool::alive(Decoder* decoder)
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

Decoder DecoderPool::start(long long memory, std::string* whyNot)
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

void DecoderPool::finish(const Decoder& decoder, bool kill)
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
DecoderPool& decoderPool()
{
    static std::mutex guard;
    static DecoderPool* pool = nullptr;
    std::lock_guard<std::mutex> lock(guard);
    if (!pool || pool->owner != getpid())
        pool = new DecoderPool();
    return *pool;
}

}  // namespace picturedecoders
