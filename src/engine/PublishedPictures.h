#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "engine/AccountFolders.h"
#include "engine/AccountSession.h"
#include "engine/PictureDownloads.h"
#include "foundation/WorkerQueue.h"

// Pictures that people publish, fetched on threads of their own so that no
// picture server ever holds the receive path. Per person only the newest
// address counts: a newer publication replaces one still waiting, or ends
// the fetch of an older one and goes first. A fetch belongs to the session it was asked in
// and ends with it, and its result is stored and told through that session.
//
// The addresses waiting or being fetched are remembered in the account's
// avatar folder until their fetch has run to an end, so a fetch cut by the
// end of the program is asked again at the next sign-in (Remembered). The
// list is written once a picture: a fetched picture's file says its fetch is
// over, so its line goes only at the list's next writing. The fetch threads
// start with the first fetch.
class PublishedPictures {
public:
    // Runs with the picture's local path once its file is there, inside the
    // session of the fetch (AccountSession::Run).
    using Done = std::function<void(const std::string& path)>;

    struct Item {
        std::string jid;
        std::string uid;
        std::string url;
    };

    PublishedPictures(PictureDownloads& downloads, AccountFolders& folders, AccountSession& session);
    ~PublishedPictures();
    PublishedPictures(const PublishedPictures&) = delete;
    PublishedPictures& operator=(const PublishedPictures&) = delete;

    // Queues the fetch of `item.url` for `session`; returns at once. An
    // address off the deployment's file servers is not fetched, nor one
    // whose picture is there already.
    void Fetch(const Item& item, Done done, const AccountSession::Ticket& session);
    // The remembered addresses of the signed-in account whose files are
    // missing; the caller asks for them again.
    std::list<Item> Remembered();
    // Ends the running fetch and the thread; nothing is fetched after.
    void Stop();
    // How often the remembered list has been written.
    int ListWrites() const { return listWrites; }

    // The name of the list of remembered addresses in the avatar folder.
    static const char kListName[];

private:
    struct Running {
        Item item;
        bool replaced = false;  // a newer address of the person came
    };

    struct Job {
        Item item;
        Done done;
        AccountSession::Ticket session;
        std::list<Running>::iterator running;  // once a worker took it
    };

    void RunJob(Job& job);
    enum Change {
        kPut,      // the item replaces whatever its person had
        kTakeOut,  // the item goes, unless a newer address of its person came
        kForget,   // whatever its person had goes
    };
    // The remembered list changed for the item's person; written aside and
    // renamed.
    void Remember(const Item& item, Change change);
    std::list<Item> ReadList(const std::string& path);
    // Whether the item's fetch has run to its end: its picture is there (or
    // it can have none).
    bool Fetched(const Item& item);

    PictureDownloads& downloads;
    AccountFolders& folders;
    AccountSession& session;

    // The remembered list's file, apart from the queue's lock that the
    // fetches' stop checks take many times a second.
    std::mutex listMutex;
    std::list<Running> running;  // under the queue's lock
    // A few fetches at once, so one stalled server does not hold the rest.
    static const int kWorkers = 3;
    WorkerQueue<Job> queue{kWorkers,
                           {[this](Job& job) {
                                job.running = running.insert(running.end(), Running{job.item, false});
                            },
                            [this](Job& job) { RunJob(job); }, [this](Job& job) { running.erase(job.running); }}};
    std::atomic<int> listWrites{0};
};
