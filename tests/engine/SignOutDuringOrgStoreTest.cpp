#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "directory/CmsTestServer.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSMd5.h"
#include "store/CSCmsDB.h"
#include "support/EngineFixture.h"

// A user who switches accounts (切换用户) while the first sign-in stores a
// large organisation: the sign-out ends the session at once instead of
// waiting for the store, the store then writes nothing more and the first
// account's file keeps its previous tree, and the next account's caches and
// stores hold nothing of the first. The store is kept mid-way, its
// organisation and groups written and its member rows about to go, by the
// test's own watch on every SQLite connection of the process.
namespace {

using lumo::testing::CmsTestFixture;
using lumo::testing::EngineAccount;

class StoreWatch {
public:
    // The next store that makes ready its member rows' insert waits there.
    void Arm() { armed = true; }
    bool Holding()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return holding;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
        changed.notify_all();
    }
    long MemberRows() const { return memberRows; }

    static int Authorize(void*, int action, const char* table, const char*, const char*, const char*)
    {
        if (action == SQLITE_INSERT && table && std::string(table) == "LumoOrgGrpMemb" && watch.armed.exchange(false))
            watch.Hold();
        return SQLITE_OK;
    }
    static void RowChanged(void*, int op, const char*, const char* table, sqlite3_int64)
    {
        if (op == SQLITE_INSERT && std::string(table) == "LumoOrgGrpMemb")
            ++watch.memberRows;
    }
    static int Attach(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_set_authorizer(db, Authorize, nullptr);
        sqlite3_update_hook(db, RowChanged, nullptr);
        return SQLITE_OK;
    }
    static void (*entry())() { return reinterpret_cast<void (*)()>(Attach); }

    static StoreWatch watch;

private:
    void Hold()
    {
        std::unique_lock<std::mutex> held(mutex);
        holding = true;
        changed.wait(held, [this] { return released; });
        holding = false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    std::atomic<bool> armed{false};
    std::atomic<long> memberRows{0};
};

StoreWatch StoreWatch::watch;

class SignOutDuringOrgStore : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    SignOutDuringOrgStore() : EngineFixture({/*directory=*/true}) {}

    void SetUp() override
    {
        addPerson(kFirst, "甲");
        addPerson(kSecond, "乙");
        for (lumo::testing::CmsTestAccount& account : directory.fixture().accounts)
            account.passwd = hashOf(kPassword);
        Json::Value large(Json::arrayValue);
        large.append(CmsTestFixture::largeOrganisation(kFirstOrg, 2000, 40));
        directory.fixture().accountOrgs[std::stoi(kFirst)] = large;
        directory.fixture().accountOrgs[std::stoi(kSecond)] = directory.fixture().orgs;
        start();
        prepare(client, kFirst, "甲", "orgstore" + std::string(kFirst));
        CSLMWork& engine = client.work();
        engine.TaskPool().SetOwner(&engine);
        ASSERT_TRUE(engine.TaskPool().Start(3));
        ASSERT_EQ(sqlite3_auto_extension(StoreWatch::entry()), SQLITE_OK);
    }
    void TearDown() override
    {
        watch.Release();
        stop(client);
        client.work().TaskPool().Join();
        sqlite3_cancel_auto_extension(StoreWatch::entry());
    }

    static std::string hashOf(std::string password)
    {
        md5HexLowerTriple(password);
        return password;
    }
    static std::string mobileOf(const std::string& uid) { return "1390000" + uid; }

    void signIn(const std::string& uid)
    {
        CSLMWork& engine = client.work();
        ASSERT_TRUE(engine.SetPhone(mobileOf(uid)));
        ASSERT_TRUE(engine.AsyncLoginPswd(mobileOf(uid), kPassword));
    }

    static constexpr const char* kFirst = "2011";
    static constexpr const char* kSecond = "2012";
    static constexpr int kFirstOrg = 31;
    static constexpr int kSecondOrg = 1;
    static constexpr const char* kPassword = "pw-甲乙";
    StoreWatch& watch = StoreWatch::watch;
    EngineAccount client;
};

constexpr int kOrgChange[] = {CMsgOrgChange::kCategory, CMsgOrgChange::kKind};

TEST_F(SignOutDuringOrgStore, TheSessionEndsAtOnceAndTheStoreWritesNothingMore)
{
    CSLMWork& engine = client.work();
    const size_t orgChangesBefore = client.events.count(kOrgChange[0], kOrgChange[1]);
    watch.Arm();
    signIn(kFirst);
    ASSERT_TRUE(waitLong([&] { return watch.Holding(); })) << "the first account's store never came";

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
    auto holdsOrg = [&](int orgid) {
        std::list<CmsOrgInfo> orgs;
        engine.CopyOrgList(orgs);
        for (const CmsOrgInfo& org : orgs)
            if (org.orgid == static_cast<unsigned>(orgid))
                return true;
        return false;
    };
    ASSERT_TRUE(waitLong(
        [&] { return holdsOrg(kSecondOrg) && client.events.count(kOrgChange[0], kOrgChange[1]) > orgChangesBefore; }));
    engine.TaskPool().Stop();
    engine.TaskPool().Join();

    // Only the second account's organisations were told, cached and stored.
    EXPECT_EQ(client.events.count(kOrgChange[0], kOrgChange[1]), orgChangesBefore + 1);
    std::list<CmsOrgInfo> cachedOrgs;
    engine.CopyOrgList(cachedOrgs);
    ASSERT_EQ(cachedOrgs.size(), 1u);
    EXPECT_EQ(cachedOrgs.front().orgid, static_cast<unsigned>(kSecondOrg));
    std::list<CmsMemberInfoEx> cachedMembers;
    engine.GetMemberList(cachedMembers);
    EXPECT_FALSE(cachedMembers.empty());
    for (const CmsMemberInfoEx& member : cachedMembers)
        ASSERT_EQ(member.orgid, static_cast<unsigned>(kSecondOrg)) << "member " << member.uid;
    std::list<CmsOrgInfo> storedOrgs;
    std::list<CmsGroupInfo> storedGroups;
    std::list<CmsMemberInfoEx> storedMembers;
    UserInfo profile;
    int invited = 0;
    ASSERT_TRUE(cmsDB->LoadAll(storedOrgs, storedGroups, storedMembers, profile, invited));
    ASSERT_EQ(storedOrgs.size(), 1u);
    EXPECT_EQ(storedOrgs.front().orgid, static_cast<unsigned>(kSecondOrg));
    for (const CmsMemberInfoEx& member : storedMembers)
        ASSERT_EQ(member.orgid, static_cast<unsigned>(kSecondOrg)) << "stored member " << member.uid;

    // The first account's file keeps the tree it had: none, at its first
    // sign-in; its next sign-in asks for the organisation again.
    CSCmsDB firstStore;
    ASSERT_TRUE(firstStore.Init(mobileOf(kFirst)));
    std::list<CmsOrgInfo> firstOrgs;
    std::list<CmsGroupInfo> firstGroups;
    std::list<CmsMemberInfoEx> firstMembers;
    UserInfo firstProfile;
    ASSERT_TRUE(firstStore.LoadAll(firstOrgs, firstGroups, firstMembers, firstProfile, invited));
    EXPECT_TRUE(firstOrgs.empty());
    EXPECT_TRUE(firstGroups.empty());
    EXPECT_TRUE(firstMembers.empty());
}

}  // namespace
