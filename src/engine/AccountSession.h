#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The span of one account's session, from its sign-in to its sign-out. Work
// that runs on its own for a session (the sign-in task, the organisation
// synchronisation) takes a ticket when it starts and goes through the
// session before each request, store and event, so nothing of an ended
// session reaches the directory, the windows, or the stores and caches that
// the next account has by then.
//
// Each sign-in and each sign-out starts a new generation; a ticket lasts
// while its generation does. Before the first sign-in the engine counts as
// in a session of its own (tests of a single topic); between a sign-out
// and the next sign-in it is in none.
class AccountSession {
public:
    class Ticket {
    public:
        Ticket() = default;  // of no session: never lasts
        // Whether its session goes on; it may end right after the answer.
        bool Live() const;
        friend bool operator==(const Ticket& a, const Ticket& b)
        {
            return a.session == b.session && a.generation == b.generation;
        }
        friend bool operator!=(const Ticket& a, const Ticket& b) { return !(a == b); }

    private:
        friend class AccountSession;
        Ticket(const AccountSession* owner, std::uint64_t number) : session(owner), generation(number) {}
        const AccountSession* session = nullptr;
        std::uint64_t generation = 0;
    };

    AccountSession() = default;
    // Runs the ends' `then` still waiting first.
    ~AccountSession();
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    // A sign-in: whatever session went before ends.
    Ticket Begin();
    // A sign-out: returns once no work of the session is inside Run; work
    // inside RunLast may go on. No Run or RunLast of the session starts once
    // it is called, so it waits for the step under way only, however often
    // the session's work asks for the next. `then` (the sign-out's own
    // writes to the account's files) runs once that is over too, never on
    // the caller's thread: on the thread of the last RunLast, else on the
    // session's own thread, as a write synced to disk may take a tenth of a
    // second on a busy machine. It counts as work inside RunLast until it
    // returns, and so does every end's `then` queued meanwhile.
    void End(std::function<void()> then = {});
    // Runs `then` once no work of an ended session is inside RunLast and
    // every end's `then` has returned; at once on the caller's thread when
    // that is so already.
    void WhenFilesFree(std::function<void()> then);
    // Returns once WhenFilesFree would run at once: before the stores are
    // bound to another account, and at the program's end. Never from inside
    // an end's `then` or RunLast work.
    void AwaitFilesFree();
    // The session under way, for work that starts within one; between a
    // sign-out and the next sign-in a ticket that never lasts.
    Ticket Current() const;
    // Runs `work` (a store or an event, never a request: an end waits for
    // it, so it must be short) while the ticket's session lasts; false,
    // nothing run, once it has ended.
    bool Run(const Ticket& ticket, const std::function<void()>& work);
    // The same for a write to the account's own files alone (no cache, no
    // event) that an end does not wait for: each step of a long one (the
    // organisation tree's, its commit included), and the whole of it, which
    // an end stops at its next step and leaves to give the files back (its
    // rollback). The next account never opens those files, and the end's
    // `then` waits for it.
    bool RunLast(const Ticket& ticket, const std::function<void()>& work);

private:
    // Leaves a step of RunLast; the last one runs the ends' writes that wait
    // (still counted as a step), then lets the files go and runs the waits.
    void LastStepDone();
    // The session's own thread, started by the first end that needs it.
    void Post(std::function<void()> job);
    void WorkLoop();

    // Not a reader-writer lock: with readers preferred, as glibc's are, a
    // session that runs its steps back to back can keep an end waiting for
    // many of them.
    mutable std::mutex mutex;
    std::condition_variable stepsOver;
    // All under the mutex. `running`: the Run work under way.
    std::uint64_t generation = 0;
    bool open = true;
    int running = 0;
    // Under lastMutex: the RunLast work under way, the ends' writes that
    // wait for it and the waits for the files after them.
    std::mutex lastMutex;
    int lastSteps = 0;
    std::vector<std::function<void()>> endWrites;
    std::vector<std::function<void()>> afterLastSteps;
    // Under workMutex: the ends' writes waiting for the session's thread.
    std::mutex workMutex;
    std::condition_variable workWake;
    std::deque<std::function<void()>> work;
    bool stopping = false;
    std::thread worker;
};
