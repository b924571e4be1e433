#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/MsgInfo.h"

// The uploads of own messages under way, and the order of each
// conversation's sends. A part that needs an upload (a picture) is uploaded
// by one of a few threads of this object's own, never on the SendMsg thread,
// so a slow file server holds no other conversation's messages. Within one
// conversation the user's order is kept: while an upload of it is waiting or
// under way, its later parts wait here behind it, and go to the send queue,
// in order, once the upload has ended, well or not (an upload is bounded,
// see CSHttpClient::UploadBoundMs). A conversation with no upload waiting or
// under way queues its parts at once.
//
// The uploads take a bounded share: at most kUploadThreads at once, each
// conversation at most kConversationShare of them, taken a conversation at a
// time in turn; the rest wait for a place. So neither threads nor the
// descriptors each upload holds follow the number of pictures sent, and a
// burst to a file server that never answers holds only its own
// conversation's places.
//
// Lock order: this object's lock, then the send queue's (the queue callback
// runs under it, so two ends of uploads cannot swap their parts).
class OutgoingUploads {
public:
    static constexpr size_t kUploadThreads = 6;
    static constexpr size_t kConversationShare = 2;

    // Onto the send queue.
    using Queue = std::function<void(const MsgInfo& job)>;
    // Beside the send queue: completes the job (its file's address) and
    // leaves the job without an address when the upload failed.
    using Upload = std::function<void(MsgInfo& job)>;

    explicit OutgoingUploads(Queue queue);
    ~OutgoingUploads();
    OutgoingUploads(const OutgoingUploads&) = delete;
    OutgoingUploads& operator=(const OutgoingUploads&) = delete;

    // Queued now, or behind its conversation's upload waiting or under way.
    void QueueInTurn(const MsgInfo& job);
    // Uploaded beside, once a place is free, then queued in its turn.
    void UploadThenQueue(const MsgInfo& job, Upload upload);

    // Every part held here, each conversation's in the user's order, taken
    // out and never queued: their session ends, and its owner settles them.
    // An upload under way goes on to its end, and its result is dropped.
    std::vector<MsgInfo> TakeHeld();

    // Uploads nothing more: the uploads waiting are queued at once without
    // an address, with the parts behind them; returns once the uploads under
    // way have ended, which is at once when the requests they make are
    // stopped (the engine stops them first), and queued what they held.
    // Later parts are queued at once, unuploaded.
    void Stop();
    // Uploads waiting or under way.
    size_t UnderWay();
    // Threads started so far (never more than kUploadThreads).
    size_t Threads();

private:
    enum class State { Ready, Waiting, Uploading };
    struct Part {
        MsgInfo job;
        State state = State::Ready;
        Upload upload;
        std::uint64_t number = 0;  // names an upload after its line may have gone
    };
    using Line = std::list<Part>;
    struct Conversation {
        Line parts;
        size_t uploading = 0;
    };

    void Work();
    // The next upload a place is free for, marked under way; false when none.
    // Under the lock.
    bool TakeNext(std::string& conversation, std::uint64_t& number, MsgInfo& job, Upload& upload);
    // Under the lock: a thread more when every thread is busy and one may
    // still start. False when none runs and none could start.
    bool EnsureThread();
    // The parts at the head of the conversation's line that are ready, onto
    // the queue; the line goes once empty and nothing of it is under way.
    // Under the lock.
    void QueueReady(const std::string& conversation);

    Queue queue;
    std::mutex mutex;
    std::condition_variable wake;  // an upload waits, or the object stops
    // Conversations with an upload waiting or under way, or whose uploads
    // under way were taken out (TakeHeld) and still count for its share.
    std::map<std::string, Conversation> lines;
    std::string lastServed;  // the conversation whose upload was taken last
    std::vector<std::thread> threads;
    size_t idle = 0;     // threads waiting for an upload
    size_t waiting = 0;  // uploads waiting for a place
    std::uint64_t nextNumber = 0;
    bool stopped = false;
};
