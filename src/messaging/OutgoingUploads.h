#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "records/MsgInfo.h"

// The uploads of own messages under way, and the order of each
// conversation's sends. A part that needs an upload (a picture) is uploaded
// on a thread of its own, never on the SendMsg thread, so a slow file server
// holds no other conversation's messages. Within one conversation the user's
// order is kept: while an upload of it is under way, its later parts wait
// here behind it, and go to the send queue, in order, once the upload has
// ended, well or not (an upload is bounded, see CSHttpClient::UploadBoundMs).
// A conversation with no upload under way queues its parts at once.
//
// Lock order: this object's lock, then the send queue's (the queue callback
// runs under it, so two ends of uploads cannot swap their parts).
class OutgoingUploads {
public:
    // Onto the send queue.
    using Queue = std::function<void(const MsgInfo& job)>;
    // Beside the send queue: completes the job (its file's address) and
    // leaves the job without an address when the upload failed.
    using Upload = std::function<void(MsgInfo& job)>;

    explicit OutgoingUploads(Queue queue);
    ~OutgoingUploads();
    OutgoingUploads(const OutgoingUploads&) = delete;
    OutgoingUploads& operator=(const OutgoingUploads&) = delete;

    // Queued now, or behind its conversation's upload under way.
    void QueueInTurn(const MsgInfo& job);
    // Uploaded beside, then queued in its turn.
    void UploadThenQueue(const MsgInfo& job, Upload upload);

    // Waits for the uploads under way, which end at once when the requests
    // they make are stopped (the engine stops them first); the parts they
    // held are queued. Later parts are queued at once, unuploaded.
    void Stop();
    // Uploads not yet ended.
    size_t UnderWay();

private:
    struct Part {
        MsgInfo job;
        bool ready = false;
    };
    using Line = std::list<Part>;
    struct Uploading {
        std::thread thread;
        bool ended = false;
    };

    void Run(std::string conversation, Line::iterator part, std::list<Uploading>::iterator self, Upload upload);
    // The parts at the head of the conversation's line that are ready, onto
    // the queue; the line goes once empty. Under the lock.
    void QueueReady(const std::string& conversation);
    // Joins the uploads that have ended. Under the lock.
    void JoinEnded();

    Queue queue;
    std::mutex mutex;
    std::map<std::string, Line> lines;  // conversations with an upload under way
    std::list<Uploading> uploads;
    bool stopped = false;
};
