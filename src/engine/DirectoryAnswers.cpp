/*
 * Tells who a uid is from memory, or by running the caller's request once for the threads that
 * want the same uid. Answer marks the uid in inFlight under the mutex, asks with no lock held,
 * stores the result inside session.Run and ends through Finished, which wakes the waiters. The
 * other look-ups only read what Answer left. entries and oldestFirst hold the same uids and change
 * together, and both belong to the session in owner.
 */
#include "engine/DirectoryAnswers.h"

constexpr std::chrono::minutes DirectoryAnswers::kNamelessFor;

// A capacity of 0 becomes 1, because Answer takes the front of oldestFirst once the size reaches
// the capacity, and that list would still be empty.
DirectoryAnswers::DirectoryAnswers(AccountSession& sessionRef, std::size_t capacityValue,
                                   Clock::duration retryAfterValue)
    : session(sessionRef), capacity(capacityValue == 0 ? 1 : capacityValue), retryAfter(retryAfterValue)
{}

void DirectoryAnswers::DropIfStale(const AccountSession::Ticket& now)
{
    if (owner == now)
        return;
    // inFlight stays: a thread that is asking takes its own uid out through Finished.
    entries.clear();
    oldestFirst.clear();
    owner = now;
}

int DirectoryAnswers::RememberedLocked(unsigned uid, CmsMemberInfo& out, const AccountSession::Ticket& now)
{
    DropIfStale(now);
    const auto found = entries.find(uid);
    if (found == entries.end())
        return -1;
    const Entry& entry = found->second;
    const Clock::duration age = clock() - entry.askedAt;
    // A named answer does not age. With the default retryAfter a refusal still gives 0 at 29
    // seconds and -1 at 30; the aged entry stays, so Asked still counts it.
    if ((!entry.known && age >= retryAfter) || (entry.known && entry.member.name.empty() && age >= kNamelessFor))
        return -1;
    if (entry.known)
        out = entry.member;
    return entry.known ? 1 : 0;
}

int DirectoryAnswers::Remembered(unsigned uid, CmsMemberInfo& out)
{
    const AccountSession::Ticket ticket = session.Current();
    std::lock_guard<std::mutex> guard(mutex);
    return inFlight.count(uid) ? -1 : RememberedLocked(uid, out, ticket);
}

bool DirectoryAnswers::Asked(unsigned uid)
{
    const AccountSession::Ticket ticket = session.Current();
    std::lock_guard<std::mutex> guard(mutex);
    DropIfStale(ticket);
    return inFlight.count(uid) || entries.count(uid);
}

int DirectoryAnswers::AwaitRemembered(unsigned uid, CmsMemberInfo& out, Clock::time_point until)
{
    const AccountSession::Ticket ticket = session.Current();
    std::unique_lock<std::mutex> guard(mutex);
    int remembered = -1;
    asked.wait_until(guard, until, [&] {
        remembered = inFlight.count(uid) ? -1 : RememberedLocked(uid, out, ticket);
        return remembered >= 0;
    });
    return remembered;
}

bool DirectoryAnswers::Answer(unsigned uid, CmsMemberInfo& out, const Ask& ask)
{
    const AccountSession::Ticket ticket = session.Current();
    {
        std::unique_lock<std::mutex> guard(mutex);
        asked.wait(guard, [&] { return inFlight.count(uid) == 0; });
        const int remembered = RememberedLocked(uid, out, ticket);
        if (remembered >= 0)
            return remembered == 1;
        // Marked under the same lock as the check above, so one thread asks and the others wait;
        // after a throw one of them asks in its place.
        inFlight.insert(uid);
    }
    CmsMemberInfo member;
    member.uid = uid;
    bool known = false;
    // An answer tells what the directory knew when it was asked: one without
    // a name ages from then, not from when it came. One that could not tell
    // waits from its end, so a directory that fails slowly is not asked
    // again at once.
    const Clock::time_point sentAt = clock();
    try {
        known = ask(member);
    } catch (...) {
        Finished(uid);
        throw;
    }
    // A refusal that took 40 seconds would already be past a 30 second retryAfter if it counted
    // from sentAt.
    const Clock::time_point askedAt = known ? sentAt : clock();
    bool finished = false;
    session.Run(ticket, [&] {
        bool newName = false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            DropIfStale(ticket);
            auto found = entries.find(uid);
            if (found == entries.end()) {
                // Only a new uid pushes one out; a refreshed entry keeps its old place in
                // oldestFirst.
                if (entries.size() >= capacity) {
                    entries.erase(oldestFirst.front());
                    oldestFirst.pop_front();
                }
                found = entries.emplace(uid, Entry{}).first;
                oldestFirst.push_back(uid);
            }
            newName =
                known && !member.name.empty() && (!found->second.known || found->second.member.name != member.name);
            found->second.known = known;
            found->second.member = member;
            found->second.askedAt = askedAt;
        }
        // Whoever hears of the name finds it remembered.
        Finished(uid);
        finished = true;
        // The mutex must be free here: a callback that calls Remembered locks it again.
        if (newName && named)
            named(uid, member.name);
    });
    // Run did not call the function: nothing is kept, yet the waiters must be released.
    if (!finished)
        Finished(uid);
    if (known)
        out = member;
    return known;
}

void DirectoryAnswers::Finished(unsigned uid)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        inFlight.erase(uid);
    }
    // All are woken, since waiters for different uids share one condition variable.
    asked.notify_all();
}

void DirectoryAnswers::Forget()
{
    std::lock_guard<std::mutex> guard(mutex);
    entries.clear();
    oldestFirst.clear();
    owner = AccountSession::Ticket();
}

std::size_t DirectoryAnswers::Size()
{
    std::lock_guard<std::mutex> guard(mutex);
    return entries.size();
}
