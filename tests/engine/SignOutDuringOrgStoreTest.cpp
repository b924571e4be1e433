#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "store/CSCmsDB.h"
#include "support/HeldAnswer.h"
#include "support/TempDir.h"

#include "AccountSwitchSupport.h"

// A user who switches accounts (切换用户) while the first sign-in stores a
// large organisation: the sign-out ends the session at once instead of
// waiting for the store, the store then writes nothing more and the first
// account's file keeps its previous tree, and the next account's caches and
// stores hold nothing of the first. The store is kept mid-way, its
// organisation and groups written and its member rows about to go, by the
// test's own watch on every SQLite connection of the process.
namespace {

class StoreWatch {
public:
    // The next store that makes ready its member rows' insert waits there.
    void Arm() { armed = true; }
    // The next commit after member rows were written waits at its start.
    void ArmCommit() { commitArmed = true; }
    bool WaitHolding() { return held.waitArrived(); }
    void Release() { held.release(); }
    long MemberRows() const { return memberRows; }
    // Tells when that many member rows are written; the store goes on.
    void ArmRows(long rows) { rowsWanted = rows; }
    // The store waits right after writing that many member rows, inside the
    // step that writes them.
    void ArmRowHold(long rows) { holdAtRow = rows; }
    // Ends on the rows, or on the sign-in's failure: the sign-in and the
    // parse before the first row take what a busy machine gives them, and
    // the case's limit ends one that never gets there.
    bool WaitRows()
    {
        std::unique_lock<std::mutex> held(rowsMutex);
        rowsChanged.wait(held, [this] { return rowsReached || !signInFailure.empty(); });
        return rowsReached;
    }
    void SignInFailed(const std::string& why)
    {
        std::lock_guard<std::mutex> guard(rowsMutex);
        signInFailure = why.empty() ? "no reason given" : why;
        rowsChanged.notify_all();
    }
    std::string SignInFailure()
    {
        std::lock_guard<std::mutex> guard(rowsMutex);
        return signInFailure;
    }
    // The next write of an auto sign-in flag waits before it runs.
    void ArmFlagWrite() { flagArmed = true; }
    bool WaitFlagWrite() { return flagWrite.waitArrived(); }
    void ReleaseFlagWrite() { flagWrite.release(); }

    static int Authorize(void*, int action, const char* table, const char* column, const char*, const char*)
    {
        StoreWatch* watch = current;
        if (watch && action == SQLITE_INSERT && table && std::string(table) == "LumoOrgGrpMemb" &&
            watch->armed.exchange(false))
            watch->held.hold();
        if (watch && action == SQLITE_UPDATE && table && column && std::string(table) == "LumoRegCmsInfo" &&
            std::string(column) == "autologin" && watch->flagArmed.exchange(false))
            watch->flagWrite.hold();
        return SQLITE_OK;
    }
    static void RowChanged(void*, int op, const char*, const char* table, sqlite3_int64)
    {
        StoreWatch* watch = current;
        if (!watch || op != SQLITE_INSERT || std::string(table) != "LumoOrgGrpMemb")
            return;
        const long rows = ++watch->memberRows;
        if (rows == watch->rowsWanted) {
            // Told, not held: the row is written inside the session's step.
            std::lock_guard<std::mutex> guard(watch->rowsMutex);
            watch->rowsReached = true;
            watch->rowsChanged.notify_all();
        }
        if (rows == watch->holdAtRow)
            watch->held.hold();
    }
    static int Committing(void*)
    {
        StoreWatch* watch = current;
        if (watch && watch->memberRows > 0 && watch->commitArmed.exchange(false))
            watch->held.hold();
        return 0;
    }
    static int Attach(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_set_authorizer(db, Authorize, nullptr);
        sqlite3_update_hook(db, RowChanged, nullptr);
        sqlite3_commit_hook(db, Committing, nullptr);
        return SQLITE_OK;
    }
    static void (*entry())() { return reinterpret_cast<void (*)()>(Attach); }

    // The running case's watch: each case starts with nothing held or counted.
    static inline std::atomic<StoreWatch*> current{nullptr};

private:
    lumo::testing::HeldAnswer held;
    std::mutex rowsMutex;
    std::condition_variable rowsChanged;
    bool rowsReached = false;
    std::string signInFailure;
    lumo::testing::HeldAnswer flagWrite;
    std::atomic<bool> armed{false};
    std::atomic<bool> commitArmed{false};
    std::atomic<bool> flagArmed{false};
    std::atomic<long> memberRows{0};
    std::atomic<long> rowsWanted{-1};
    std::atomic<long> holdAtRow{-1};
};

// Tells the running case's watch of a sign-in that failed.
class SignInFailures : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        auto* login = dynamic_cast<CMsgLogin*>(msg);
        StoreWatch* watch = StoreWatch::current;
        if (login && !login->result && watch)
            watch->SignInFailed(login->message);
        msg->Release();
    }
};

// Whether the lock file in `folder` (the one there is) is free: taken and
// let go at once.
bool lockFree(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    std::string name;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            name = entry->d_name;
    }
    closedir(dir);
    const int fd = name.empty() ? -1 : ::open((folder + "/" + name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class SignOutDuringOrgStore : public ::testing::Test, protected enginetest::AccountSwitchFixture {
protected:
    void SetUp() override
    {
        StoreWatch::current = &watch;
        ASSERT_NO_FATAL_FAILURE(setUpAccounts(kFirst, kSecond, 2000, 40, "orgstore" + std::string(kFirst)));
        ASSERT_EQ(sqlite3_auto_extension(StoreWatch::entry()), SQLITE_OK);
    }
    void TearDown() override
    {
        watch.Release();
        endAccounts();
        sqlite3_cancel_auto_extension(StoreWatch::entry());
        StoreWatch::current = nullptr;
    }

    // What the window thread's 切换 saw while the watch held the store.
    struct HeldSwitch {
        bool returnedWhileHeld = false;
        bool readWhileHeld = false;
        bool lockedWhileHeld = false;
        bool panelRead = false;
        bool found = false;
        int autoLogin = -1;
    };
    // 切换用户 and the next panel's read of the account on a thread of their
    // own while the watch holds the store, then the store let go.
    HeldSwitch SwitchWhileHeld(const std::string& mobile, const std::string& lockFolder)
    {
        CSLMWork& engine = client.work();
        std::atomic<bool> returned{false};
        std::atomic<bool> panelRead{false};
        std::atomic<bool> found{false};
        std::atomic<int> autoLogin{-1};
        std::thread window([&] {
            engine.Logout(LogoutKind::SwitchUser, true);
            engine.UnlockAccount();
            engine.WhenSignedOut([&] {
                int savePswd = -1;
                int flag = -1;
                found = engine.GetLoginOptions(mobile, &savePswd, &flag);
                autoLogin = flag;
                panelRead = true;
            });
            returned = true;
        });
        HeldSwitch seen;
        seen.returnedWhileHeld = waitLong([&] { return returned.load(); }, std::chrono::seconds(20));
        seen.readWhileHeld = panelRead.load();
        seen.lockedWhileHeld = !lockFree(lockFolder);
        watch.Release();
        window.join();
        seen.panelRead = waitLong([&] { return panelRead.load(); });
        seen.found = found;
        seen.autoLogin = autoLogin;
        return seen;
    }

    static constexpr const char* kFirst = "2011";
    static constexpr const char* kSecond = "2012";
    StoreWatch watch;
};

constexpr int kOrgChange[] = {CMsgOrgChange::kCategory, CMsgOrgChange::kKind};

TEST_F(SignOutDuringOrgStore, TheSessionEndsAtOnceAndTheStoreWritesNothingMore)
{
    CSLMWork& engine = client.work();
    const size_t orgChangesBefore = client.events.count(kOrgChange[0], kOrgChange[1]);
    watch.Arm();
    signIn(kFirst);
    ASSERT_TRUE(watch.WaitHolding()) << "the first account's store never came";

    // The window thread's sign-out, while the store is kept mid-way.
    std::thread signOut([&] { engine.Logout(LogoutKind::SwitchUser); });
    const bool ended = waitLong([&] { return !engine.Account().Session().Current().Live(); }, std::chrono::seconds(20));
    const long rowsAtEnd = watch.MemberRows();
    watch.Release();
    signOut.join();
    EXPECT_TRUE(ended) << "the sign-out waited for the organisation's store";
    EXPECT_EQ(rowsAtEnd, 0);
    // The sign-out is over, so the store's file is free: it wrote nothing more.
    EXPECT_EQ(watch.MemberRows(), 0) << "member rows of the ended session were stored";

    signIn(kSecond);
    ASSERT_TRUE(waitLong(
        [&] { return cachesOrg(kSecondOrg) && client.events.count(kOrgChange[0], kOrgChange[1]) > orgChangesBefore; }));
    engine.TaskPool().Stop();
    engine.TaskPool().Join();

    // Only the second account's organisations were told, cached and stored.
    EXPECT_EQ(client.events.count(kOrgChange[0], kOrgChange[1]), orgChangesBefore + 1);
    ASSERT_NO_FATAL_FAILURE(expectOnlyOrgKept(kSecondOrg));

    // The first account's file keeps the tree it had: none, at its first
    // sign-in; its next sign-in asks for the organisation again.
    CSCmsDB firstStore;
    ASSERT_TRUE(firstStore.Init(mobileOf(kFirst)));
    enginetest::StoredOrgTree firstTree;
    ASSERT_TRUE(firstTree.load(firstStore));
    EXPECT_TRUE(firstTree.orgs.empty());
    EXPECT_TRUE(firstTree.groups.empty());
    EXPECT_TRUE(firstTree.members.empty());
}

// A sign-out that comes while the tree commits leaves the commit to finish on
// the store's thread: the tree reaches the first account's own file whole,
// and its lock, which a sign-in of the same account takes before it opens
// the files, is let go only after the commit.
TEST_F(SignOutDuringOrgStore, ASignOutAtTheCommitReturnsAndTheAccountStaysLockedUntilItIsOver)
{
    CSLMWork& engine = client.work();
    lumo::testing::TempDir locks;
    engine.Connection().SetLockFolder(locks.path());
    ASSERT_EQ(engine.LockAccount(mobileOf(kFirst)), 0);
    watch.ArmCommit();
    signIn(kFirst);
    ASSERT_TRUE(watch.WaitHolding()) << "the first account's tree never came to its commit";

    std::atomic<bool> returned{false};
    std::thread signOut([&] {
        engine.Logout(LogoutKind::SwitchUser);
        returned = true;
    });
    const bool returnedWhileHeld = waitLong([&] { return returned.load(); }, std::chrono::seconds(20));
    const bool lockedWhileHeld = !lockFree(locks.path());
    watch.Release();
    signOut.join();
    EXPECT_TRUE(returnedWhileHeld) << "the sign-out waited for the commit";
    EXPECT_TRUE(lockedWhileHeld) << "the account was let go while its file was written";
    EXPECT_TRUE(waitLong([&] { return lockFree(locks.path()); })) << "the lock outlived the commit";
    engine.TaskPool().Stop();
    engine.TaskPool().Join();

    CSCmsDB firstStore;
    ASSERT_TRUE(firstStore.Init(mobileOf(kFirst)));
    enginetest::StoredOrgTree firstTree;
    ASSERT_TRUE(firstTree.load(firstStore));
    EXPECT_EQ(firstTree.orgs.size(), 1u);
    EXPECT_EQ(firstTree.members.size(), 2000u) << "the commit of the ended session was lost";
}

// 切换用户 while the tree is written: the sign-out returns at once though the
// stopped write still holds the account's file, and clears the auto sign-in
// flag after that write has let the file go and before the account's lock
// goes; the next sign-in panel reads the account only then, and sees the flag
// cleared.
TEST_F(SignOutDuringOrgStore, ASwitchMidWayReturnsAndThePanelReadsTheClearedFlagOnceTheFileIsFree)
{
    CSLMWork& engine = client.work();
    lumo::testing::TempDir locks;
    engine.Connection().SetLockFolder(locks.path());
    const std::string mobile = mobileOf(kFirst);
    ASSERT_EQ(engine.LockAccount(mobile), 0);
    watch.Arm();
    signIn(kFirst);
    ASSERT_TRUE(watch.WaitHolding()) << "the first account's store never came";

    const HeldSwitch seen = SwitchWhileHeld(mobile, locks.path());
    EXPECT_TRUE(seen.returnedWhileHeld) << "the switch waited for the stopped write";
    EXPECT_FALSE(seen.readWhileHeld) << "the panel read the account while its file was held";
    EXPECT_TRUE(seen.lockedWhileHeld) << "the account was let go before its flag was cleared";
    ASSERT_TRUE(seen.panelRead) << "the panel never read the account";
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.autoLogin, 0);
    EXPECT_TRUE(waitLong([&] { return lockFree(locks.path()); }));
    engine.TaskPool().Stop();
    engine.TaskPool().Join();
}

// 切换用户 while a step of the tree's write is under way: the sign-out returns
// without waiting for it. That step still holds the account's file, so the
// account stays locked and the panel waits; once it is over the write goes
// no further, and the file keeps the tree it had (none).
TEST_F(SignOutDuringOrgStore, ASwitchDuringAStepOfTheTreeReturnsWithoutWaitingForIt)
{
    CSLMWork& engine = client.work();
    lumo::testing::TempDir locks;
    engine.Connection().SetLockFolder(locks.path());
    const std::string mobile = mobileOf(kFirst);
    ASSERT_EQ(engine.LockAccount(mobile), 0);
    watch.ArmRowHold(500);
    signIn(kFirst);
    ASSERT_TRUE(watch.WaitHolding()) << "the first account's member rows never came";

    const HeldSwitch seen = SwitchWhileHeld(mobile, locks.path());
    EXPECT_TRUE(seen.returnedWhileHeld) << "the switch waited for the step under way";
    EXPECT_FALSE(seen.readWhileHeld) << "the panel read the account while a step wrote its file";
    EXPECT_TRUE(seen.lockedWhileHeld) << "the account was let go while a step wrote its file";
    ASSERT_TRUE(seen.panelRead) << "the panel never read the account";
    EXPECT_EQ(seen.autoLogin, 0);
    const long rowsWhenFree = watch.MemberRows();
    EXPECT_LT(rowsWhenFree, 2000) << "the write went on after the sign-out";
    EXPECT_TRUE(waitLong([&] { return lockFree(locks.path()); }));
    engine.TaskPool().Stop();
    engine.TaskPool().Join();
    EXPECT_EQ(watch.MemberRows(), rowsWhenFree);

    CSCmsDB firstStore;
    ASSERT_TRUE(firstStore.Init(mobile));
    enginetest::StoredOrgTree firstTree;
    ASSERT_TRUE(firstTree.load(firstStore));
    EXPECT_TRUE(firstTree.orgs.empty());
    EXPECT_TRUE(firstTree.members.empty());
}

// 切换用户 at every tenth of the organisation's synchronisation: while its
// request is out, as its member rows reach each tenth, at its commit and
// once it is over. The new sign-in panel asks for the account just as the
// sign-out starts to clear its auto sign-in flag, and reads it cleared:
// whatever write the sign-out queued, the panel is answered after it.
class SwitchDuringOrgSync : public ::testing::Test, protected enginetest::AccountSwitchFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(setUpAccounts(kFirst, kSecond, kMembers, 100, "orgsync" + std::string(kFirst)));
        ASSERT_EQ(sqlite3_auto_extension(StoreWatch::entry()), SQLITE_OK);
        client.work().AddEventListener(&failures);
        // A sign-in's request gives up after 3 s, which a busy machine's
        // share of the double and the TLS handshake can pass.
        CSHttpClient::SetLeastPostTimeout(120000);
    }
    void TearDown() override
    {
        directory.releaseAll();
        client.work().RemoveEventListener(&failures);
        CSHttpClient::SetLeastPostTimeout(0);
        if (watch)
            watch->Release();
        endAccounts();
        sqlite3_cancel_auto_extension(StoreWatch::entry());
        StoreWatch::current = nullptr;
    }

    static constexpr const char* kFirst = "2021";
    static constexpr const char* kSecond = "2022";
    // Two of the store's steps: the tenths fall inside a step and at its end.
    static constexpr long kMembers = 2000;
    std::unique_ptr<StoreWatch> watch;
    SignInFailures failures;
};

TEST_F(SwitchDuringOrgSync, ThePanelReadsTheAutoSignInFlagClearedAtEveryTenth)
{
    enum class At { RequestOut, Rows, Commit, Over };
    struct Point {
        const char* name;
        At at;
        long rows;
    };
    std::vector<Point> points = {{"request out", At::RequestOut, 0}};
    for (int tenth = 1; tenth <= 10; ++tenth)
        points.push_back({"member rows", At::Rows, kMembers * tenth / 10});
    points.push_back({"commit", At::Commit, 0});
    points.push_back({"over", At::Over, 0});

    CSLMWork& engine = client.work();
    const std::string mobile = mobileOf(kFirst);
    constexpr int kOrgChange[] = {CMsgOrgChange::kCategory, CMsgOrgChange::kKind};
    bool rowMade = false;
    for (const Point& point : points) {
        SCOPED_TRACE(std::string(point.name) + " " + std::to_string(point.rows));
        if (watch)
            watch->Release();
        watch = std::make_unique<StoreWatch>();
        StoreWatch::current = watch.get();
        ASSERT_TRUE(engine.SetPhone(mobile));
        if (!rowMade) {
            RegCmsInfo row;
            row.mobile = mobile;
            row.uid = std::stoi(kFirst);
            row.savepswd = 1;
            row.autologin = 1;
            ASSERT_TRUE(cmsDB->InsertRegCmsInfo(row));
            rowMade = true;
        }
        ASSERT_EQ(engine.SetAutoLogin(mobile, 1), 1);
        // No tree kept: the sign-in asks for the whole organisation and stores it.
        std::list<CmsOrgInfo> noOrgs;
        std::list<CmsGroupInfo> noGroups;
        std::list<CmsMemberInfoEx> noMembers;
        ASSERT_TRUE(cmsDB->ReplaceOrgTree(noOrgs, noGroups, noMembers));
        const size_t orgChangesBefore = client.events.count(kOrgChange[0], kOrgChange[1]);
        switch (point.at) {
        case At::RequestOut:
            directory.holdNext("group/get_struct_groups");
            break;
        case At::Rows:
            watch->ArmRows(point.rows);
            break;
        case At::Commit:
            watch->ArmCommit();
            break;
        case At::Over:
            break;
        }
        ASSERT_TRUE(engine.AsyncLoginPswd(mobile, kPassword));
        switch (point.at) {
        case At::RequestOut:
            ASSERT_TRUE(directory.waitHeld()) << "the organisation was never asked for";
            break;
        case At::Rows:
            ASSERT_TRUE(watch->WaitRows())
                << "the member rows never came: the sign-in failed: " << watch->SignInFailure();
            break;
        case At::Commit:
            ASSERT_TRUE(watch->WaitHolding()) << "the tree never came to its commit";
            break;
        case At::Over:
            ASSERT_TRUE(waitLong([&] { return client.events.count(kOrgChange[0], kOrgChange[1]) > orgChangesBefore; }))
                << "the organisation was never told";
            break;
        }

        // The window thread's 切换用户; what held the synchronisation goes on.
        watch->ArmFlagWrite();
        engine.Logout(LogoutKind::SwitchUser, true);
        engine.UnlockAccount();
        directory.release();
        watch->Release();
        ASSERT_TRUE(watch->WaitFlagWrite()) << "the sign-out never cleared the flag";

        // The new panel asks for the account while the flag is being cleared.
        std::mutex readMutex;
        std::condition_variable readDone;
        bool read = false;
        bool found = false;
        int autoLogin = -1;
        engine.WhenSignedOut([&] {
            int savePswd = -1;
            int flag = -1;
            const bool there = engine.GetLoginOptions(mobile, &savePswd, &flag);
            std::lock_guard<std::mutex> guard(readMutex);
            found = there;
            autoLogin = flag;
            read = true;
            readDone.notify_all();
        });
        watch->ReleaseFlagWrite();
        std::unique_lock<std::mutex> held(readMutex);
        ASSERT_TRUE(readDone.wait_for(held, std::chrono::minutes(1), [&] { return read; }))
            << "the panel never read the account";
        EXPECT_TRUE(found);
        EXPECT_EQ(autoLogin, 0) << "the panel read the flag before the sign-out cleared it";
    }
    engine.Account().Session().AwaitFilesFree();
    RegCmsInfo after;
    ASSERT_TRUE(cmsDB->SelectOtherRegCmsInfo(mobile, after));
    EXPECT_EQ(after.autologin, 0);
}

}  // namespace
