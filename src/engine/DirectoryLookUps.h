#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <unordered_set>

#include "engine/AccountSession.h"
#include "engine/DirectoryAnswers.h"
#include "foundation/WorkerQueue.h"
#include "records/CmsMemberInfo.h"

// The directory's answers for the receive path, which never waits for the
// directory: a person nobody has asked about yet is asked on a thread of
// its own, and his messages go on with what the caches know while the
// answer comes; it is remembered (DirectoryAnswers, one request a person)
// for his later messages. A look-up with none other waiting or under way is
// waited for a short while, so a directory that answers at once still names
// a new person on his first message; behind a slow directory or a crowd of
// strangers nothing waits. All such waits together take at most kShortWait
// of any second. A look-up belongs to the session it was asked in.
class DirectoryLookUps {
public:
    using Ask = std::function<bool(CmsMemberInfo&)>;
    // The most the receive path waits for the directory in one second.
    static constexpr std::chrono::milliseconds kShortWait{300};
    // The most people waiting to be asked: past it, a person is asked at a
    // later message of his.
    static const std::size_t kMaxWaiting = 10000;

    // `ask` is the request, as DirectoryAnswers::Answer takes it.
    DirectoryLookUps(DirectoryAnswers& answers, AccountSession& session, Ask ask);
    ~DirectoryLookUps();
    DirectoryLookUps(const DirectoryLookUps&) = delete;
    DirectoryLookUps& operator=(const DirectoryLookUps&) = delete;

    // The remembered answer for the uid, else its look-up queued (and maybe
    // waited for a short while, never without `mayWait`); true with the
    // answer in `out`.
    bool Answer(unsigned uid, CmsMemberInfo& out, bool mayWait = true);
    // Ends the threads once the request under way has; nothing is asked after.
    void Stop();
    // Look-ups waiting or under way.
    std::size_t Pending();

private:
    struct Job {
        unsigned uid = 0;
        AccountSession::Ticket session;
    };
    void RunJob(const Job& job);

    DirectoryAnswers& answers;
    AccountSession& session;
    const Ask ask;

    // Under the queue's lock:
    // People waiting to be asked, and those being asked. One asked for
    // again while his look-up is under way is queued anew: the answer under
    // way may be older than what asks now, and the directory is asked again
    // if it is by then. His look-up is taken once the one under way has
    // ended, so that it holds no worker waiting for that answer meanwhile.
    std::unordered_set<unsigned> waiting;
    std::unordered_set<unsigned> underWay;
    std::size_t lookUps = 0;  // waiting or under way
    // The second the waits are counted in, and how long they took of it.
    DirectoryAnswers::Clock::time_point waitsSince;
    DirectoryAnswers::Clock::duration waited{};
    // Two at once: a slow answer does not hold every other person's.
    static const int kWorkers = 2;
    WorkerQueue<Job> queue{kWorkers,
                           {[this](Job& job) {
                                waiting.erase(job.uid);
                                underWay.insert(job.uid);
                            },
                            [this](Job& job) { RunJob(job); },
                            [this](Job& job) {
                                underWay.erase(job.uid);
                                --lookUps;
                            },
                            [this](const Job& job) { return underWay.count(job.uid) == 0; }}};
};
