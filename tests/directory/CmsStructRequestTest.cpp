#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

#include "support/TestCa.h"

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestServer;
using lumo::testing::FaultFront;

namespace {

class CmsStructRequest : public CmsClientFixture {
protected:
    bool Fetch(std::string* error)
    {
        return client.GetStructGroupsV2(Passport(), CmsGroupVersions(), &structOrgs, &orgs, &groups, &members, error);
    }

    std::list<CmsStructOrg> structOrgs;
    std::list<CmsOrgInfo> orgs;
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
};

TEST_F(CmsStructRequest, FetchesTheDirectoryAsFlatLists)
{
    std::string error;
    ASSERT_TRUE(Fetch(&error)) << error;
    ASSERT_EQ(orgs.size(), 1u);
    EXPECT_EQ(orgs.front().name, "示例公司");
    EXPECT_EQ(orgs.front().root_grpid, 10u);
    std::vector<unsigned> groupIds;
    for (const CmsGroupInfo& g : groups)
        groupIds.push_back(g.grpid);
    EXPECT_EQ(groupIds, (std::vector<unsigned>{12, 11, 13, 10}));
    std::vector<unsigned> uids;
    for (const CmsMemberInfoEx& m : members)
        uids.push_back(m.uid);
    EXPECT_EQ(uids, (std::vector<unsigned>{1001, 1002, 1003, 1004, 1005}));
    const CmsMemberInfoEx& invitation = members.back();
    EXPECT_EQ(invitation.invitedtag, 1);
    EXPECT_EQ(invitation.email, "qian@example.com");
    EXPECT_EQ(invitation.sex, 2);
    EXPECT_EQ(invitation.open_mobile, 0);
    EXPECT_TRUE(structOrgs.empty());
}

TEST_F(CmsStructRequest, FiveTopLevelMembersAndNoOrgsAreAccepted)
{
    server.setRawAnswer("group/get_struct_groups",
                        R"({"pv": "1", "type": 4, "subtype": 1, "extra": 0, "rawdata": {"result": {"code": 0}}})");
    std::string error;
    EXPECT_TRUE(Fetch(&error));
    EXPECT_TRUE(orgs.empty());
    server.setRawAnswer("group/get_struct_groups",
                        R"({"pv": "1", "type": 4, "subtype": 1, "rawdata": {"result": {"code": 0}, "orgs": "none"}})");
    EXPECT_TRUE(Fetch(&error));
    EXPECT_TRUE(groups.empty());
}

TEST_F(CmsStructRequest, RefusalGivesTheServersText)
{
    server.setRawAnswer("group/get_struct_groups",
                        CmsTestServer::styled(CmsTestServer::envelope(Json::Value(), 4, "没有组织")));
    std::string error;
    EXPECT_FALSE(Fetch(&error));
    EXPECT_EQ(error, "没有组织");
}

TEST_F(CmsStructRequest, RepeatsAfterTimeOuts)
{
    // Two silent attempts run into the time-out, the third is served.
    CSHttpClient::SetLeastPostTimeout(0);
    server.front().failNext(2, FaultFront::Mode::Silent);
    std::string error;
    EXPECT_TRUE(Fetch(&error)) << error;
    EXPECT_EQ(server.attempts(), 3);
    EXPECT_EQ(server.count(), 1u);
}

TEST_F(CmsStructRequest, RepeatsAfterTlsFailures)
{
    server.front().failNext(3, FaultFront::Mode::Junk);
    std::string error;
    EXPECT_TRUE(Fetch(&error)) << error;
    EXPECT_EQ(server.attempts(), 4);
}

// A large directory takes the server longer than the usual 3 s to answer;
// both structure requests wait for it in one attempt.
TEST_F(CmsStructRequest, SlowAnswerArrivesWithinTheStructureLimit)
{
    CSHttpClient::SetLeastPostTimeout(0);
    server.setAnswerDelay(std::chrono::milliseconds(3500));
    std::string error;
    EXPECT_TRUE(Fetch(&error)) << error;
    EXPECT_EQ(groups.size(), 4u);
    EXPECT_TRUE(client.GetStructGroups(Passport(), false, &error)) << error;
    EXPECT_EQ(server.attempts(), 2);
}

TEST_F(CmsStructRequest, OtherTransferFailuresAreNotRepeated)
{
    // An untrusted certificate fails with libcurl's code 60: neither 35 nor 28.
    lumo::testing::TestCa other("Some Other CA");
    CSHttpClient::SetCaFile(other.caFile());
    std::string error = "untouched";
    EXPECT_FALSE(Fetch(&error));
    EXPECT_EQ(server.attempts(), 1);
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(orgs.empty());
}

}  // namespace
