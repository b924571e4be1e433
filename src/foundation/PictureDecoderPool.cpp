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
// A decoder idle this long, with no picture waiting, measures what an
// ordinary picture costs when a measurement is due: the pictures of the
// moment are in, and the window that showed them has drawn them.
constexpr auto kMeasureWhenIdle = std::chrono::seconds(1);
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

DecoderPool::Record* DecoderPool::recordOf(unsigned id)
{
    for (Record& record : records)
        if (record.decoder.id == id)
            return &record;
    return nullptr;
}

int DecoderPool::count(State state) const
{
    return int(std::count_if(records.begin(), records.end(), [state](const Record& r) { return r.state == state; }));
}

long long DecoderPool::reservedBy(State state) const
{
    long long reserved = 0;
    for (const Record& record : records)
        reserved += record.state == state ? record.reserved : 0;
    return reserved;
}

DecoderPool::Record* DecoderPool::lastIdle()
{
    Record* last = nullptr;
    for (Record& record : records)
        if (record.state == State::Idle && (!last || record.idleSince >= last->idleSince))
            last = &record;
    return last;
}

DecoderPool::Record& DecoderPool::added(State state, long long reserved)
{
    Record record;
    record.decoder.id = ++lastId;
    record.decoder.generation = generation;
    record.state = state;
    record.reserved = reserved;
    records.push_back(record);
    return records.back();
}

void DecoderPool::drop(unsigned id)
{
    records.erase(std::find_if(records.begin(), records.end(), [id](const Record& r) { return r.decoder.id == id; }));
    freed.notify_all();
}

void DecoderPool::end(std::unique_lock<std::mutex>& lock, unsigned id, bool kill)
{
    Record* record = recordOf(id);
    if (!record)
        return;
    record->state = State::Ending;
    record->reserved = 0;
    const Decoder decoder = record->decoder;
    lock.unlock();
    if (decoder.pid >= 0)
        finish(decoder, kill);
    lock.lock();
    drop(id);
}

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
    const State busy = small ? State::Small : State::Large;
    for (;;) {
        const int mostSmall = largeWaiting > 0 ? 1 : kMostSmallDecoders;
        const bool room = small ? count(State::Small) < mostSmall && roomForSmall(memory) : roomForLarge(memory);
        if (Record* idle = room ? lastIdle() : nullptr) {
            if (alive(&idle->decoder)) {
                stopWaiting();
                idle->state = busy;
                idle->reserved = memory;
                *decoder = idle->decoder;
                return Taken::Yes;
            }
            ++lost;
            end(lock, idle->decoder.id, true);
            continue;
        }
        // A decoder started ahead or measuring is nearly ready: it is waited
        // for rather than another started beside it.
        if (room && int(records.size()) < kMostDecoders && count(State::Starting) == 0 &&
            count(State::Measuring) == 0) {
            stopWaiting();
            // Recorded before it starts, so that no other take counts on its share meanwhile.
            const unsigned id = added(busy, memory).decoder.id;
            const long long hardMemory = limits.memoryBytes;
            lock.unlock();
            std::string whyNot;
            const Decoder made = start(hardMemory, &whyNot);
            lock.lock();
            Record& record = *recordOf(id);
            if (made.pid < 0) {
                drop(id);
                lock.unlock();
                logOnce(saidNoProgram, "pictures are not shown: " + whyNot);
                return Taken::NoDecoder;
            }
            record.decoder.pid = made.pid;
            record.decoder.fd = made.fd;
            *decoder = record.decoder;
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
    unsigned id = 0;
    long long hardMemory = 0;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Only the first picture after a pause waits for a start: beside a
        // running decoder, one more would only hold memory and take the
        // processor from whoever asked.
        if (!records.empty())
            return;
        id = added(State::Starting, 0).decoder.id;
        hardMemory = limits.memoryBytes;
    }
    // Started off the caller's thread, which may be a window's.
    std::thread([this, id, hardMemory] {
        std::string whyNot;
        const Decoder made = start(hardMemory, &whyNot);
        std::unique_lock<std::mutex> lock(mutex);
        Record& record = *recordOf(id);
        record.decoder.pid = made.pid;
        record.decoder.fd = made.fd;
        if (made.pid < 0) {
            drop(id);
            lock.unlock();
            logOnce(saidNoProgram, "pictures are not shown: " + whyNot);
            return;
        }
        ++started;
        if (record.decoder.generation != generation) {
            end(lock, id, true);
            return;
        }
        record.state = State::Idle;
        record.idleSince = Clock::now();
        freed.notify_all();
        startIdleWatch();
    }).detach();
}

void DecoderPool::measureThenKeep(Decoder decoder, int stallMillis)
{
    const bool answered = measureOrdinaryCost(
        decoder, stallMillis, [this, &decoder](int decoded) { return measuringGivesWay(decoded, decoder.generation); });
    std::unique_lock<std::mutex> lock(mutex);
    Record& record = *recordOf(decoder.id);
    record.decoder.reaped = decoder.reaped;
    lost += answered ? 0 : 1;
    if (answered && decoder.generation == generation) {
        record.state = State::Idle;
        freed.notify_all();
        return;
    }
    end(lock, decoder.id, !answered);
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

void DecoderPool::give(const Decoder& decoder, Outcome outcome, int endedWith)
{
    bool keepEnding = false;
    std::unique_lock<std::mutex> lock(mutex);
    Record& record = *recordOf(decoder.id);
    record.decoder.reaped = decoder.reaped;
    if (outcome == Outcome::Lost) {
        ++lost;
        keepEnding = ++lostInARow >= kLostInARowToLog;
    } else {
        lostInARow = 0;
    }
    if (outcome == Outcome::Overran)
        ++ended;
    if (outcome == Outcome::Answered && decoder.generation == generation) {
        record.state = State::Idle;
        record.reserved = 0;
        record.idleSince = Clock::now();
        freed.notify_all();
        startIdleWatch();
        return;
    }
    if (keepEnding)
        logOnce(saidKeepEnding, "picture decoders keep ending before they answer; the last: " +
                                    (endedWith < 0 ? std::string("no progress") : endingOf(endedWith)));
    end(lock, decoder.id, outcome != Outcome::Retiring);
}

PictureDecodeLimits DecoderPool::currentLimits()
{
    std::lock_guard<std::mutex> guard(mutex);
    return limits;
}

void DecoderPool::setLimits(const PictureDecodeLimits& next)
{
    std::unique_lock<std::mutex> lock(mutex);
    limits = next;
    ++generation;
    // A decoder measuring gives way now, and one starting ends once started;
    // those idle end now.
    freed.notify_all();
    freed.wait_for(lock, std::chrono::minutes(1),
                   [this] { return count(State::Starting) == 0 && count(State::Measuring) == 0; });
    while (Record* idle = lastIdle())
        end(lock, idle->decoder.id, false);
}

void DecoderPool::misbehaveNext(picturewire::Misbehaviour how, int decodes)
{
    std::lock_guard<std::mutex> guard(mutex);
    misbehaviour = how;
    misbehavingDecodes = decodes;
}

uint32_t DecoderPool::takeMisbehaviour()
{
    std::lock_guard<std::mutex> guard(mutex);
    const uint32_t how = misbehaviour;
    if (--misbehavingDecodes <= 0)
        misbehaviour = Behaves;
    return how;
}

long long DecoderPool::nextResident()
{
    std::unique_lock<std::mutex> lock(mutex);
    // A decoder starting or measuring is idle next.
    freed.wait_for(lock, std::chrono::minutes(1),
                   [this] { return count(State::Starting) == 0 && count(State::Measuring) == 0; });
    const Record* idle = lastIdle();
    return idle ? residentOf(idle->decoder.pid) : 0;
}

long long DecoderPool::sharedInUse() const
{
    return reservedBy(State::Large) + std::max(0LL, reservedBy(State::Small) - kFacesShareBytes);
}

bool DecoderPool::roomForLarge(long long memory) const
{
    return sharedInUse() + memory <= limits.memoryBytes || sharedInUse() == 0;
}

bool DecoderPool::roomForSmall(long long memory) const
{
    const long long small = reservedBy(State::Small);
    return reservedBy(State::Large) + std::max(0LL, small + memory - kFacesShareBytes) <= limits.memoryBytes ||
           small == 0;
}

// A thread of its own ends the decoders idle for kIdleEnd and starts the
// measurements, started with the first idle decoder and never ended (nor
// is the pool).
void DecoderPool::startIdleWatch()
{
    if (idleWatched)
        return;
    idleWatched = true;
    std::thread([this] { watchIdle(); }).detach();
}

void DecoderPool::watchIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    // The idle time of the last decoder for which the face pages were given back.
    Clock::time_point pagesGivenFor;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool last = records.size() == 1;
        const bool measureDue =
            takesWaiting == 0 && count(State::Measuring) == 0 && !records.empty() && OrdinaryDecodeCost::shared().due();
        Clock::time_point wake = Clock::time_point::max();
        Record* measure = nullptr;
        Record* ends = nullptr;
        bool givePages = false;
        for (Record& record : records) {
            if (record.state != State::Idle)
                continue;
            if (measureDue && record.measuredIn != record.idleSince) {
                const Clock::time_point at = record.idleSince + kMeasureWhenIdle;
                if (now >= at)
                    measure = &record;
                wake = std::min(wake, at);
            }
            const Clock::time_point due = record.idleSince + kIdleEnd;
            if (!last && (!ends || record.idleSince < ends->idleSince)) {
                if (now >= due)
                    ends = &record;
                wake = std::min(wake, due);
            }
            if (last && pagesGivenFor != record.idleSince) {
                givePages = now >= due;
                wake = std::min(wake, due);
            }
        }
        if (measure) {
            measure->state = State::Measuring;
            measure->measuredIn = measure->idleSince;
            const int stallMillis = limits.deadlineMillis;
            std::thread([this, decoder = measure->decoder, stallMillis] {
                measureThenKeep(decoder, stallMillis);
            }).detach();
            continue;
        }
        if (ends) {
            Decoder decoder = ends->decoder;
            const bool dead = !alive(&decoder);
            ends->decoder.reaped = decoder.reaped;
            lost += dead ? 1 : 0;
            end(lock, decoder.id, dead);
            continue;
        }
        if (givePages) {
            pagesGivenFor = records.front().idleSince;
            lock.unlock();
            KeptFacePages::shared().giveAllBack();
            lock.lock();
            continue;
        }
        if (wake == Clock::time_point::max())
            freed.wait(lock);
        else
            freed.wait_until(lock, wake);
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
