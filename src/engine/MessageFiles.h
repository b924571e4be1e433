#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "engine/AccountSession.h"
#include "engine/EngineStores.h"
#include "engine/EventBroadcaster.h"
#include "engine/PictureDownloads.h"
#include "foundation/WorkerQueue.h"
#include "records/MsgInfo.h"

// The files of received pictures and voice clips, fetched on threads of
// their own, so that no file server ever holds the receive path: the
// message is stored and shown at once with the path its file will have,
// and CMsgMsgFile tells the windows when the file is there, when it could
// not be had, or when it is over its cap. Only the deployment's file servers
// are asked, and each fetch is bounded in bytes and in time as a whole.
//
// A voice clip whose fetch failed is remembered for its session and asked
// for again when the chat connection is back (FetchMissedAgain) or when the
// user plays it (VoiceToPlay); a picture's is asked again when the user
// opens it (BigPictures). A message waiting or being fetched is not queued
// twice. A fetch belongs to the session it was asked in and ends with it.
class MessageFiles {
public:
    struct Item {
        int msgtype = -1;
        std::string msgid;
        std::string roomid;
        std::string url;
        std::string path;  // where the file goes
    };

    // AMR speech takes about 1.5 KB a second, so 32 MB is hours of it, far
    // more than any clip a client records, while a server can make us keep
    // no more than that in memory.
    static constexpr size_t kMaxVoiceBytes = 32u * 1024 * 1024;
    // The most files waiting at once: a flood beyond it goes without files
    // (a voice clip's is asked again later) rather than without memory.
    static const size_t kMaxWaiting = 1000;

    MessageFiles(PictureDownloads& downloads, EventBroadcaster& broadcaster, AccountSession& session,
                 const EngineStores& stores);
    ~MessageFiles();
    MessageFiles(const MessageFiles&) = delete;
    MessageFiles& operator=(const MessageFiles&) = delete;

    // Queues the fetch of a received message's file for the session under
    // way; returns at once. Nothing is queued for an address off the file
    // servers or a file that is there already.
    void Fetch(const Item& item);
    // The voice clips of this session whose fetch failed, asked for again.
    void FetchMissedAgain();
    // The stored voice message's file when it is there; else "" and its
    // fetch asked for again (CMsgMsgFile tells when it comes).
    std::string VoiceToPlay(const std::string& msgid);
    // Ends the running fetches and the threads; nothing is fetched after.
    void Stop();
    // Files waiting or being fetched.
    size_t Pending();

private:
    struct Job {
        Item item;
        AccountSession::Ticket session;
    };

    void Queue(const Job& job);
    void RunJob(const Job& job);

    PictureDownloads& downloads;
    EventBroadcaster& broadcaster;
    AccountSession& session;
    const EngineStores stores;

    // Under the queue's lock: the messages waiting or being fetched, and the
    // voice clips whose fetch failed, by message id.
    std::set<std::string> queued;
    std::map<std::string, Job> missed;
    // A few at once, so one stalled server does not hold the others.
    static const int kWorkers = 3;
    WorkerQueue<Job> queue{
        kWorkers, {nullptr, [this](Job& job) { RunJob(job); }, [this](Job& job) { queued.erase(job.item.msgid); }}};
};
