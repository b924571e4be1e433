#pragma once

#include <gtest/gtest.h>

#include "directory/CSCmsClient.h"
#include "directory/CSCmsRpcTable.h"
#include "directory/CmsTestServer.h"
#include "foundation/CSHttpClient.h"

namespace lumo::testing {

// A client bound to the shipped request table and to a fresh test double,
// trusting the double's test CA. A post's own 3 s limits would turn an answer
// or a refusal into a time-out on a loaded machine: each post may take
// kLeastPostMs; a case about those limits sets the floor back to 0.
class CmsClientFixture : public ::testing::Test {
protected:
    static constexpr long kLeastPostMs = 120000;

    void SetUp() override
    {
        CSHttpClient::SetCaFile(server.caFile());
        CSHttpClient::SetLeastPostTimeout(kLeastPostMs);
        ASSERT_TRUE(table.LoadFile());
        ASSERT_TRUE(table.Parse());
        ASSERT_TRUE(client.Init(&table));
        ASSERT_TRUE(client.SetUrl(server.url()));
    }

    void TearDown() override { CSHttpClient::SetLeastPostTimeout(0); }

    // The passport of the double's standard account.
    static CmsPassport Passport()
    {
        CmsPassport p;
        p.uid = 1001;
        p.expires = 86400;
        p.token = "tok-1001";
        return p;
    }

    CmsTestServer server;
    CSCmsRpcTable table;
    CSCmsClient client;
};

}  // namespace lumo::testing
