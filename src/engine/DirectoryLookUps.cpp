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
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        waiting.clear();
    }
    changed.notify_all();
    for (std::thread& worker : workers) {
        if (worker.joinable())
            worker.join();
    }
}

std::size_t DirectoryLookUps::Pending()
{
    std::lock_guard<std::mutex> guard(mutex);
    return pending.size();
}

bool DirectoryLookUps::Answer(unsigned uid, CmsMemberInfo& out, bool mayWait)
{
    const int remembered = answers.Remembered(uid, out);
    if (remembered >= 0)
        return remembered == 1;
    using Clock = DirectoryAnswers::Clock;
    const Clock::time_point now = Clock::now();
    Clock::duration waitFor{};
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (stopping || waiting.size() >= kMaxWaiting || pending.count(uid))
            return false;
        if (now - waitsSince >= std::chrono::seconds(1)) {
            waitsSince = now;
            waited = Clock::duration::zero();
        }
        if (pending.empty() && mayWait)
            waitFor = kShortWait - waited;
        pending.insert(uid);
        waiting.push_back(Job{uid, session.Current()});
        if (!workersStarted) {
            workersStarted = true;
            for (std::thread& worker : workers)
                worker = std::thread([this] { Run(); });
        }
    }
    changed.notify_one();
    if (waitFor <= Clock::duration::zero())
        return false;
    const bool known = answers.AwaitRemembered(uid, out, now + waitFor) == 1;
    std::lock_guard<std::mutex> guard(mutex);
    waited += Clock::now() - now;
    return known;
}

void DirectoryLookUps::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                return;
            job = std::move(waiting.front());
            waiting.pop_front();
        }
        // Asked for an ended session, it would be remembered for the next.
        if (job.session.Live()) {
            CmsMemberInfo member;
            answers.Answer(job.uid, member, ask);
        }
        std::lock_guard<std::mutex> guard(mutex);
        pending.erase(job.uid);
    }
}
