/*
 * Checks that the invitation list comes from the store handed to the engine and not from the
 * process-wide cmsDB, with the JSON of inviter and invitee decoded on the way.
 */
#include "ui/contacts/logic/ContactsEngine.h"

#include <gtest/gtest.h>

#include "engine/CSLMWork.h"
#include "engine/EngineStores.h"
#include "store/CSCmsDB.h"

namespace {

// The inviter's name is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
OrgInvitedInfo invitation(const char* orgid, const char* inviter)
{
    OrgInvitedInfo invite;
    invite.orgid = orgid;
    invite.grpid = "1";
    invite.orgname = "示例公司";
    invite.fromjson = std::string("{\"uid\":1003,\"realname\":\"") + inviter + "\"}";
    invite.tojson = "{\"uid\":1001,\"realname\":\"张三\"}";
    return invite;
}

// The friend-confirmation window lists the invitations of the engine's own
// account, read as the engine reads them (inviter and invitee decoded).
TEST(WorkEngineContacts, InvitationsAreTheEnginesOwn)
{
    CSCmsDB own;
    ASSERT_TRUE(own.Init("invites10001"));
    ASSERT_TRUE(cmsDB->Init("invites10009"));
    bool existed = false;
    ASSERT_TRUE(own.SaveOrgInvited(invitation("5", "王五"), &existed));
    ASSERT_TRUE(cmsDB->SaveOrgInvited(invitation("9", "赵九"), &existed));

    EngineStores stores = EngineStores::Process();
    // Set before the engine is built from these stores. own is declared earlier and so outlives
    // the engine that reads it.
    stores.cms = &own;
    CSLMWork engine(stores);
    WorkEngineContacts contacts(&engine);

    std::list<OrgInvitedInfo> list;
    ASSERT_TRUE(contacts.GetOrgInviteList(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().orgid, "5");
    EXPECT_EQ(list.front().from.realname, "王五");
    EXPECT_EQ(list.front().to.realname, "张三");
}

}  // namespace
