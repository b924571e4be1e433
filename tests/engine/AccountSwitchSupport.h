#pragma once

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "foundation/CSMd5.h"
#include "store/CSCmsDB.h"
#include "support/EngineFixture.h"

#include "EngineTestSupport.h"

// A user who switches accounts (切换用户) on one engine: two people of the
// directory double, 甲 and 乙, signing in one after the other with one
// password, the engine's task pool running. The first has an organisation
// of its own; the second has the double's standard one (orgid 1) alone.
//
//     class SignOutTest : public ::testing::Test, protected enginetest::AccountSwitchFixture {
//         void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpAccounts("2001", "2002", 20, 3, "switch2001")); }
//         void TearDown() override { endAccounts(); }
//     };
namespace enginetest {

class AccountSwitchFixture : protected lumo::testing::EngineFixture {
protected:
    AccountSwitchFixture() : EngineFixture({/*directory=*/true}) {}

    // The first's organisation has `members` members in `groups` groups; the
    // engine is prepared on the first's store, named `storeName`.
    void setUpAccounts(const std::string& first, const std::string& second, int members, int groups,
                       const std::string& storeName)
    {
        addPerson(first, "甲");
        addPerson(second, "乙");
        for (lumo::testing::CmsTestAccount& account : directory.fixture().accounts)
            account.passwd = hashOf(kPassword);
        Json::Value own(Json::arrayValue);
        own.append(lumo::testing::CmsTestFixture::largeOrganisation(kFirstOrg, members, groups));
        directory.fixture().accountOrgs[std::stoi(first)] = own;
        directory.fixture().accountOrgs[std::stoi(second)] = directory.fixture().orgs;
        start();
        prepare(client, first, "甲", storeName);
        CSLMWork& engine = client.work();
        engine.TaskPool().SetOwner(&engine);
        ASSERT_TRUE(engine.TaskPool().Start(3));
    }
    // After the test has let go whatever it held.
    void endAccounts()
    {
        stop(client);
        client.work().TaskPool().Join();
    }

    static std::string hashOf(std::string password)
    {
        md5HexLowerTriple(password);
        return password;
    }
    static std::string mobileOf(const std::string& uid) { return "1390000" + uid; }

    // Starts the account's sign-in; the task pool does the rest.
    void signIn(const std::string& uid)
    {
        CSLMWork& engine = client.work();
        ASSERT_TRUE(engine.SetPhone(mobileOf(uid)));
        ASSERT_TRUE(engine.AsyncLoginPswd(mobileOf(uid), kPassword));
    }

    bool cachesOrg(int orgid)
    {
        std::list<CmsOrgInfo> orgs;
        client.work().CopyOrgList(orgs);
        for (const CmsOrgInfo& org : orgs)
            if (org.orgid == static_cast<unsigned>(orgid))
                return true;
        return false;
    }

    // Nothing went out for the account from request `from` on: not with its
    // passport, nor with its number.
    void expectNothingSentFor(const std::string& uid, size_t from)
    {
        const auto sent = directory.received();
        for (size_t i = from; i < sent.size(); ++i) {
            const Json::Value& raw = sent[i].json["rawdata"];
            EXPECT_NE(raw["passport"]["uid"].asString(), uid) << sent[i].name << " of the ended session";
            EXPECT_NE(raw["mobile"].asString(), mobileOf(uid)) << sent[i].name << " of the ended session";
        }
    }

    // The engine's caches and the store hold organisation `orgid` alone,
    // with members.
    void expectOnlyOrgKept(int orgid)
    {
        CSLMWork& engine = client.work();
        std::list<CmsOrgInfo> cachedOrgs;
        engine.CopyOrgList(cachedOrgs);
        ASSERT_EQ(cachedOrgs.size(), 1u);
        EXPECT_EQ(cachedOrgs.front().orgid, static_cast<unsigned>(orgid));
        std::list<CmsMemberInfoEx> cachedMembers;
        engine.GetMemberList(cachedMembers);
        EXPECT_FALSE(cachedMembers.empty());
        for (const CmsMemberInfoEx& member : cachedMembers)
            ASSERT_EQ(member.orgid, static_cast<unsigned>(orgid)) << "member " << member.uid;
        StoredOrgTree stored;
        ASSERT_TRUE(stored.load(*cmsDB));
        ASSERT_EQ(stored.orgs.size(), 1u);
        EXPECT_EQ(stored.orgs.front().orgid, static_cast<unsigned>(orgid));
        for (const CmsMemberInfoEx& member : stored.members)
            ASSERT_EQ(member.orgid, static_cast<unsigned>(orgid)) << "stored member " << member.uid;
    }

    static constexpr int kFirstOrg = 31;
    static constexpr int kSecondOrg = 1;
    static constexpr const char* kPassword = "pw-甲乙";
    lumo::testing::EngineAccount client;
};

}  // namespace enginetest
