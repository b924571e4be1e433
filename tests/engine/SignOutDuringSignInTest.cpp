#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <thread>

#include "directory/CmsTestServer.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSMd5.h"
#include "store/CSCmsDB.h"
#include "support/EngineFixture.h"

// A user who switches accounts while the sign-in task of the first is still
// out: whatever that task gets back after the sign-out must neither go into
// the next account's caches and stores nor be told, and it sends nothing
// more. The directory double keeps one answer back, so the order is fixed.
namespace {

using lumo::testing::CmsTestFixture;
using lumo::testing::CmsTestServer;
using lumo::testing::EngineAccount;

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

class SignOutDuringSignIn : public ::testing::TestWithParam<SignOutCase>, protected lumo::testing::EngineFixture {
protected:
    SignOutDuringSignIn() : EngineFixture({/*directory=*/true}) {}

    void SetUp() override
    {
        first = GetParam().first;
        second = GetParam().second;
        addPerson(first, "甲");
        addPerson(second, "乙");
        for (lumo::testing::CmsTestAccount& account : directory.fixture().accounts)
            account.passwd = hashOf(kPassword);
        // The first account's organisation is not the second's: the
        // standard one (orgid 1) is the second's alone.
        Json::Value large(Json::arrayValue);
        large.append(CmsTestFixture::largeOrganisation(kFirstOrg, 2000, 40));
        directory.fixture().accountOrgs[std::stoi(first)] = large;
        directory.fixture().accountOrgs[std::stoi(second)] = directory.fixture().orgs;
        start();
        prepare(client, first, "甲", "signout" + first);
        CSLMWork& engine = client.work();
        engine.TaskPool().SetOwner(&engine);
        ASSERT_TRUE(engine.TaskPool().Start(3));
    }
    void TearDown() override
    {
        directory.release();
        stop(client);
        client.work().TaskPool().Join();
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

    static constexpr int kFirstOrg = 31;
    static constexpr int kSecondOrg = 1;
    static constexpr const char* kPassword = "pw-甲乙";
    std::string first;
    std::string second;
    EngineAccount client;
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
    std::thread signOut([&] { engine.Logout(1); });
    const bool clearing = waitLong([&] { return engine.Caches().ClearCount() > clearsBefore; });
    if (row.releaseBeforeSignOutEnds || !clearing)
        directory.release();
    signOut.join();
    ASSERT_TRUE(clearing);

    signIn(second);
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
    // The first session's answer comes now, at the latest; every task ends.
    directory.release();
    engine.TaskPool().Stop();
    engine.TaskPool().Join();

    // Nothing of the first session went out after its end.
    const auto sent = directory.received();
    for (size_t i = sentBefore; i < sent.size(); ++i) {
        const Json::Value& raw = sent[i].json["rawdata"];
        EXPECT_NE(raw["passport"]["uid"].asString(), first) << sent[i].name << " of the ended session";
        EXPECT_NE(raw["mobile"].asString(), mobileOf(first)) << sent[i].name << " of the ended session";
    }
    // Only the second sign-in and its organisations were told.
    EXPECT_EQ(client.events.count(kLogin[0], kLogin[1]), loginsBefore + 1);
    EXPECT_EQ(client.events.count(kOrgChange[0], kOrgChange[1]), orgChangesBefore + 1);

    // The second session's identity, caches and stores are its own.
    EXPECT_EQ(engine.Account().GetOwnUid(), second);
    EXPECT_EQ(engine.Account().MakePassport().token, "tok-" + second);
    std::list<CmsOrgInfo> cachedOrgs;
    engine.CopyOrgList(cachedOrgs);
    ASSERT_EQ(cachedOrgs.size(), 1u);
    EXPECT_EQ(cachedOrgs.front().orgid, static_cast<unsigned>(kSecondOrg));
    std::list<CmsMemberInfoEx> cachedMembers;
    engine.GetMemberList(cachedMembers);
    EXPECT_FALSE(cachedMembers.empty());
    for (const CmsMemberInfoEx& member : cachedMembers)
        ASSERT_EQ(member.orgid, static_cast<unsigned>(kSecondOrg)) << "member " << member.uid;

    std::string folder;
    ASSERT_TRUE(cmsDB->GetDbFolder(folder));
    EXPECT_NE(folder.find(mobileOf(second)), std::string::npos) << folder;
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
