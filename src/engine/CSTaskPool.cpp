/*
 * Runs queued tasks on worker threads. Push adds a task and wakes one worker, which takes the
 * oldest through RunOne, runs it and deletes it. A task of kind 0 is not run; it ends the worker
 * that took it, which is how Stop works. Join must follow Stop, or it waits for workers that never
 * end.
 */
#include "engine/CSTaskPool.h"

#include <system_error>

#include "engine/TaskBase.h"
#include "engine/Tasks.h"

CSTaskPool::~CSTaskPool()
{
    if (!workers.empty())
        Stop();
    Join();
    // Tasks still queued once the workers have ended are freed without being run.
    for (TaskBase* task : queue)
        delete task;
}

void CSTaskPool::Join()
{
    for (std::thread& worker : workers) {
        if (worker.joinable())
            worker.join();
    }
}

bool CSTaskPool::SetOwner(CLMLogic* value)
{
    if (!value)
        return false;
    owner = value;
    return true;
}

bool CSTaskPool::Start(int n)
{
    if (started)
        return true;
    if (n < 1)
        n = 20;
    else if (n > 50)
        n = 50;
    workerCount = n;
    // Workers already started keep running when a later one cannot start.
    for (int i = 0; i < n; ++i) {
        try {
            workers.emplace_back(&CSTaskPool::WorkerProc, this);
        } catch (const std::system_error&) {
            return false;
        }
    }
    started = true;
    return true;
}

bool CSTaskPool::Push(TaskBase* task)
{
    if (!task)
        return false;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        queue.push_back(task);
    }
    queued.notify_one();
    return true;
}

void CSTaskPool::Stop()
{
    if (stopping)
        return;
    // Each worker leaves after one stop task, so 20 workers need 20 of them.
    for (int i = 0; i < workerCount; ++i) {
        TaskExit* task = new TaskExit;
        task->SetKind(TaskExit::kKind);
        Push(task);
    }
    stopping = true;
}

int CSTaskPool::RunOne()
{
    TaskBase* task = nullptr;
    {
        std::unique_lock<std::mutex> lock(queueLock);
        // The condition also covers spurious wake-ups and tasks pushed before the wait began.
        queued.wait(lock, [this] { return !queue.empty(); });
        task = queue.front();
        queue.pop_front();
    }
    // Run outside the lock so pushes never wait for a task.
    const int kind = task->GetKind();
    if (kind != 0)
        task->Run();
    delete task;
    // The kind was read before the delete, as the task no longer exists here.
    return kind;
}

int CSTaskPool::QueuedCount()
{
    std::lock_guard<std::mutex> lock(queueLock);
    return static_cast<int>(queue.size());
}

void CSTaskPool::WorkerProc()
{
    while (RunOne() != 0) {
    }
}
