#include <gtest/gtest.h>

#include <thread>

#include "ContactsTestSupport.h"

using namespace contactstest;

namespace {

class ContactDetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.opened);
        ASSERT_TRUE(bindDirectory(world, server));
        Json::Value info(Json::objectValue);
        info["uid"] = 3003;
        info["realname"] = "王五";
        server.fixture().userinfo[3003] = info;
        lumo::testing::CmsTestAccount someone;
        someone.mobile = "13900003003";
        someone.uid = 3003;
        server.fixture().accounts.push_back(someone);
    }

    lumo::testing::CmsTestServer server;
    ContactsWorld world;
};

TEST_F(ContactDetailsTest, FriendStateFollowsTheFirstQualifyingEntry)
{
    std::list<RosterInfo> roster{rosterItem("1", "from", "a"), rosterItem("1", "both", "a2"),
                                 rosterItem("2", "to", "b"), rosterItem("3", "none", "c"), rosterItem("4", "both", "d")};
    std::next(roster.begin(), 2)->startag = 1;
    world.caches.SetRosterList(roster);
    const struct {
        const char* uid;
        int state;
    } rows[] = {{"1", 1}, {"2", 2}, {"3", 0}, {"4", 1}, {"5", 0}};
    for (const auto& row : rows)
        EXPECT_EQ(world.details.GetFriendState(row.uid), row.state) << row.uid;
}

TEST_F(ContactDetailsTest, CachesAnswerBeforeTheDirectory)
{
    ASSERT_TRUE(world.folders.CreateAppearDir());
    RosterInfo friendItem = rosterItem("2002", "both", "张三");
    friendItem.remark = "roster remark";
    world.caches.SetRosterList({friendItem});
    CmsMemberInfoEx alsoMember = member(1, 10, 2002, "张三");
    alsoMember.mobile = "13900002002";
    world.caches.SetMemberList({alsoMember});
    std::map<int, UidAppearInfo> map;
    map[2002].signature = "it&apos;s";
    map[2002].photourllocalstore = "/gone.png";
    world.caches.SetUidAppearMap(map);

    RoomUserInfo out;
    out.pyqname = "old";
    EXPECT_TRUE(world.details.FillContactInfo("2002", out));
    EXPECT_EQ(out.mobile, "13900002002") << "from the member cache";
    EXPECT_EQ(out.signature, "it's") << "the map's signature replaces the roster remark";
    EXPECT_EQ(out.photourllocalstore, "") << "the map's file is gone";
    EXPECT_EQ(out.pyqname, "oldzhangsan") << "keys are appended";
    EXPECT_EQ(out.jid, "2002@lumo.im");
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(ContactDetailsTest, UnknownContactsAskTheDirectoryAtMostThreeTimes)
{
    RoomUserInfo known;
    EXPECT_TRUE(world.details.FillContactInfo("3003", known));
    EXPECT_EQ(known.name, "王五");
    EXPECT_EQ(known.mobile, "13900003003");
    EXPECT_EQ(known.pyqname, "wangwu");

    server.setRawAnswer("user/get_userinfo", "{\"result\" : 1}");
    const size_t before = server.count();
    RoomUserInfo nobody;
    EXPECT_FALSE(world.details.FillContactInfo("4004", nobody));
    EXPECT_EQ(nobody.jid, "4004@lumo.im");
    EXPECT_EQ(server.count() - before, 3u);

    // The chat client's thread never waits for the directory.
    const size_t atStart = server.count();
    std::thread chat([&] {
        world.details.MarkChatThread();
        RoomUserInfo record;
        EXPECT_FALSE(world.details.FillContactInfo("3003", record));
        EXPECT_EQ(record.jid, "3003@lumo.im");
    });
    chat.join();
    EXPECT_EQ(server.count(), atStart);
}

}  // namespace
