#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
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

    // A sign-in: whatever session went before ends.
    Ticket Begin();
    // A sign-out: returns once no work of the session is inside Run; work
    // inside RunLast may go on. `then` runs once that is over too: at once on
    // the caller's thread when none is, else on the thread of the last one.
    void End(std::function<void()> then = {});
    // Runs `then` once no work of an ended session is inside RunLast, after
    // the ends' own; at once on the caller's thread when none is.
    void WhenFilesFree(std::function<void()> then);
    // The session under way, for work that starts within one; between a
    // sign-out and the next sign-in a ticket that never lasts.
    Ticket Current() const;
    // Runs `work` (a store or an event, never a request: an end waits for
    // it, so a long store goes in short steps, each its own Run) while the
    // ticket's session lasts; false, nothing run, once it has ended.
    bool Run(const Ticket& ticket, const std::function<void()>& work);
    // The same for a write to the account's own files that an end does not
    // wait for: the last step of one (the commit of its organisation tree),
    // or the whole of one whose steps go through Run, which an end stops at
    // its next step and leaves to give the files back (its rollback). The
    // next account never opens those files, and the end's `then` waits for it.
    bool RunLast(const Ticket& ticket, const std::function<void()>& work);

private:
    void LastStepDone();

    mutable std::shared_mutex mutex;
    // Both under the mutex.
    std::uint64_t generation = 0;
    bool open = true;
    // Under lastMutex: the RunLast work under way and what ends wait to run.
    std::mutex lastMutex;
    int lastSteps = 0;
    std::vector<std::function<void()>> afterLastSteps;
};
