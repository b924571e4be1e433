#include "messaging/OutgoingUploads.h"

#include <iterator>
#include <system_error>
#include <utility>

OutgoingUploads::OutgoingUploads(Queue queueFn) : queue(std::move(queueFn))
{}

OutgoingUploads::~OutgoingUploads()
{
    Stop();
}

void OutgoingUploads::QueueInTurn(const MsgInfo& job)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto line = lines.find(job.roomid);
    if (line == lines.end()) {
        queue(job);
        return;
    }
    line->second.push_back(Part{job, true});
}

void OutgoingUploads::UploadThenQueue(const MsgInfo& job, Upload upload)
{
    std::lock_guard<std::mutex> lock(mutex);
    JoinEnded();
    Line& line = lines[job.roomid];
    line.push_back(Part{job, false});
    if (!stopped) {
        auto self = uploads.emplace(uploads.end());
        try {
            self->thread =
                std::thread(&OutgoingUploads::Run, this, job.roomid, std::prev(line.end()), self, std::move(upload));
            return;
        } catch (const std::system_error&) {
            uploads.erase(self);
        }
    }
    // The engine is ending, or no thread could be had: it goes as a part
    // whose upload failed.
    line.back().ready = true;
    QueueReady(job.roomid);
}

void OutgoingUploads::Run(std::string conversation, Line::iterator part, std::list<Uploading>::iterator self,
                          Upload upload)
{
    // The part's place in its line holds still until it is ready: only the
    // ready parts at the head of a line leave it.
    MsgInfo job;
    {
        std::lock_guard<std::mutex> lock(mutex);
        job = part->job;
    }
    upload(job);
    std::lock_guard<std::mutex> lock(mutex);
    part->job = std::move(job);
    part->ready = true;
    QueueReady(conversation);
    self->ended = true;
}

void OutgoingUploads::QueueReady(const std::string& conversation)
{
    auto found = lines.find(conversation);
    if (found == lines.end())
        return;
    Line& line = found->second;
    while (!line.empty() && line.front().ready) {
        queue(line.front().job);
        line.pop_front();
    }
    if (line.empty())
        lines.erase(found);
}

void OutgoingUploads::JoinEnded()
{
    for (auto it = uploads.begin(); it != uploads.end();) {
        if (!it->ended) {
            ++it;
            continue;
        }
        // It has set its mark and only leaves its function now.
        it->thread.join();
        it = uploads.erase(it);
    }
}

void OutgoingUploads::Stop()
{
    std::list<Uploading> running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        running.splice(running.end(), uploads);
    }
    // Each queues what it held before it ends; the list is only read here.
    for (Uploading& upload : running)
        upload.thread.join();
}

size_t OutgoingUploads::UnderWay()
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = 0;
    for (const Uploading& upload : uploads)
        count += upload.ended ? 0 : 1;
    return count;
}
