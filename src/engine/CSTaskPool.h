#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CLMLogic;
class TaskBase;

// A fixed set of worker threads fed from one first-in-first-out queue of
// tasks. Workers take tasks in queue order (so with several workers they may
// finish out of order) and delete each task after running it. The queue
// counts every task pushed, so none is ever dropped.
class CSTaskPool {
public:
    CSTaskPool() = default;
    // Queues the stop tasks when not done yet and waits for the workers; the
    // engine never destroys its pool, so only tests get here.
    ~CSTaskPool();
    CSTaskPool(const CSTaskPool&) = delete;
    CSTaskPool& operator=(const CSTaskPool&) = delete;

    // False, and nothing stored, for a null owner.
    bool SetOwner(CLMLogic* owner);
    CLMLogic* GetOwner() const { return owner; }
    // Starts the workers once: fewer than 1 becomes 20, more than 50 becomes 50.
    bool Start(int n);
    // The pool owns the task from here on. False for a null task.
    bool Push(TaskBase* task);
    // Queues one stop task per worker, behind the tasks already queued.
    void Stop();

    // Waits for every worker to end (after Stop); the engine's tear-down
    // uses it so no task outlives the members it may touch.
    void Join();

    // Takes and runs the oldest task (waiting for one); returns its kind.
    int RunOne();

    int WorkerCount() const { return workerCount; }
    bool IsStarted() const { return started; }
    int QueuedCount();

private:
    void WorkerProc();

    std::vector<std::thread> workers;
    int workerCount = 0;
    CLMLogic* owner = nullptr;
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<TaskBase*> queue;
    bool started = false;
    bool stopping = false;
};
