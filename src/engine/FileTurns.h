#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

// The turns in which received files are fetched, and every count their
// bounds read: the files waiting, by turn, and what runs, by sender, host and
// circle. Not locked: its owner (MessageFiles) holds one lock over it.
//
// Circles go in order: the people close to the user (friends, the people
// of his open conversations, and whatever he opens himself) first, then
// colleagues, then strangers; in a circle each sender takes his turn. One
// sender holds at most kMostPerSender threads, one host kMostPerHost, one
// circle on a host one fewer, and colleagues and strangers together one
// fewer of a host and of the threads: a stalled server never holds every
// place a closer person's file needs. Strangers together hold at most
// kMostForStrangers threads.
//
// The bounds of a sender (WithinBounds) are asked where a file is queued and
// again where a thread takes it. Queued: what he wrote this session and
// what his files waiting or running announce (their cap when they announce
// nothing) stay under kMaxSenderBytes, his waiting files under
// kMaxWaitingPerSender and strangers' under kMaxStrangersWaiting. Taken:
// what he wrote and what his running fetches may write (their cap: what a
// message announces is no promise) stay under kMaxSenderBytes. A file
// taken past them waits while its sender's fetches run (they may write less
// than their cap) and is refused once none does, so that his files write at
// most the bound and one file more, whatever the timing. What the user
// opens is past every bound.
class FileTurns {
public:
    enum class Circle { kClose, kColleague, kStranger };
    struct File {
        std::string path;
        std::string sender;  // uid
        std::string host;    // "host:port" of its address
        Circle circle = Circle::kStranger;
        bool opened = false;  // asked by the user, in the closest circle
        // What it counts for its sender while it waits, and the most its
        // fetch may write.
        unsigned long long announced = 0;
        unsigned long long most = 0;
        unsigned session = 0;  // the session its bytes count for
    };

    static constexpr size_t kMaxWaitingPerSender = 200;
    static constexpr size_t kMaxStrangersWaiting = 1000;
    // What one sender's files may make us write in a session before the
    // rest waits for the user.
    static constexpr unsigned long long kMaxSenderBytes = 256ull * 1024 * 1024;
    static constexpr int kWorkers = 4;
    static constexpr int kMostPerSender = 2;
    static constexpr int kMostForStrangers = kWorkers - 2;
    static constexpr int kMostPerHost = kWorkers - 1;

    // Another session: what senders wrote counts afresh; files of the
    // earlier one still count in the turns, no longer in bytes.
    void NewSession();
    unsigned Session() const { return session; }
    void SetMaxSenderBytes(unsigned long long bytes) { maxSenderBytes = bytes; }

    enum class Moment { kQueued, kTaken };
    // The one check of a sender's bounds, for a file not counted yet.
    bool WithinBounds(const File& file, Moment moment) const;
    // Counts the file as waiting when within its bounds (an opened one
    // always); false, nothing counted, when past them.
    bool Admit(const File& file);
    // Puts an admitted file in its turn: behind its sender's, or before
    // everybody's when opened.
    void Enqueue(const File& file);
    // The file asked for, waiting, now opened by the user: it goes before
    // everybody's waiting files, past his sender's bounds. False when it is
    // not waiting (running, or admitted and not queued yet).
    bool Open(File& file);

    // What a thread takes next.
    struct Taken {
        File file;
        bool withinBounds = true;  // false: past its sender's bounds now, not running
    };
    // The next file a thread may take within the shares; false when none.
    bool Take(Taken& taken);
    // The end of a taken file's fetch, and the bytes it wrote.
    void Done(const File& file, unsigned long long written);
    // A running fetch that makes no progress gives its place back: it waits
    // again, behind its sender's others.
    void GiveBack(const File& file);
    // Whether a file of another turn with nothing running, in a circle as
    // close as the running file's, waits for a place the running file holds.
    bool HeldBackBehind(const File& running) const;

    // Everything waiting dropped, and every count (at the end of the fetches).
    void Clear();

private:
    struct Sender {
        size_t waiting = 0;
        unsigned long long announced = 0;  // of his files waiting or running
        unsigned long long running = 0;    // the most his running fetches may write
        unsigned long long written = 0;
    };
    template <class T>
    struct ByCircle {
        T close{};
        T colleagues{};
        T strangers{};

        T& Of(Circle circle)
        {
            return circle == Circle::kClose ? close : circle == Circle::kColleague ? colleagues : strangers;
        }
        const T& Of(Circle circle) const
        {
            return circle == Circle::kClose ? close : circle == Circle::kColleague ? colleagues : strangers;
        }
    };
    // Fetches running, by circle.
    struct Running : ByCircle<int> {
        int All() const { return close + colleagues + strangers; }
        // Colleagues' and strangers' together.
        int Farther() const { return colleagues + strangers; }
    };
    // What the shares read for a file: everybody's fetches running, those
    // on its host, and those of its turn.
    struct Counts {
        Running all;
        Running onHost;
        int ofTurn = 0;

        // The counts as they would be once the running file ended, for a
        // file of another turn on `host`.
        Counts Without(const File& running, const std::string& host) const;
    };
    // A turn's files waiting, first its next one.
    struct Turn {
        std::deque<File> files;
        long long place = 0;  // in its circle's order: the smaller takes first
    };
    // A circle's turns with files waiting, by the host of each one's next
    // file, each host's in the order they take them. Only a host with fetches
    // running can be full, so a take asks a few hosts' first turns, however
    // many wait.
    using Line = std::map<long long, std::string>;
    using Order = std::map<std::string, Line>;

    static std::string TurnOf(const File& file);
    // Whether the shares let a thread take a file of the circle with these
    // counts.
    static bool Fits(Circle circle, const Counts& counts);
    // A turn's counts for a file on the host ("": a turn with nothing running).
    Counts CountsOn(const std::string& host, const std::string& turn) const;
    int RunningIn(const std::string& turn) const;
    // Puts the turn in its circle's order at its place, under its next file's
    // host; Unplace takes it out (before its next file changes).
    void Place(const std::string& name, const Turn& turn);
    void Unplace(const Turn& turn);
    // Whether a turn's next file may be taken: not while it is past its
    // sender's bounds and his fetches run (they may write less than their
    // cap).
    bool Ready(const File& next);
    // Whether a fetch of the sender's counts in this session's bytes.
    bool RunsFor(const std::string& uid) const;
    // Counts a fetch of the file starting (step 1) or ending (-1).
    void Run(const File& file, int step);
    void Wait(const File& file);
    void Unwait(const File& file);

    std::unordered_map<std::string, Turn> waiting;  // by turn
    ByCircle<Order> order;
    // The places given so far: an opened turn goes before the first, any
    // other after the last.
    long long firstPlace = 0;
    long long lastPlace = 0;
    size_t strangersWaiting = 0;
    std::unordered_map<std::string, Sender> senders;
    std::map<std::string, int> runningByTurn;
    std::map<std::string, Running> hosts;
    Running running;
    unsigned long long maxSenderBytes = kMaxSenderBytes;
    unsigned session = 0;
};
