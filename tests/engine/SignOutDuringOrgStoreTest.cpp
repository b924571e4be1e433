#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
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

    static int Authorize(void*, int action, const char* table, const char*, const char*, const char*)
    {
        StoreWatch* watch = current;
        if (watch && action == SQLITE_INSERT && table && std::string(table) == "LumoOrgGrpMemb" &&
            watch->armed.exchange(false))
            watch->held.hold();
        return SQLITE_OK;
    }
    static void RowChanged(void*, int op, const char*, const char* table, sqlite3_int64)
    {
        StoreWatch* watch = current;
        if (watch && op == SQLITE_INSERT && std::string(table) == "LumoOrgGrpMemb")
            ++watch->memberRows;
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
    std::atomic<bool> armed{false};
    std::atomic<bool> commitArmed{false};
    std::atomic<long> memberRows{0};
};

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
    std::thread signOut([&] { engine.Logout(1); });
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
        engine.Logout(1);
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

    std::atomic<bool> returned{false};
    std::atomic<bool> panelRead{false};
    std::atomic<bool> found{false};
    std::atomic<int> autoLogin{-1};
    std::thread window([&] {
        engine.Logout(1, true);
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
    const bool returnedWhileHeld = waitLong([&] { return returned.load(); }, std::chrono::seconds(20));
    const bool readWhileHeld = panelRead.load();
    const bool lockedWhileHeld = !lockFree(locks.path());
    watch.Release();
    window.join();
    EXPECT_TRUE(returnedWhileHeld) << "the switch waited for the stopped write";
    EXPECT_FALSE(readWhileHeld) << "the panel read the account while its file was held";
    EXPECT_TRUE(lockedWhileHeld) << "the account was let go before its flag was cleared";
    ASSERT_TRUE(waitLong([&] { return panelRead.load(); })) << "the panel never read the account";
    EXPECT_TRUE(found);
    EXPECT_EQ(autoLogin.load(), 0);
    EXPECT_TRUE(waitLong([&] { return lockFree(locks.path()); }));
    engine.TaskPool().Stop();
    engine.TaskPool().Join();
}

}  // namespace
