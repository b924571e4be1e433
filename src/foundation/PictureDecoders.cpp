#include "foundation/PictureDecoders.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/PathUtil.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace picturewire;

// A few decoders at once: faces come by the hundred from several threads,
// and a hostile picture holds up only its own decoder.
constexpr int kMostDecoders = 3;
constexpr PictureDecodeLimits kDefaultLimits{800, 6000, 256LL << 20};
const char* const kProgramName = "picture-decoder";

struct Decoder {
    pid_t pid = -1;
    int fd = -1;
    unsigned generation = 0;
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

class Decoders {
public:
    Decoders() : owner(getpid()), program(decoderProgram()), environment(decoderEnvironment()) {}

    enum class Taken { Yes, NoDecoder, TimedOut };

    Taken take(Decoder* decoder, Clock::time_point deadline, Request* request)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (!idle.empty()) {
                *decoder = idle.back();
                idle.pop_back();
                break;
            }
            if (running < kMostDecoders) {
                ++running;
                const unsigned startedFor = generation;
                const long long memory = limits.memoryBytes;
                lock.unlock();
                *decoder = start(memory);
                decoder->generation = startedFor;
                lock.lock();
                if (decoder->pid < 0) {
                    --running;
                    freed.notify_one();
                    return Taken::NoDecoder;
                }
                ++started;
                break;
            }
            if (freed.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline)
                return Taken::TimedOut;
        }
        request->cpuMillis = uint32_t(limits.cpuMillis);
        request->misbehave = misbehaviour;
        misbehaviour = Behaves;
        return Taken::Yes;
    }

    // The decoder back for the next picture, or ended: killed when it ran
    // past a limit or answered out of turn, let go when it retires.
    void give(const Decoder& decoder, bool reusable, bool overran)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (reusable && decoder.generation == generation) {
                idle.push_back(decoder);
                freed.notify_one();
                return;
            }
            if (overran)
                ++ended;
        }
        finish(decoder, overran);
        std::lock_guard<std::mutex> guard(mutex);
        --running;
        freed.notify_one();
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
        }
        for (const Decoder& decoder : old)
            give(decoder, false, false);
    }

    void misbehaveNext(Misbehaviour how)
    {
        std::lock_guard<std::mutex> guard(mutex);
        misbehaviour = how;
    }

    const pid_t owner;
    std::atomic<long long> lastPeak{0};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};

private:
    Decoder start(long long memory)
    {
        Decoder decoder;
        if (program.empty() || access(program.c_str(), X_OK) != 0)
            return decoder;
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return decoder;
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
            return decoder;
        }
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        decoder.pid = pid;
        decoder.fd = ends[0];
        return decoder;
    }

    void finish(const Decoder& decoder, bool kill)
    {
        lastPeak = peakOf(decoder.pid);
        if (kill)
            ::kill(decoder.pid, SIGKILL);
        // Its end of the socket closed, a decoder that is not killed ends.
        ::close(decoder.fd);
        int status = 0;
        while (waitpid(decoder.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    std::mutex mutex;
    std::condition_variable freed;
    std::vector<Decoder> idle;
    int running = 0;
    unsigned generation = 0;
    PictureDecodeLimits limits = kDefaultLimits;
    uint32_t misbehaviour = Behaves;
    const std::string program;
    std::vector<std::string> environment;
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

bool await(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd one{fd, events, 0};
        const int ready = ::poll(&one, 1, int(std::min<long long>(left, 1000 * 1000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, const void* from, size_t count, Clock::time_point deadline)
{
    const auto* at = static_cast<const char*>(from);
    while (count > 0) {
        const ssize_t put = ::send(fd, at, count, MSG_NOSIGNAL);
        if (put > 0) {
            at += put;
            count -= size_t(put);
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!await(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool receiveAll(int fd, void* to, size_t count, Clock::time_point deadline)
{
    auto* at = static_cast<char*>(to);
    while (count > 0) {
        const ssize_t got = ::recv(fd, at, count, 0);
        if (got > 0) {
            at += got;
            count -= size_t(got);
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!await(fd, POLLIN, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Whether the answer is one the order allows: a picture of one of the
// answer's formats, exactly the size wanted or no larger than announced,
// and exactly its pixels' bytes.
bool answerFits(const Answer& answer, const PictureDecodeOrder& order)
{
    if (answer.mark != kAnswerMark)
        return false;
    if (answer.status != Decoded)
        return answer.status == Unreadable || answer.status == LargerThanAnnounced || answer.status == BadRequest;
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

}  // namespace

DecoderResult decodeInDecoder(const PictureDecodeOrder& order, const char* bytes, size_t length)
{
    DecoderResult result;
    if (order.format >= FormatCount || !bytes || length > kMaxLength || order.announced.isEmpty())
        return result;
    Decoders& pool = decoders();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(pool.currentLimits().deadlineMillis);
    Request request;
    request.format = order.format;
    request.announcedWidth = order.announced.width();
    request.announcedHeight = order.announced.height();
    request.scaled = order.wanted.isValid() ? 1 : 0;
    request.width = order.wanted.isValid() ? order.wanted.width() : 0;
    request.height = order.wanted.isValid() ? order.wanted.height() : 0;
    request.scaleWhileDecoding = order.scaleWhileDecoding ? 1 : 0;
    request.length = length;
    Decoder decoder;
    switch (pool.take(&decoder, deadline, &request)) {
    case Decoders::Taken::Yes:
        break;
    case Decoders::Taken::NoDecoder:
        result.verdict = DecoderVerdict::NoDecoder;
        return result;
    case Decoders::Taken::TimedOut:
        result.verdict = DecoderVerdict::Overran;
        return result;
    }
    Answer answer;
    bool inTurn = sendAll(decoder.fd, &request, sizeof request, deadline) &&
                  sendAll(decoder.fd, bytes, length, deadline) &&
                  receiveAll(decoder.fd, &answer, sizeof answer, deadline) && answerFits(answer, order);
    if (inTurn && answer.status == Decoded) {
        QImage image(answer.width, answer.height, QImage::Format(answer.imageFormat));
        // A picture the client cannot hold: the decoder is in the middle of its rows.
        inTurn = !image.isNull();
        const size_t rowBytes = size_t(answer.length / uint64_t(answer.height));
        if (inTurn && size_t(image.bytesPerLine()) == rowBytes)
            inTurn = receiveAll(decoder.fd, image.bits(), size_t(answer.length), deadline);
        else
            for (int y = 0; inTurn && y < answer.height; ++y)
                inTurn = receiveAll(decoder.fd, image.scanLine(y), rowBytes, deadline);
        if (inTurn)
            result.image = image;
    }
    result.verdict = !inTurn ? DecoderVerdict::Overran
                             : (answer.status == Decoded ? DecoderVerdict::Decoded : DecoderVerdict::Refused);
    pool.give(decoder, inTurn && answer.retiring == 0, !inTurn);
    return result;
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

int decodersStarted()
{
    return decoders().started;
}

int decodersEnded()
{
    return decoders().ended;
}
