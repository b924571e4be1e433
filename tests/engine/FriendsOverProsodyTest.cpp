#include <gtest/gtest.h>

#include <csignal>
#include <list>
#include <string>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "store/CSRstDB.h"
#include "support/EngineFixture.h"

// Two engines become friends through Prosody with our modules, as two people
// do in the windows: one asks, the other accepts. (A named namespace: the
// test files of this folder are compiled in batches.)
namespace friends_over_prosody {

// An account with a roster store of its own: the process's one would be
// shared by both engines.
struct FriendAccount : lumo::testing::EngineAccountBase {
    FriendAccount(std::string id, std::string person)
        : EngineAccountBase(std::move(id), std::move(person)), opened(roster.Init("1390000" + uid))
    {}
    CSLMWork& work() override { return engine; }

    EngineStores stores()
    {
        EngineStores own = lumo::testing::storesWithMessages(store);
        own.rst = &roster;
        return own;
    }
    RosterInfo cached(const std::string& contactUid)
    {
        RosterInfo item;
        engine.FindRosterItem(contactUid, item);
        return item;
    }
    RosterInfo stored(const std::string& contactUid)
    {
        RosterInfo item;
        roster.SelectRosterByUid(std::stoi(contactUid), item);
        return item;
    }

    CSRstDB roster;
    bool opened;
    CSLMWork engine{stores()};
};

class FriendsOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        for (FriendAccount* account : {&c, &b}) {
            ASSERT_TRUE(account->opened);
            ASSERT_NO_FATAL_FAILURE(addPerson(account->uid, account->name));
        }
        ASSERT_NO_FATAL_FAILURE(start());
        // What the directory holds about each: the chat server names its
        // roster items with it.
        for (FriendAccount* account : {&c, &b}) {
            lumo::testing::ProsodyServer::DirectoryEntry entry;
            entry.name = account->name;
            ASSERT_TRUE(server.setDirectoryEntry(server.jid(account->uid), entry)) << server.lastError();
            ASSERT_NO_FATAL_FAILURE(prepare(*account, "friends" + account->uid));
            ASSERT_TRUE(account->engine.CreateRosterCompareThread());
            ASSERT_NO_FATAL_FAILURE(connect(*account));
        }
    }

    void TearDown() override
    {
        for (FriendAccount* account : {&c, &b}) {
            stop(*account);
            account->engine.Thread(CSLMWork::RosterCompareThread).join();
        }
    }

    FriendAccount c{"10004", "刘洋"};
    FriendAccount b{"10002", "王芳"};
};

// C asks, B accepts once: the server approves B's request back for C, who
// asked first, so both have each other as friends, named, at once, and C is
// never asked to accept.
TEST_F(FriendsOverProsody, OneAcceptanceMakesBothFriendsWithTheirNames)
{
    ASSERT_EQ(c.engine.AddFriend(b.uid, "我是刘洋"), 0);
    std::list<SubAskData> asks;
    ASSERT_TRUE(waitLong([&] { return b.engine.GetSubAskList(asks) && asks.size() == 1; }));
    EXPECT_EQ(asks.front().fromuid, c.uid);
    EXPECT_EQ(asks.front().fromname, c.name);

    ASSERT_EQ(b.engine.AgreeFriend(c.uid), 0);
    EXPECT_TRUE(waitLong([&] { return c.cached(b.uid).sub == "both" && b.cached(c.uid).sub == "both"; },
                         std::chrono::seconds(30)))
        << "C has B as \"" << c.cached(b.uid).sub << "\", B has C as \"" << b.cached(c.uid).sub << "\"";
    for (auto [owner, contact] : {std::pair<FriendAccount*, FriendAccount*>{&c, &b}, {&b, &c}}) {
        SCOPED_TRACE(owner->name);
        EXPECT_EQ(owner->cached(contact->uid).displayname, contact->name);
        EXPECT_EQ(owner->stored(contact->uid).displayname, contact->name) << "rst.db";
        EXPECT_EQ(owner->stored(contact->uid).sub, "both");
    }
    EXPECT_EQ(c.events.count(CMsgSubscribe::kCategory, CMsgSubscribe::kKind), 0u) << "no request back to accept";
    asks.clear();
    c.engine.GetSubAskList(asks);
    EXPECT_TRUE(asks.empty());
}

}  // namespace friends_over_prosody
