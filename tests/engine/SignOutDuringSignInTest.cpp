#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <thread>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "store/CSCmsDB.h"

#include "AccountSwitchSupport.h"

// A user who switches accounts while the sign-in task of the first is still
// out: whatever that task gets back after the sign-out must neither go into
// the next account's caches and stores nor be told, and it sends nothing
// more. The directory double keeps one answer back, so the order is fixed.
namespace {

struct SignOutCase {
    const char* name;
    const char* held;  // the request of the first account the double keeps back
    // Given back before the sign-out ends: a sign-out waits for the members
    // that a sign-in answer lets the task read.
    bool releaseBeforeSignOutEnds;
    const char* first;  // uids of the two accounts
    const char* second;
};

void PrintTo(const SignOutCase& row, std::ostream* out)
{
    *out << row.name;
}

class SignOutDuringSignIn : public ::testing::TestWithParam<SignOutCase>, protected enginetest::AccountSwitchFixture {
protected:
    void SetUp() override
    {
        first = GetParam().first;
        second = GetParam().second;
        ASSERT_NO_FATAL_FAILURE(setUpAccounts(first, second, 2000, 40, "signout" + first));
    }
    void TearDown() override
    {
        directory.release();
        endAccounts();
    }

    std::string first;
    std::string second;
};

constexpr int kLogin[] = {CMsgLogin::kCategory, CMsgLogin::kKind};
constexpr int kOrgChange[] = {CMsgOrgChange::kCategory, CMsgOrgChange::kKind};

TEST_P(SignOutDuringSignIn, NothingOfTheEndedSessionReachesTheNext)
{
    const SignOutCase& row = GetParam();
    CSLMWork& engine = client.work();
    directory.holdNext(row.held);
    signIn(first);
    ASSERT_TRUE(directory.waitHeld()) << "the first account's " << row.held << " never came";

    // 切换用户, as the main window does, while the request is out.
    const size_t sentBefore = directory.count();
    const size_t loginsBefore = client.events.count(kLogin[0], kLogin[1]);
    const size_t orgChangesBefore = client.events.count(kOrgChange[0], kOrgChange[1]);
    const int clearsBefore = engine.Caches().ClearCount();
    std::thread signOut([&] { engine.Logout(LogoutKind::SwitchUser); });
    const bool clearing = waitLong([&] { return engine.Caches().ClearCount() > clearsBefore; });
    if (row.releaseBeforeSignOutEnds || !clearing)
        directory.release();
    signOut.join();
    ASSERT_TRUE(clearing);

    signIn(second);
    ASSERT_TRUE(waitLong(
        [&] { return cachesOrg(kSecondOrg) && client.events.count(kOrgChange[0], kOrgChange[1]) > orgChangesBefore; }));
    // The first session's answer comes now, at the latest; every task ends.
    directory.release();
    engine.TaskPool().Stop();
    engine.TaskPool().Join();

    // Nothing of the first session went out after its end.
    expectNothingSentFor(first, sentBefore);
    // Only the second sign-in and its organisations were told.
    EXPECT_EQ(client.events.count(kLogin[0], kLogin[1]), loginsBefore + 1);
    EXPECT_EQ(client.events.count(kOrgChange[0], kOrgChange[1]), orgChangesBefore + 1);

    // The second session's identity, caches and stores are its own.
    EXPECT_EQ(engine.Account().GetOwnUid(), second);
    EXPECT_EQ(engine.Account().MakePassport().token, "tok-" + second);
    std::string folder;
    ASSERT_TRUE(cmsDB->GetDbFolder(folder));
    EXPECT_NE(folder.find(mobileOf(second)), std::string::npos) << folder;
    ASSERT_NO_FATAL_FAILURE(expectOnlyOrgKept(kSecondOrg));
    std::list<RegCmsInfo> rows;
    ASSERT_TRUE(cmsDB->SelectRegCmsInfo(0, "", rows));
    for (const RegCmsInfo& row : rows)
        EXPECT_NE(row.uid, std::stoi(first)) << "the first account's row in the second's store";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignOutDuringSignIn,
    ::testing::Values(
        // The sign-in answer comes after the sign-out: the task keeps nothing
        // of it and asks for no organisation.
        SignOutCase{"WhileTheSignInIsAnswered", "user/login", true, "2001", "2002"},
        // The organisations come after the next account signed in: they go
        // nowhere.
        SignOutCase{"WhileTheOrganisationsAreFetched", "group/get_struct_groups", false, "2003", "2004"}),
    [](const ::testing::TestParamInfo<SignOutCase>& info) { return std::string(info.param.name); });

}  // namespace
