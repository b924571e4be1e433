#pragma once

#include <set>
#include <string>

#include "engine/AccountSession.h"
#include "engine/PictureDownloads.h"
#include "foundation/WorkerQueue.h"

// The icons of received cards, fetched and drawn small on threads of their
// own, so that no icon server (nor a picture slow to decode) ever holds the
// receive path: the card is stored and shown at once, and its small icon
// file is there once fetched. Only the deployment's file servers are asked,
// as for a message's picture on arrival: any other address is the sender's
// choice, and every recipient would request whatever host and port a card
// names. An address waiting or being fetched is not queued twice. A fetch
// belongs to the session it was asked in and ends with it; the threads start
// with the first fetch.
class CardIcons {
public:
    CardIcons(PictureDownloads& downloads, AccountSession& session);
    ~CardIcons();
    CardIcons(const CardIcons&) = delete;
    CardIcons& operator=(const CardIcons&) = delete;

    // Queues the fetch of the icon at `url` and its copy of at most 40 x 40
    // pixels at `small`, for the session under way; returns at once. Nothing
    // is queued when `small` is there already or the address is off the file
    // servers.
    void Fetch(const std::string& url, const std::string& small);
    // Ends the running fetches and the threads; nothing is fetched after.
    void Stop();
    // Icons waiting or being fetched.
    size_t Pending();

    // The most icons waiting at once: a flood of cards beyond it goes
    // without icons rather than without memory.
    static const size_t kMaxWaiting = 1000;

private:
    struct Job {
        std::string url;
        std::string small;
        AccountSession::Ticket session;
    };

    void RunJob(const Job& job);

    PictureDownloads& downloads;
    AccountSession& session;

    std::set<std::string> queued;  // the small paths waiting or being made, under the queue's lock
    // A few at once, so one stalled server does not hold the others.
    static const int kWorkers = 3;
    WorkerQueue<Job> queue{kWorkers,
                           {nullptr, [this](Job& job) { RunJob(job); }, [this](Job& job) { queued.erase(job.small); }}};
};
