#include <gtest/gtest.h>

#include <list>
#include <string>

#include "chat/OrgChangeNotice.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "store/CSCmsDB.h"

#include "AccountSwitchSupport.h"

// Work that an account's session asked for and that is still out when the
// user switches accounts: whatever comes back after the sign-out must go
// neither into the next account's profile, caches and stores nor out to the
// directory again. The directory double keeps the answer back until the
// next account has signed in, so the order is fixed.
namespace {

class EndedSessionWork : public ::testing::Test, protected enginetest::AccountSwitchFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(setUpAccounts(kFirst, kSecond, 20, 3, std::string("ended") + kFirst));
    }
    void TearDown() override
    {
        directory.release();
        endAccounts();
    }

    // Signs the account in and waits until its organisations are told.
    void signIn(const std::string& uid)
    {
        CSLMWork& engine = client.work();
        const size_t orgChanges = client.events.count(CMsgOrgChange::kCategory, CMsgOrgChange::kKind);
        ASSERT_NO_FATAL_FAILURE(AccountSwitchFixture::signIn(uid));
        ASSERT_TRUE(waitLong([&] {
            return engine.Account().GetOwnUid() == uid &&
                   client.events.count(CMsgOrgChange::kCategory, CMsgOrgChange::kKind) > orgChanges;
        })) << uid
            << " never signed in";
    }

    // 切换用户 from the first account to the second, while the held request
    // of the first is out; the first's requests up to here are counted.
    void switchToSecond()
    {
        ASSERT_TRUE(directory.waitHeld()) << "the first account's request never came";
        sentBeforeEnd = directory.count();
        client.work().Logout(LogoutKind::SwitchUser);
        signIn(kSecond);
    }

    // Nothing went out for the first account once it had signed out: not
    // with its passport or number, and not for its organisation's groups.
    void expectNothingOfFirstSent()
    {
        expectNothingSentFor(kFirst, sentBeforeEnd);
        const auto sent = directory.received();
        for (size_t i = sentBeforeEnd; i < sent.size(); ++i)
            for (const Json::Value& org : sent[i].json["rawdata"]["orgs"])
                EXPECT_NE(org["grpid"].asInt(), kFirstTopGroup) << sent[i].name << " for the ended session";
    }

    size_t structRequestsOfSecond()
    {
        size_t n = 0;
        for (const auto& request : directory.received())
            n += request.name == "group/get_struct_groups" &&
                         request.json["rawdata"]["passport"]["uid"].asString() == kSecond
                     ? 1
                     : 0;
        return n;
    }

    std::string storedProfileText(const std::string& uid)
    {
        std::list<RegCmsInfo> rows;
        if (!cmsDB->SelectRegCmsInfo(1, mobileOf(uid), rows) || rows.empty())
            return "<no row>";
        return rows.front().cms_user_info;
    }

    static constexpr const char* kFirst = "2101";
    static constexpr const char* kSecond = "2102";
    static constexpr int kFirstTopGroup = 100001;  // the first group of largeOrganisation
    static constexpr int kSecondTopGroup = 10;
    size_t sentBeforeEnd = 0;
};

TEST_F(EndedSessionWork, AnOwnProfileAnswerAfterTheSignOutGoesNowhere)
{
    CSLMWork& engine = client.work();
    signIn(kFirst);
    directory.holdNext("user/update_userinfo");
    UserInfoMask flags;
    flags.realname = 1;
    UserInfo changed = engine.Account().GetOwnInfo();
    changed.displayName = "甲的新名字";
    ASSERT_TRUE(engine.AsyncUpdateUserInfo(flags, changed));
    switchToSecond();

    const UserInfo secondBefore = engine.Account().GetOwnInfo();
    const std::string storedBefore = storedProfileText(kSecond);
    const size_t selfInfosBefore = client.events.count(CMsgGotSelfInfo::kCategory, CMsgGotSelfInfo::kKind);
    directory.release();
    engine.TaskPool().Stop();
    engine.TaskPool().Join();

    const UserInfo secondAfter = engine.Account().GetOwnInfo();
    EXPECT_EQ(secondAfter.uid, kSecond);
    EXPECT_EQ(secondAfter.displayName, secondBefore.displayName);
    EXPECT_EQ(storedProfileText(kSecond), storedBefore);
    EXPECT_EQ(storedProfileText(kSecond).find("甲的新名字"), std::string::npos);
    EXPECT_EQ(client.events.count(CMsgGotSelfInfo::kCategory, CMsgGotSelfInfo::kKind), selfInfosBefore);
    expectNothingOfFirstSent();
}

TEST_F(EndedSessionWork, OrganisationNoticesOfTheEndedSessionAreNotFollowed)
{
    CSLMWork& engine = client.work();
    signIn(kFirst);
    // Two notices for the first account's organisation: the first one's
    // request is held, the second waits behind it.
    directory.holdNext("group/get_struct_groups");
    for (int i = 0; i < 2; ++i) {
        OrgChangeNotice notice;
        notice.orgid = kFirstOrg;
        notice.grpid = kFirstTopGroup;
        engine.OnOrgChanged(notice);
    }
    switchToSecond();
    const size_t orgChanges = client.events.count(CMsgOrgChange::kCategory, CMsgOrgChange::kKind);
    directory.release();

    // A notice of the second account, queued behind the first's: once it is
    // asked for, the first's have been dealt with.
    const size_t secondAsked = structRequestsOfSecond();
    OrgChangeNotice own;
    own.orgid = kSecondOrg;
    own.grpid = kSecondTopGroup;
    engine.OnOrgChanged(own);
    ASSERT_TRUE(waitLong([&] { return structRequestsOfSecond() > secondAsked; }));
    EXPECT_EQ(structRequestsOfSecond(), secondAsked + 1) << "one request for the second's own notice";
    expectNothingOfFirstSent();

    std::list<CmsOrgInfo> cachedOrgs;
    engine.CopyOrgList(cachedOrgs);
    for (const CmsOrgInfo& org : cachedOrgs)
        EXPECT_EQ(org.orgid, static_cast<unsigned>(kSecondOrg));
    enginetest::StoredOrgTree stored;
    ASSERT_TRUE(stored.load(*cmsDB));
    for (const CmsOrgInfo& org : stored.orgs)
        EXPECT_EQ(org.orgid, static_cast<unsigned>(kSecondOrg));
    EXPECT_EQ(client.events.count(CMsgOrgChange::kCategory, CMsgOrgChange::kKind), orgChanges)
        << "a notice's synchronisation tells nothing";
}

}  // namespace
