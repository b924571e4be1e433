#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Jobs worked beside the caller by a few threads of their own, which start
// with the first job, so that one slow job does not hold the others and a
// session that queues nothing starts no thread. The queue's lock also guards
// what its owner keeps beside the jobs (what is waiting or under way), so
// the owner changes both at once through Queue and Locked. Stop drops the
// jobs waiting and returns once the jobs under way have ended.
template <typename Job>
class WorkerQueue {
public:
    struct Steps {
        Steps(std::function<void(Job&)> takeStep, std::function<void(Job&)> workStep,
              std::function<void(Job&)> finishStep, std::function<bool(const Job&)> readyStep = nullptr)
            : take(std::move(takeStep)),
              work(std::move(workStep)),
              finish(std::move(finishStep)),
              ready(std::move(readyStep))
        {}

        std::function<void(Job&)> take;    // under the lock, as a worker takes the job
        std::function<void(Job&)> work;    // off the lock
        std::function<void(Job&)> finish;  // under the lock, once worked
        // Under the lock: whether a worker may take the job now. One that
        // may not stays queued, and those behind it are taken meanwhile.
        std::function<bool(const Job&)> ready;
    };

    WorkerQueue(int workers, Steps steps) : threads(static_cast<size_t>(workers)), steps(std::move(steps)) {}
    ~WorkerQueue() { Stop(); }
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // Runs `change(waiting)` under the lock unless the queue has stopped;
    // `change` returns whether it queued a job, and a worker is woken for
    // it. False once stopped, `change` not run.
    template <typename Change>
    bool Queue(Change&& change)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (stopping)
                return false;
            if (!change(waiting))
                return true;
            if (!started) {
                started = true;
                for (std::thread& worker : threads)
                    worker = std::thread([this] { Run(); });
            }
        }
        changed.notify_one();
        return true;
    }

    // `read(stopped)` under the lock, its result returned.
    template <typename Read>
    auto Locked(Read&& read)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return read(stopping);
    }

    bool Stopped()
    {
        return Locked([](bool stopped) { return stopped; });
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            stopping = true;
            waiting.clear();
        }
        changed.notify_all();
        for (std::thread& worker : threads) {
            if (worker.joinable())
                worker.join();
        }
    }

private:
    void Run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                auto next = waiting.end();
                changed.wait(lock, [&] {
                    next = std::find_if(waiting.begin(), waiting.end(),
                                        [this](const Job& one) { return !steps.ready || steps.ready(one); });
                    return stopping || next != waiting.end();
                });
                if (stopping)
                    return;
                job = std::move(*next);
                waiting.erase(next);
                if (steps.take)
                    steps.take(job);
            }
            steps.work(job);
            {
                std::lock_guard<std::mutex> guard(mutex);
                if (steps.finish)
                    steps.finish(job);
            }
            // A job that waited for this one may be taken now.
            if (steps.ready)
                changed.notify_all();
        }
    }

    std::vector<std::thread> threads;
    const Steps steps;
    std::mutex mutex;  // everything below, and what the owner keeps beside it
    std::condition_variable changed;
    std::list<Job> waiting;
    bool stopping = false;
    bool started = false;
};
