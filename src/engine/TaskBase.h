#pragma once

class CLMLogic;

// One unit of work for the task pool: a value carrier that calls one engine
// operation from Run. Kind 0 tells the worker that takes it to end; any other
// kind only names the task's class. The worker that runs a task deletes it.
class TaskBase {
public:
    TaskBase() = default;
    virtual ~TaskBase() = default;
    TaskBase(const TaskBase&) = default;
    TaskBase& operator=(const TaskBase&) = default;

    virtual bool Run() = 0;

    void SetKind(int value) { kind = value; }
    int GetKind() const { return kind; }
    // False, and nothing stored, for a null target.
    bool SetTarget(CLMLogic* value);
    CLMLogic* GetTarget() const { return target; }

protected:
    int kind = -1;
    CLMLogic* target = nullptr;
};
