/*
 * Serves a remembered answer at once and otherwise queues the uid for a worker, which fills the
 * shared DirectoryAnswers through RunJob. The caller may then wait there for the result, within a
 * budget kept in waited under the queue's lock.
 */
#include "engine/DirectoryLookUps.h"

#include <utility>

constexpr std::chrono::milliseconds DirectoryLookUps::kShortWait;

DirectoryLookUps::DirectoryLookUps(DirectoryAnswers& answersRef, AccountSession& sessionRef, Ask askValue)
    : answers(answersRef), session(sessionRef), ask(std::move(askValue))
{}

DirectoryLookUps::~DirectoryLookUps()
{
    Stop();
}

void DirectoryLookUps::Stop()
{
    queue.Stop();
}

std::size_t DirectoryLookUps::Pending()
{
    return queue.Locked([this](bool) { return lookUps; });
}

bool DirectoryLookUps::Answer(unsigned uid, CmsMemberInfo& out, bool mayWait)
{
    const int remembered = answers.Remembered(uid, out);
    if (remembered >= 0)
        return remembered == 1;
    using Clock = DirectoryAnswers::Clock;
    const Clock::time_point now = Clock::now();
    Clock::duration waitFor{};
    queue.Queue([&](std::list<Job>& jobs) {
        if (jobs.size() >= kMaxWaiting || waiting.count(uid))
            return false;
        if (now - waitsSince >= std::chrono::seconds(1)) {
            waitsSince = now;
            waited = Clock::duration::zero();
        }
        // With 120 ms of this second already spent, 180 of the 300 are left.
        if (lookUps == 0 && mayWait)
            waitFor = kShortWait - waited;
        waiting.insert(uid);
        ++lookUps;
        jobs.push_back(Job{uid, session.Current()});
        return true;
    });
    // Also zero when no job was queued, when other look-ups are pending or when mayWait is false.
    if (waitFor <= Clock::duration::zero())
        return false;
    const bool known = answers.AwaitRemembered(uid, out, now + waitFor) == 1;
    // The time really spent is charged, so a quick answer leaves budget for the next person.
    queue.Locked([&](bool) { waited += Clock::now() - now; });
    return known;
}

void DirectoryLookUps::RunJob(const Job& job)
{
    // Asked for an ended session, it would be remembered for the next.
    if (job.session.Live()) {
        CmsMemberInfo member;
        answers.Answer(job.uid, member, ask);
    }
}
