#pragma once

#include <deque>
#include <mutex>
#include <utility>

// A guarded first-in-first-out queue of jobs for one engine thread: the
// producer pushes one job and posts one code, the thread pops one job per
// code it handles.
template <typename Job>
class JobQueue {
public:
    void Push(Job job)
    {
        std::lock_guard<std::mutex> guard(mutex);
        jobs.push_back(std::move(job));
    }

    // False, out unchanged, when the queue is empty.
    bool Pop(Job& out)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (jobs.empty())
            return false;
        out = std::move(jobs.front());
        jobs.pop_front();
        return true;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        jobs.clear();
    }

    size_t Size()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return jobs.size();
    }

private:
    std::mutex mutex;
    std::deque<Job> jobs;
};
