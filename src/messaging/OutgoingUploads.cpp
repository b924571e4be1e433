/*
 * Runs uploads side by side on a few threads, yet hands each conversation's jobs to the send queue
 * in the order they came. A part goes from Waiting to Uploading to Ready, and leaves its line only
 * from the front and only when Ready. One mutex guards the lines, the counters and the thread
 * list, and is released while an upload runs. The queue callback is called with that mutex held,
 * so it must not call back into this class.
 */
#include "messaging/OutgoingUploads.h"

#include <system_error>
#include <utility>

OutgoingUploads::OutgoingUploads(Queue queueFn) : queue(std::move(queueFn))
{}

OutgoingUploads::~OutgoingUploads()
{
    // The threads use this object's members, so they must be joined before those are destroyed.
    Stop();
}

void OutgoingUploads::QueueInTurn(const MsgInfo& job)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto line = lines.find(job.roomid);
    // A line can exist without parts: TakeHeld empties it while an upload is still running.
    // Nothing is then ahead of the job, so it goes straight on.
    if (line == lines.end() || line->second.parts.empty()) {
        queue(job);
        return;
    }
    line->second.parts.push_back(Part{job, State::Ready, nullptr, 0});
}

void OutgoingUploads::UploadThenQueue(const MsgInfo& job, Upload upload)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        Line& line = lines[job.roomid].parts;
        // The engine is ending: it goes as a part whose upload failed.
        if (stopped) {
            line.push_back(Part{job, State::Ready, nullptr, 0});
            QueueReady(job.roomid);
            return;
        }
        // The number finds this part again after its upload, when its position in the line may
        // have changed.
        line.push_back(Part{job, State::Waiting, std::move(upload), ++nextNumber});
        ++waiting;
        if (!EnsureThread()) {
            --waiting;
            // Not one thread could be had: it fails as an upload that could
            // not be made, and says so as a failed part, never as a bad picture.
            line.back().state = State::Ready;
            line.back().upload = nullptr;
            QueueReady(job.roomid);
            return;
        }
    }
    wake.notify_one();
}

bool OutgoingUploads::EnsureThread()
{
    // A notified thread counts as idle until it has the lock again, and its part counts as waiting
    // until taken, so the two are compared. With two parts waiting and one thread idle, another
    // thread is started if the limit allows.
    if (waiting <= idle || threads.size() >= kUploadThreads)
        return !threads.empty();
    try {
        threads.emplace_back(&OutgoingUploads::Work, this);
    } catch (const std::system_error&) {
        // The threads there take it in their turn.
    }
    return !threads.empty();
}

bool OutgoingUploads::TakeNext(std::string& conversation, std::uint64_t& number, MsgInfo& job, Upload& upload)
{
    if (lines.empty())
        return false;
    // In turn from the conversation after the one served last, so a burst in
    // one conversation never keeps another's upload waiting for a place.
    auto start = lines.upper_bound(lastServed);
    // Visits each conversation once, wrapping at the end: with a, b and c, and b served last, the
    // order is c, a, b.
    for (size_t seen = 0; seen < lines.size(); ++seen, ++start) {
        if (start == lines.end())
            start = lines.begin();
        Conversation& line = start->second;
        // A conversation at its share is passed over even if it has waiting parts; the thread that
        // ends one of its uploads looks again.
        if (line.uploading >= kConversationShare)
            continue;
        for (Part& part : line.parts) {
            if (part.state != State::Waiting)
                continue;
            part.state = State::Uploading;
            ++line.uploading;
            --waiting;
            conversation = start->first;
            number = part.number;
            // A copy, so the part in the line still holds its job if TakeHeld collects it during
            // the upload.
            job = part.job;
            upload = std::move(part.upload);
            part.upload = nullptr;
            lastServed = conversation;
            return true;
        }
    }
    return false;
}

void OutgoingUploads::Work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        std::string conversation;
        std::uint64_t number = 0;
        MsgInfo job;
        Upload upload;
        if (!TakeNext(conversation, number, job, upload)) {
            // Looked at only when there is nothing to take. Stop leaves no part Waiting, so each
            // thread ends after its current upload.
            if (stopped)
                return;
            ++idle;
            // Needs no predicate, since the loop tries TakeNext again after every wake-up, even a
            // spurious one.
            wake.wait(lock);
            --idle;
            continue;
        }
        lock.unlock();
        upload(job);
        // Frees whatever the callback captured before the lock is taken again.
        upload = nullptr;
        lock.lock();
        auto found = lines.find(conversation);
        if (found == lines.end())
            continue;
        // Lowered before QueueReady, which keeps the line as long as this count is above zero.
        --found->second.uploading;
        for (Part& part : found->second.parts) {
            // No part matches if TakeHeld took it meanwhile; the upload's result is then dropped.
            if (part.number == number && part.state == State::Uploading) {
                part.job = std::move(job);
                part.state = State::Ready;
                break;
            }
        }
        QueueReady(conversation);
        // Its place is free for another conversation's upload too.
        wake.notify_one();
    }
}

void OutgoingUploads::QueueReady(const std::string& conversation)
{
    auto found = lines.find(conversation);
    if (found == lines.end())
        return;
    Line& line = found->second.parts;
    // If the first part is Uploading and the second Ready, nothing leaves; once the first is
    // Ready, both go in one call.
    while (!line.empty() && line.front().state == State::Ready) {
        queue(line.front().job);
        line.pop_front();
    }
    if (line.empty() && found->second.uploading == 0)
        lines.erase(found);
}

// Takes every part, whatever its state, in line order within each conversation; the caller gets
// the jobs instead of the send queue.
std::vector<MsgInfo> OutgoingUploads::TakeHeld()
{
    std::vector<MsgInfo> held;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = lines.begin(); it != lines.end();) {
        for (Part& part : it->second.parts) {
            waiting -= part.state == State::Waiting ? 1 : 0;
            held.push_back(std::move(part.job));
        }
        it->second.parts.clear();
        // An upload under way keeps its conversation's place until it ends.
        if (it->second.uploading == 0)
            it = lines.erase(it);
        else
            ++it;
    }
    return held;
}

void OutgoingUploads::Stop()
{
    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        // Names are collected first because QueueReady may erase the line, which would break the
        // loop over the map.
        std::vector<std::string> conversations;
        for (auto& [conversation, line] : lines) {
            for (Part& part : line.parts) {
                if (part.state == State::Waiting) {
                    --waiting;
                    part.state = State::Ready;
                    part.upload = nullptr;
                }
            }
            conversations.push_back(conversation);
        }
        for (const std::string& conversation : conversations)
            QueueReady(conversation);
        // Swapped out so that joining happens without the lock, which the ending threads need. A
        // second call finds no threads to join.
        running.swap(threads);
    }
    wake.notify_all();
    // Each queues what it held before it ends; the list is only read here.
    for (std::thread& thread : running)
        thread.join();
}

size_t OutgoingUploads::UnderWay()
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = 0;
    // Counts running uploads by line, so one whose part TakeHeld removed is included; parts that
    // are Ready are not.
    for (const auto& [conversation, line] : lines)
        count += line.uploading;
    return count + waiting;
}

size_t OutgoingUploads::Threads()
{
    std::lock_guard<std::mutex> lock(mutex);
    return threads.size();
}
