#include "foundation/DecoderExchange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

namespace picturedecoders {

using namespace picturewire;

namespace {

constexpr size_t kFilePiece = 256 * 1024;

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

// Whether the answer is one the order allows: a picture of one of the
// answer's formats, exactly the size wanted or no larger than announced,
// and exactly its pixels' bytes.
bool answerFits(const Answer& answer, const PictureDecodeOrder& order)
{
    if (answer.mark != kAnswerMark)
        return false;
    if (answer.status != Decoded)
        return answer.status == Unreadable || answer.status == LargerThanAnnounced || answer.status == BadRequest ||
               answer.status == OverMemory || answer.status == OverCost;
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

size_t facesBytes(const std::vector<Item*>& batch)
{
    size_t bytes = 0;
    for (const Item* item : batch)
        if (item->order.wanted.isValid())
            bytes += FacePages::bytesOf(item->order.wanted);
    return bytes;
}

}  // namespace

Watch::Watch(pid_t pid, int stallMillis, int cpuAllowanceMillis) : pid(pid), stall(stallMillis)
{
    next(cpuAllowanceMillis);
}

void Watch::next(int cpuAllowanceMillis)
{
    startCpu = kUnread;
    ceiling = cpuAllowanceMillis + cpuAllowanceMillis / 4 + 2000;
    lastProgress = Clock::now();
}

bool Watch::await(int fd, short events, short* ready)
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
        if (count == 0 && looked)
            looked();
    }
}

Exchange::Exchange(Decoder& decoder, const std::vector<Item*>& batch, int stallMillis)
    : decoder(decoder),
      batch(batch),
      watch(decoder.pid, stallMillis, int(batch.front()->request.cpuMillis)),
      faces(facesBytes(batch))
{}

void Exchange::whileLong(std::function<void()> looked)
{
    watch.looked = std::move(looked);
}

void Exchange::tellSettled()
{
    if (!settled)
        return;
    const Clock::time_point now = Clock::now();
    if (answered > 1 && now - lastSettledTold < std::chrono::milliseconds(Watch::kLook))
        return;
    lastSettledTold = now;
    settled();
}

ExchangeEnd Exchange::run()
{
    for (Item* item : batch) {
        item->request.more = uint32_t(batch.size() - 1 - sent);
        if (!sendItem(*item))
            break;
        ++sent;
    }
    // However the sending ended, the answers to what went whole may be
    // there: a decoder retiring, or one waiting for a file that could not
    // be read, answered them first.
    while (answered < sent && ended == Outcome::Answered)
        if (!readAnswer())
            break;
    // Bytes read ahead beyond the last answer were said out of turn.
    if (answered == batch.size() && ended == Outcome::Answered && inboxAt != inboxEnd)
        ended = Outcome::OutOfTurn;
    if (answered == batch.size() || ended != Outcome::Answered)
        return {ended, answered, -1};
    if (unreadable && answered == sent)
        return {Outcome::Unsent, answered, -1};
    return lostOrOverran();
}

// A decoder that stopped answering: stalled or over its allowance as the
// watch saw it, else as it ended (it is killed first, so one still running
// counts as lost).
ExchangeEnd Exchange::lostOrOverran()
{
    if (watch.overran)
        return {Outcome::Overran, answered, -1};
    if (watch.stalled)
        return {Outcome::Lost, answered, -1};
    // One that ended by itself has no memory left to read: the most the watch saw.
    decoderPool().lastPeak = std::max(watch.peak, peakOf(decoder.pid));
    ::kill(decoder.pid, SIGKILL);
    int status = 0;
    while (waitpid(decoder.pid, &status, 0) < 0 && errno == EINTR) {
    }
    decoder.reaped = true;
    return {endedByItsLimits(status) ? Outcome::Overran : Outcome::Lost, answered, status};
}

bool Exchange::send(const void* from, size_t count)
{
    const auto* at = static_cast<const char*>(from);
    while (count > 0) {
        // Leaving, the decoder is ended: a picture after the one it is on is cut short.
        if (ended != Outcome::Answered || (leaving && sent > answered))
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
bool Exchange::sendItem(const Item& item)
{
    // Leaving, the pictures after the one the decoder is on belong to the
    // decoder they were handed to: their files are not read here again.
    if (leaving && sent > answered)
        return false;
    const Source& source = item.source;
    if (!source.file || source.length > kFilePiece)
        return send(&item.request, sizeof item.request) && sendSource(source);
    piece.resize(std::max(piece.size(), sizeof item.request + source.length));
    std::memcpy(piece.data(), &item.request, sizeof item.request);
    return rewind(source) && readPart(source, piece.data() + sizeof item.request, source.length) &&
           send(piece.data(), sizeof item.request + source.length);
}

bool Exchange::sendSource(const Source& source)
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

bool Exchange::rewind(const Source& source)
{
    unreadable = !source.file->seek(0);
    return !unreadable;
}

// The next `count` bytes of the file; false (and unreadable) when it ends before them.
bool Exchange::readPart(const Source& source, char* to, size_t count)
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
bool Exchange::receive(void* to, size_t count)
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

// A picture's pixels a piece at a time, each piece's pages made ready just
// before it comes: the decoder lets its copy go as it writes.
bool Exchange::receivePixels(uchar* to, size_t count)
{
    if (count <= kReadyPieceBytes)
        return receive(to, count);
    for (size_t at = 0; at < count;) {
        const size_t piece = std::min(kReadyPieceBytes, count - at);
        makeReady(to + at, piece);
        if (!receive(to + at, piece))
            return false;
        at += piece;
    }
    return true;
}

// The answer to batch[answered] and its pixels; false when it is not
// one (outcome says why) or the socket failed.
bool Exchange::readAnswer()
{
    Item& item = *batch[answered];
    Answer answer;
    if (!receive(&answer, sizeof answer))
        return false;
    if (!answerFits(answer, item.order)) {
        ended = Outcome::OutOfTurn;
        return false;
    }
    if (answer.status == OverMemory) {
        ended = Outcome::Overran;
        return false;
    }
    item.result = DecoderResult();
    item.result.cpuNanos = answer.cpuNanos;
    if (answer.status == Decoded) {
        QImage image = faces.take(answer.width, answer.height, QImage::Format(answer.imageFormat));
        if (image.isNull())
            image = pixelsFor(answer.width, answer.height, QImage::Format(answer.imageFormat));
        // A picture the client cannot hold now: the decoder is in the middle of its rows.
        if (image.isNull()) {
            ended = Outcome::Lost;
            return false;
        }
        const size_t rowBytes = size_t(answer.length / uint64_t(answer.height));
        bool whole = true;
        if (size_t(image.bytesPerLine()) == rowBytes)
            whole = receivePixels(image.bits(), size_t(answer.length));
        else
            for (int y = 0; whole && y < answer.height; ++y)
                whole = receive(image.scanLine(y), rowBytes);
        if (!whole)
            return false;
        item.result.image = image;
        item.result.verdict = DecoderVerdict::Decoded;
    } else if (answer.status == OverCost) {
        item.result.verdict = DecoderVerdict::Overran;
    } else {
        // Unreadable, larger than announced, or a request it does not take.
        item.result.verdict = DecoderVerdict::Refused;
    }
    ++answered;
    tellSettled();
    if (leaving) {
        ended = Outcome::Left;
        return false;
    }
    if (answer.retiring) {
        ended = Outcome::Retiring;
        return false;
    }
    if (answered < batch.size())
        watch.next(int(batch[answered]->request.cpuMillis));
    return true;
}

}  // namespace picturedecoders
