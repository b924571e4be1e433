#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/AccountSession.h"
#include "engine/EngineStores.h"
#include "engine/EventBroadcaster.h"
#include "engine/FileTurns.h"
#include "engine/PictureDownloads.h"
#include "records/MsgInfo.h"
#include "store/MsgFileRow.h"

// The files of received pictures and voice clips, fetched on threads of
// their own, so that no file server ever holds the receive path: the
// message is stored and shown at once with the path its file will have,
// and CMsgMsgFile tells the windows when the file is there, when it could
// not be had, when it is over its cap, or when it waits for the user. Only
// the deployment's file servers are asked, and each fetch is bounded in
// bytes and in time as a whole; a voice clip's body must be an AMR clip and
// a picture's a picture our header reader takes whose bytes reach its end,
// or nothing is kept and the file is failed, asked again.
//
// One file an address: every message naming it shares its path, and a
// message naming a file that is waiting or being fetched joins that fetch.
// The state of each file (waiting, there, failed, too large, not fetched)
// is kept in the account's store by path, so every window, open now or
// later, says the same.
//
// In turn (engine/FileTurns): the people close to the user first (friends,
// the people of his open conversations), then colleagues, then strangers,
// each sender in his turn, and no sender, host or circle holding every
// place another's file needs. A sender whose files would take him past what
// he may make us write in a session (counted as each is queued, at what it
// announces, and asked again as a thread takes it), or with too many files
// waiting, has his next files marked not fetched instead: they are fetched
// when the user opens them, and at the next sign-in. A fetch that makes no
// progress for kStallMs while another's file waits for its place gives the
// place back and waits again, its partial body dropped.
//
// Asked again: a failed picture when its message is shown (ShownState), a
// voice clip when the user plays it (VoiceToPlay), a picture when the user
// opens it (Opened), and everything not there at each connection of the
// chat (FetchMissedAgain; the not fetched once a sign-in). A fetch belongs
// to the session it was asked in and ends with it; what it left waiting is
// asked again at the next sign-in.
class MessageFiles {
public:
    struct Item {
        int msgtype = -1;
        std::string msgid;
        std::string roomid;
        std::string url;
        std::string path;  // where the file goes
        std::string fromuid;
        // The length the message announces for the file; 0 when it names none.
        unsigned long long bytes = 0;
    };
    // How close the sender of a message in the conversation is to the
    // user, without asking anyone.
    using CircleOf = std::function<FileTurns::Circle(const std::string& uid, const std::string& roomid)>;

    // AMR speech takes about 1.5 KB a second, so 32 MB is hours of it, far
    // more than any clip a client records, while a server can make us keep
    // no more than that in memory.
    static constexpr size_t kMaxVoiceBytes = 32u * 1024 * 1024;
    // A fetch with no byte for this long, while another's file waits for its
    // place, gives the place back.
    static constexpr long kStallMs = 5000;
    // The messages told of one file's end; those past it read its state
    // when shown.
    static constexpr size_t kMaxToldPerFile = 10000;

    MessageFiles(PictureDownloads& downloads, EventBroadcaster& broadcaster, AccountSession& session,
                 const EngineStores& stores, CircleOf circleOf = {});
    ~MessageFiles();
    MessageFiles(const MessageFiles&) = delete;
    MessageFiles& operator=(const MessageFiles&) = delete;

    // Queues the fetch of a received message's file for the session under
    // way; returns at once. Nothing is queued for an address off the file
    // servers or a file that is there already.
    void Fetch(const Item& item);
    // Every file of the account's store not there, asked for again.
    void FetchMissedAgain();
    // The stored voice message's file when it is there; else "" and its
    // fetch asked for again (CMsgMsgFile tells when it comes).
    std::string VoiceToPlay(const std::string& msgid);
    // The state a window shows for a stored message's file (none when the
    // message has no file of ours); a file not asked for yet or left
    // waiting, or a failed picture, is asked for again.
    std::optional<MsgFileState> ShownState(const MsgInfo& msg);
    // The user opens the stored picture: its file asked for, whatever its
    // sender's bounds; `then` runs with its path ("" when it could not be
    // had) on a fetching thread, or at once when it is there.
    void Opened(const MsgInfo& msg, std::function<void(const std::string& path)> then);
    // Ends the running fetches and the threads; nothing is fetched after.
    void Stop();
    // Files waiting or being fetched.
    size_t Pending();
    // Another bound on what one sender's files may make us write in a session,
    // and on how long a fetch may stall before giving its place back (tests).
    void SetMaxSenderBytes(unsigned long long bytes);
    void SetStallMs(long ms);

private:
    struct Job {
        Item item;
        std::vector<Item> told;  // the other messages naming the file
        AccountSession::Ticket session;
        FileTurns::File file;  // its place in the turns
        bool running = false;
        std::vector<std::function<void(const std::string&)>> opened;
    };
    // Who asks: a message arriving, a window showing it, the connection
    // asking again for what is not there, the user opening or playing it.
    enum class Asked { kArrival, kShown, kAgain, kUser };

    static Item ItemOf(const MsgInfo& msg);
    // The file's state after asking: kWaiting when queued or joined,
    // kNotFetched past the bounds, kThere when the file is there.
    MsgFileState Queue(const Item& item, const AccountSession::Ticket& ticket, Asked asked,
                       std::function<void(const std::string&)> then = {});
    void Run();
    void RunJob(const FileTurns::Taken& taken);
    // Its row's state and every message naming it told; the job is over.
    void Finish(const std::string& path, const AccountSession::Ticket& ticket, const Item& item, MsgFileState state,
                bool store);
    void Tell(const AccountSession::Ticket& ticket, const Item& item, MsgFileState state);

    PictureDownloads& downloads;
    EventBroadcaster& broadcaster;
    AccountSession& session;
    const EngineStores stores;
    const CircleOf circleOf;

    std::mutex mutex;  // everything below
    std::condition_variable changed;
    std::vector<std::thread> threads;
    bool stopping = false;
    std::map<std::string, Job> jobs;  // by path: waiting or being fetched
    FileTurns turns;
    long stallMs = kStallMs;
    AccountSession::Ticket writtenSession;  // the session the turns count bytes for
    AccountSession::Ticket sweptSession;    // the session whose not fetched were asked again
};
