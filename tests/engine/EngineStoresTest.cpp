#include <gtest/gtest.h>

#include <list>
#include <string>

#include "engine/CSLMWork.h"
#include "engine/EngineStores.h"
#include "records/RoomUserInfo.h"
#include "store/CSImDB.h"

namespace {

RoomUserInfo roomMember(const std::string& uid)
{
    RoomUserInfo user;
    user.roomid = "stores-room";
    user.uid = uid;
    user.jid = uid + "@lumo.im";
    user.name = "member" + uid;
    return user;
}

std::list<std::string> memberUids(CSLMWork& engine)
{
    std::list<RoomUserInfo> users;
    engine.Caches().GetRoomMembers("stores-room", users);
    std::list<std::string> uids;
    for (const RoomUserInfo& user : users)
        uids.push_back(user.uid);
    return uids;
}

// An engine reads the message store it was built with, not the process's;
// when that store opens another account's files (a sign-in to another
// account), the same engine reads the new account's rows.
TEST(EngineStores, EngineReadsItsOwnStoreAndFollowsItToTheNextAccount)
{
    CSImDB own;
    ASSERT_TRUE(own.Init("stores10001"));
    ASSERT_TRUE(own.InsertRoomUser(roomMember("2001")));
    ASSERT_TRUE(imDB->Init("stores10009"));
    ASSERT_TRUE(imDB->InsertRoomUser(roomMember("2009")));

    EngineStores stores = EngineStores::Process();
    stores.im = &own;
    CSLMWork engine(stores);
    CSLMWork processEngine;
    EXPECT_EQ(memberUids(engine), std::list<std::string>{"2001"});
    EXPECT_EQ(memberUids(processEngine), std::list<std::string>{"2009"});

    ASSERT_TRUE(own.Init("stores10002"));
    EXPECT_TRUE(memberUids(engine).empty()) << "the second account has no rows yet";
    ASSERT_TRUE(own.InsertRoomUser(roomMember("2002")));
    EXPECT_EQ(memberUids(engine), std::list<std::string>{"2002"});
}

}  // namespace
