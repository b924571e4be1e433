#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/AccountSession.h"
#include "records/CmsMemberInfo.h"

// The directory's profile answers for other people, remembered while the
// account stays signed in, so a burst of messages from one person asks the
// directory once rather than once a message. An answer is only kept under
// the session that asked for it: one that comes back after a sign-out is
// dropped, and the next account starts with none. A person the directory
// could not tell about is asked again after a short while, one it answered
// for without a name after kNamelessFor; the oldest person goes once the
// list is full. Threads asking about the same person
// at once share one request: the later ones wait for the first's answer.
class DirectoryAnswers {
public:
    using Clock = std::chrono::steady_clock;
    // `ask` is the request itself, run without any lock held.
    using Ask = std::function<bool(CmsMemberInfo&)>;
    // Told, on the asking thread, of each name an answer brings or changes,
    // once it is remembered, for the session that asked.
    using Named = std::function<void(unsigned uid, const std::string& name)>;
    // How long an answer without a name stands: a person registered during
    // the sign-in is named at a message or a look of his after it, while a
    // crowd of such people costs the directory one request each a while.
    static constexpr std::chrono::minutes kNamelessFor{5};

    explicit DirectoryAnswers(AccountSession& session, std::size_t capacity = 4096,
                              Clock::duration retryAfter = std::chrono::seconds(30));

    // The remembered answer for the uid, else the directory's (then
    // remembered); false when there is none, remembered or fresh.
    bool Answer(unsigned uid, CmsMemberInfo& out, const Ask& ask);
    // Without a request: 1, the answer in `out`, when the directory's answer
    // is remembered; 0 when it could not tell a little while ago; -1 when
    // nothing is remembered (or a request is under way).
    int Remembered(unsigned uid, CmsMemberInfo& out);
    // Whether the uid was asked about this session: answered, refused, or
    // being asked; however old the answer.
    bool Asked(unsigned uid);
    // Remembered, once the uid's answer is remembered or `until` has come,
    // whichever is first.
    int AwaitRemembered(unsigned uid, CmsMemberInfo& out, Clock::time_point until);
    // Set before any answer is asked for.
    void OnNamed(Named told) { named = std::move(told); }
    // The time the answers are kept by; steady_clock unless a test sets one
    // before any answer is asked for.
    void SetClock(std::function<Clock::time_point()> now) { clock = std::move(now); }
    // Sign-out: every answer goes.
    void Forget();
    std::size_t Size();

private:
    struct Entry {
        bool known = false;
        CmsMemberInfo member;
        Clock::time_point askedAt;  // an answer's asking; a failure's end
    };

    // Under mutex: entries of a session that has ended go at the first use.
    void DropIfStale(const AccountSession::Ticket& now);
    // Under mutex: as Remembered.
    int RememberedLocked(unsigned uid, CmsMemberInfo& out, const AccountSession::Ticket& now);
    // The request for the uid is over: those waiting for it look again.
    void Finished(unsigned uid);

    AccountSession& session;
    Named named;
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    const std::size_t capacity;
    const Clock::duration retryAfter;
    std::mutex mutex;
    std::condition_variable asked;
    std::unordered_set<unsigned> inFlight;
    AccountSession::Ticket owner;
    std::unordered_map<unsigned, Entry> entries;
    std::list<unsigned> oldestFirst;
};
