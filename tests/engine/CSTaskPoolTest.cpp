/*
 * Exercises the task pool together with the tasks that run on it. Tests push heap-allocated tasks;
 * the pool's workers run and then destroy them, and a recording logic object set as their target
 * turns each call into a line of text for comparison. Two counters shared by the tests tell how
 * many tasks have run and how many are gone, and they start again at zero for each test. Workers
 * act on their own threads, so a test waits for a condition instead of checking right after a
 * push. Where the order of work matters, the tasks are pushed before Start and a single worker
 * takes them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/CLMLogic.h"
#include "engine/CSTaskPool.h"
#include "engine/Tasks.h"
#include "EngineTestSupport.h"

namespace {

using namespace std::chrono_literals;
using enginetest::waitFor;

// The pool's owner: records each operation the tasks call.
class RecordingLogic : public CLMLogic {
public:
    void CheckMobile(std::string mobile, int purpose) override
    {
        record("CheckMobile(" + mobile + "," + std::to_string(purpose) + ")");
    }
    void ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country, std::string type) override
    {
        record("ApplyDynamicAccess(" + deviceId + "," + mobile + "," + country + "," + type + ")");
    }
    void Signup(CmsLoginParams params) override { record("Signup(" + params.mobile + ")"); }
    void Login(CmsCodeLoginParams params) override { record("Login(" + params.mobile + ")"); }
    void LoginPswd(CmsPswdLoginParams params) override { record("LoginPswd(" + params.mobile + ")"); }
    void LoginDynamic(CmsCodeLoginParams params) override { record("LoginDynamic(" + params.mobile + ")"); }
    void ResetPswd(CmsPassport passport, std::string cms, std::string user) override
    {
        record("ResetPswd(" + passport.token + "," + cms + "," + user + ")");
    }
    void GetStructGroupsBat(CmsPassport, CmsGroupVersions versions) override
    {
        record("GetStructGroupsBat(" + std::to_string(versions.versions.size()) + ")");
    }
    void GetRosterAppear(RosterInfo) override { record("GetRosterAppear"); }
    void GetSelfAppear(UserInfo, AccountSession::Ticket) override { record("GetSelfAppear"); }
    void GetCmsUserInfo(CmsPassport, int uid, std::string key, AccountSession::Ticket) override
    {
        record("GetCmsUserInfo(" + std::to_string(uid) + "," + key + ")");
    }
    void GetOguInfo(CmsPassport, int orgid, int grpid, int uid, std::string key, AccountSession::Ticket) override
    {
        record("GetOguInfo(" + std::to_string(orgid) + "," + std::to_string(grpid) + "," + std::to_string(uid) + "," +
               key + ")");
    }
    void UpdateUserInfo(CmsPassport, UserInfoMask, UserInfo, AccountSession::Ticket) override
    {
        record("UpdateUserInfo");
    }

    // Hands out a copy made under the lock, so a test can poll and compare it while a worker is
    // still recording.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Guards calls, which a worker appends to through record while the test thread reads it
    // through Calls.
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Atomic because several workers raise the counters at once while the test thread polls them
// without a lock.
std::atomic<int> ran{0};
std::atomic<int> destroyed{0};

// Counts its runs and its destruction; optionally records its name.
class CountingTask : public TaskBase {
public:
    // A task given an order list needs a lock as well, since Run dereferences the lock whenever
    // order is set. Both are borrowed and must outlive the task. Without arguments the task only
    // counts.
    explicit CountingTask(std::vector<std::string>* order = nullptr, std::string name = "", std::mutex* lock = nullptr)
        : order(order), name(std::move(name)), lock(lock)
    {
        SetKind(99);
    }
    // Runs after Run has returned, so a test that has seen destroyed reach its number knows those
    // tasks have finished their work too.
    ~CountingTask() override { ++destroyed; }
    bool Run() override
    {
        if (order) {
            std::lock_guard<std::mutex> guard(*lock);
            order->push_back(name);
        }
        ++ran;
        return true;
    }

private:
    std::vector<std::string>* order;
    std::string name;
    std::mutex* lock;
};

class TaskPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ran = 0;
        destroyed = 0;
    }
};

}  // namespace

TEST_F(TaskPool, WorkerCountIsClamped)
{
    // Zero and negative requests fall back to 20 workers, a request above 50 is cut to 50, and 1,
    // 5 and 50 are taken as asked.
    const struct {
        int asked;
        int started;
    } cases[] = {{0, 20}, {-3, 20}, {51, 50}, {50, 50}, {5, 5}, {1, 1}};
    for (const auto& c : cases) {
        // Each row needs a pool of its own, because a pool that has started ignores the number in
        // a later Start.
        CSTaskPool pool;
        ASSERT_TRUE(pool.Start(c.asked));
        EXPECT_EQ(pool.WorkerCount(), c.started) << c.asked;
        EXPECT_TRUE(pool.Start(7));
        EXPECT_EQ(pool.WorkerCount(), c.started) << "a second start starts nothing";
    }
}

TEST_F(TaskPool, OwnerAndPushRefuseNull)
{
    CSTaskPool pool;
    // The refusal must also leave no trace: the owner stays null, and the refused push below adds
    // nothing to the queue.
    EXPECT_FALSE(pool.SetOwner(nullptr));
    EXPECT_EQ(pool.GetOwner(), nullptr);
    EXPECT_FALSE(pool.Push(nullptr));
    EXPECT_EQ(pool.QueuedCount(), 0);
}

TEST_F(TaskPool, OneWorkerRunsTasksInPushOrder)
{
    // The list and its lock are declared before the pool, so they are destroyed after it; the
    // tasks hold pointers to both.
    std::vector<std::string> order;
    std::mutex lock;
    CSTaskPool pool;
    // All four tasks are queued before a worker exists, and one worker cannot overlap tasks, so
    // the names come out in the order the queue gave them.
    for (const char* name : {"A", "B", "C", "D"})
        pool.Push(new CountingTask(&order, name, &lock));
    ASSERT_TRUE(pool.Start(1));
    // Waits for destruction rather than for the runs: by then the last name has been appended, and
    // order can be read without taking the lock.
    ASSERT_TRUE(waitFor([] { return destroyed == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(TaskPool, StopQueuesOneExitPerWorkerOnce)
{
    CSTaskPool pool;
    ASSERT_TRUE(pool.Start(3));
    // Goes in ahead of the exits that Stop queues, so a worker takes it before any exit is taken.
    pool.Push(new CountingTask);
    pool.Stop();
    pool.Stop();
    // Three workers take three exits; a doubled stop would leave three queued.
    EXPECT_TRUE(waitFor([&] { return pool.QueuedCount() == 0; }));
    EXPECT_EQ(ran, 1) << "tasks queued before the stop still run";
    // Every worker has ended: a later task stays queued.
    pool.Push(new CountingTask);
    // Nothing should happen here, so there is no condition to wait for; the pause gives a worker
    // that was still alive time to take the task.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pool.QueuedCount(), 1);
    EXPECT_EQ(ran, 1);
}

TEST_F(TaskPool, LosesNoneOfManyTasksPushedFromSeveralThreads)
{
    // Four producers with 25000 tasks each make 100000 tasks for five workers.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25000;
    {
        CSTaskPool pool;
        ASSERT_TRUE(pool.Start(5));
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t) {
            producers.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i)
                    ASSERT_TRUE(pool.Push(new CountingTask));
            });
        }
        // The producers use the pool by reference, so they have to end before the block does;
        // after the join the full number has been pushed.
        for (auto& producer : producers)
            producer.join();
        // The wait is inside the block because the pool has to be alive to drain its queue. The
        // exact counts are checked after the pool is gone, which also shows that its end ran or
        // destroyed nothing twice.
        EXPECT_TRUE(waitFor([] { return destroyed == kThreads * kPerThread; }));
    }
    EXPECT_EQ(ran, kThreads * kPerThread);
    EXPECT_EQ(destroyed, kThreads * kPerThread);
}

TEST_F(TaskPool, TasksCallTheirOperationWithTheirFields)
{
    RecordingLogic logic;
    CSTaskPool pool;
    ASSERT_TRUE(pool.SetOwner(&logic));

    auto* check = new TaskCheckMobile;
    check->SetTarget(&logic);
    check->SetKind(TaskCheckMobile::kKind);
    check->SetMobile("13800000000");
    check->SetType(1);
    pool.Push(check);

    auto* empty = new TaskCheckMobile;  // empty mobile: taken, nothing called
    empty->SetTarget(&logic);
    empty->SetKind(TaskCheckMobile::kKind);
    EXPECT_FALSE(empty->SetMobile(""));
    pool.Push(empty);

    auto* access = new TaskApplyDynamicAccess;
    access->SetTarget(&logic);
    access->SetKind(TaskApplyDynamicAccess::kKind);
    // The fields are set in another order than the operation takes them (device, mobile, country,
    // type), so the expected text would reveal two swapped arguments.
    access->SetMobile("138");
    access->SetDeviceId("PC|dev");
    access->SetType("1");
    access->SetCountry("86");
    pool.Push(access);

    auto* reset = new TaskResetPswd;
    reset->SetTarget(&logic);
    reset->SetKind(TaskResetPswd::kKind);
    CmsPassport passport;
    passport.token = "tok";
    reset->SetPassport(passport);
    reset->SetCmsPassword("c");
    reset->SetUserPassword("u");
    pool.Push(reset);

    auto* ogu = new TaskGetOguInfo;
    ogu->SetTarget(&logic);
    ogu->SetKind(TaskGetOguInfo::kKind);
    ogu->SetOrgId(1);
    ogu->SetGrpId(2);
    ogu->SetUid(3);
    ogu->SetKey("k");
    pool.Push(ogu);

    auto* roster = new TaskGetRosterAppear;  // calls nothing
    // The target is set, so the missing call comes from the task itself and not from a missing
    // target.
    roster->SetTarget(&logic);
    roster->SetKind(TaskGetRosterAppear::kKind);
    pool.Push(roster);

    ASSERT_TRUE(pool.Start(1));
    // Six tasks give four calls, as the empty mobile and the roster task add none. An empty queue
    // alone is not enough, because the last task may have been taken but not finished.
    ASSERT_TRUE(waitFor([&] { return pool.QueuedCount() == 0 && logic.Calls().size() == 4; }));
    // Leaves time for a fifth, unwanted call from the roster task, which is the last in the queue.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(logic.Calls(),
              (std::vector<std::string>{"CheckMobile(13800000000,1)", "ApplyDynamicAccess(PC|dev,138,86,1)",
                                        "ResetPswd(tok,c,u)", "GetOguInfo(1,2,3,k)"}));
}

TEST_F(TaskPool, SettersRefuseIncompleteRecords)
{
    // A refused record must not be kept even in part: after the refusal the task's mobile is still
    // empty, and only the completed record is stored.
    CmsLoginParams signup;
    signup.mobile = "138";
    signup.country = "86";
    signup.language = "zh";
    TaskSignup taskSignup;
    EXPECT_FALSE(taskSignup.SetParams(signup)) << "no validcode";
    EXPECT_TRUE(taskSignup.GetParams().mobile.empty());
    signup.validcode = "1234";
    EXPECT_TRUE(taskSignup.SetParams(signup));
    EXPECT_EQ(taskSignup.GetParams().mobile, "138");

    CmsCodeLoginParams code;
    code.mobile = "138";
    code.deviceid = "PC|dev";
    code.validcode = "1234";
    code.validid = 7;
    code.country = "86";
    code.language = "zh";
    // The same record goes to two kinds of task, which differ over the empty passwd: this one
    // takes it, TaskLogin refuses it until passwd is filled.
    TaskLoginDynamic dynamic;
    EXPECT_TRUE(dynamic.SetParams(code)) << "an empty CMS password is accepted";
    TaskLogin login;
    EXPECT_FALSE(login.SetParams(code)) << "but not for the code sign-in with password";
    code.passwd = "secret";
    EXPECT_TRUE(login.SetParams(code));
    // A validid of 0 counts as missing; the same task took the record while it was 7.
    code.validid = 0;
    EXPECT_FALSE(dynamic.SetParams(code));

    TaskApplyDynamicAccess access;
    EXPECT_FALSE(access.SetMobile(""));
    EXPECT_FALSE(access.SetDeviceId(""));
    EXPECT_FALSE(access.SetType(""));
    EXPECT_FALSE(access.SetCountry(""));

    TaskSetName setName;
    // Probes both ends of the range: -2 is still accepted, while -3 lies below it and 2 above it.
    EXPECT_FALSE(setName.SetType(-3));
    EXPECT_FALSE(setName.SetType(2));
    EXPECT_TRUE(setName.SetType(-2));
    EXPECT_FALSE(setName.SetNewName(""));
}

TEST_F(TaskPool, TaskWithoutTargetRunsNothing)
{
    TaskCheckMobile task;
    // The null target is refused, so the task stays without one, and Run returns false although a
    // mobile is set. The tasks in this test live on the stack and are run directly, without a
    // pool.
    EXPECT_FALSE(task.SetTarget(nullptr));
    task.SetMobile("138");
    EXPECT_FALSE(task.Run());
    TaskLoginPswd login;
    EXPECT_FALSE(login.Run());
    TaskGetRosterAppear roster;
    EXPECT_FALSE(roster.Run());
}
