#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/CMsgEvents.h"
#include "PictureServerDouble.h"
#include "engine/CSLMWork.h"
#include "foundation/PathUtil.h"
#include "store/CSRstDB.h"
#include "support/EngineFixture.h"

// Two engines become friends through Prosody with our modules, as two people
// do in the windows: one asks, the other accepts, or both ask; and end it,
// with the other signed in or away. (A named namespace: the test files of
// this folder are compiled in batches.)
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
    bool listsAsFriend(const std::string& contactUid)
    {
        std::list<RosterInfo> friends;
        engine.GetFriendItems(friends);
        return std::any_of(friends.begin(), friends.end(),
                           [&](const RosterInfo& item) { return item.uid == contactUid; });
    }
    // Whether the windows were told the roster change "operation uid".
    bool told(const std::string& change)
    {
        for (const auto& seen : events.of(CMsgRosterAddDelModify::kCategory, CMsgRosterAddDelModify::kKind)) {
            if (std::find(seen.texts.begin(), seen.texts.end(), change) != seen.texts.end())
                return true;
        }
        return false;
    }

    CSRstDB roster;
    bool opened;
    bool running = true;
    CSLMWork engine{stores()};
};

// Someone the chat server does not know.
const char kNobody[] = "10077";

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
        for (FriendAccount* account : {&c, &b, again.get()}) {
            if (account && account->running)
                signOut(*account);
        }
    }

    void signOut(FriendAccount& account)
    {
        stop(account);
        account.engine.Thread(CSLMWork::RosterCompareThread).join();
        account.running = false;
    }

    // The account signed in again, as after a restart: a new engine whose
    // caches come from the account's rst.db.
    void restart(FriendAccount& account)
    {
        again = std::make_unique<FriendAccount>(account.uid, account.name);
        ASSERT_TRUE(again->opened);
        again->engine.LoadCaches();
        ASSERT_NO_FATAL_FAILURE(prepare(*again, "friends" + account.uid));
        ASSERT_TRUE(again->engine.CreateRosterCompareThread());
        ASSERT_NO_FATAL_FAILURE(connect(*again));
    }

    // C asks, B accepts, and both hold each other as friends.
    void makeFriends()
    {
        ASSERT_EQ(c.engine.AddFriend(b.uid, "我是刘洋"), 0);
        std::list<SubAskData> asks;
        ASSERT_TRUE(waitLong([&] { return b.engine.GetSubAskList(asks) && asks.size() == 1; }));
        ASSERT_EQ(b.engine.AgreeFriend(c.uid), 0);
        ASSERT_TRUE(waitLong([&] { return c.listsAsFriend(b.uid) && b.listsAsFriend(c.uid); }));
    }

    FriendAccount c{"10004", "刘洋"};
    FriendAccount b{"10002", "王芳"};
    std::unique_ptr<FriendAccount> again;  // one of them signed in again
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

// C asks B; B, before answering, asks C: the second request completes the
// friendship on both sides at once, as one acceptance does, and neither is
// left a request to accept.
TEST_F(FriendsOverProsody, AskingEachOtherMakesBothFriends)
{
    ASSERT_EQ(c.engine.AddFriend(b.uid, "我是刘洋"), 0);
    std::list<SubAskData> asks;
    ASSERT_TRUE(waitLong([&] { return b.engine.GetSubAskList(asks) && asks.size() == 1; }));

    ASSERT_EQ(b.engine.AddFriend(c.uid, "我是王芳"), 0);
    EXPECT_TRUE(waitLong([&] { return c.cached(b.uid).sub == "both" && b.cached(c.uid).sub == "both"; },
                         std::chrono::seconds(30)))
        << "C has B as \"" << c.cached(b.uid).sub << "\", B has C as \"" << b.cached(c.uid).sub << "\"";
    for (auto [owner, contact] : {std::pair<FriendAccount*, FriendAccount*>{&c, &b}, {&b, &c}}) {
        SCOPED_TRACE(owner->name);
        EXPECT_TRUE(owner->listsAsFriend(contact->uid));
        EXPECT_EQ(owner->stored(contact->uid).sub, "both") << "rst.db";
        EXPECT_TRUE(waitLong([&] { return owner->told("1 " + contact->uid); })) << "the windows add the friend";
        asks.clear();
        owner->engine.GetSubAskList(asks);
        EXPECT_TRUE(asks.empty()) << "nothing left to accept";
    }
    EXPECT_EQ(c.events.count(CMsgSubscribe::kCategory, CMsgSubscribe::kKind), 0u);
}

// B deletes C: the friendship ends on both sides, C is told, and neither
// lists the other, C also after signing in again.
TEST_F(FriendsOverProsody, DeletingAFriendEndsItOnBothSides)
{
    ASSERT_NO_FATAL_FAILURE(makeFriends());
    ASSERT_EQ(b.engine.DelFriend(c.uid), 0);
    EXPECT_TRUE(waitLong([&] { return !c.listsAsFriend(b.uid) && !b.listsAsFriend(c.uid); }, std::chrono::seconds(30)))
        << "C has B as \"" << c.cached(b.uid).sub << "\", B has C as \"" << b.cached(c.uid).sub << "\"";
    // The server's last word on it is the item's removal; a request each
    // then makes is pushed after it, so once that is in, the deletion's
    // pushes have all been handled, in whichever order with the notices.
    for (FriendAccount* account : {&c, &b}) {
        ASSERT_EQ(account->engine.AddFriend(kNobody, ""), 0);
        ASSERT_TRUE(waitLong([&] { return !account->cached(kNobody).jid.empty(); })) << account->name;
    }
    for (auto [owner, contact] : {std::pair<FriendAccount*, FriendAccount*>{&c, &b}, {&b, &c}}) {
        SCOPED_TRACE(owner->name);
        EXPECT_EQ(owner->stored(contact->uid).jid, "") << "rst.db";
        EXPECT_EQ(owner->engine.GetFriendState(contact->uid), 0);
    }
    EXPECT_TRUE(waitLong([&] { return c.told("2 " + b.uid); })) << "C's windows drop B";

    // Signed in again, with a friend kept from a server that forgot him: his
    // removal tells when the sign-in's roster has been compared.
    signOut(c);
    RosterInfo forgotten = friendOf(b);
    forgotten.uid = "10099";
    forgotten.jid = server.jid(forgotten.uid);
    std::list<RosterInfo> kept;
    c.roster.SelectRosters(0, "", kept);
    kept.push_back(forgotten);
    ASSERT_TRUE(c.roster.ReplaceRoster(kept));
    ASSERT_NO_FATAL_FAILURE(restart(c));
    ASSERT_TRUE(waitLong([&] { return again->told("2 10099"); }));
    EXPECT_FALSE(again->listsAsFriend(b.uid));
    EXPECT_FALSE(again->told("1 " + b.uid));
    EXPECT_TRUE(again->stored(b.uid).jid.empty());
}

// C is away while B deletes him: at C's next sign-in the whole roster no
// longer holds B, and B leaves C's caches, rst.db and windows.
TEST_F(FriendsOverProsody, AFriendshipEndedWhileAwayLeavesAtTheNextSignIn)
{
    ASSERT_NO_FATAL_FAILURE(makeFriends());
    ASSERT_TRUE(waitLong([&] { return c.stored(b.uid).sub == "both"; }));
    signOut(c);
    ASSERT_EQ(b.engine.DelFriend(c.uid), 0);
    ASSERT_TRUE(waitLong([&] { return b.cached(c.uid).jid.empty(); }));

    ASSERT_NO_FATAL_FAILURE(restart(c));
    EXPECT_TRUE(waitLong([&] { return again->told("2 " + b.uid); })) << "the windows drop B";
    EXPECT_TRUE(again->cached(b.uid).jid.empty());
    EXPECT_TRUE(again->stored(b.uid).jid.empty()) << "rst.db";
    EXPECT_FALSE(again->listsAsFriend(b.uid));
}

// B has a picture of his own when C asks him: once friends, C has it in
// his roster, its store and his windows at once, without B publishing
// again; and a friend stored without his picture (by an older client) gets
// it at C's next sign-in.
TEST_F(FriendsOverProsody, ANewFriendComesWithHisPicture)
{
    enginetest::PictureServerDouble pictures;
    const std::string url = pictures.url("/p/10002-own.png");
    lumo::testing::ProsodyServer::DirectoryEntry entry;
    entry.name = b.name;
    entry.photoUrl = url;
    ASSERT_TRUE(server.setDirectoryEntry(server.jid(b.uid), entry)) << server.lastError();
    auto picturesFrom = [&](FriendAccount& account) {
        account.engine.Account().SetAccountMobile("139" + account.uid);
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = "127.0.0.1";
        file.port = pictures.port();
        account.engine.Account().SetServerResources({file});
        ASSERT_TRUE(account.engine.CreateAppearDir());
    };
    ASSERT_NO_FATAL_FAILURE(picturesFrom(c));
    const std::string path = c.engine.Downloads().AppearPathOf(url);
    ASSERT_FALSE(path.empty());
    auto toldPicture = [](FriendAccount& account, const std::string& uid) {
        for (const auto& seen : account.events.of(2, 5)) {
            if (seen.texts.size() == 4 && seen.texts[1] == uid)
                return true;
        }
        return false;
    };

    ASSERT_NO_FATAL_FAILURE(makeFriends());
    EXPECT_TRUE(waitLong([&] { return toldPicture(c, b.uid); })) << "the windows are told";
    EXPECT_TRUE(fileExists(path));
    EXPECT_TRUE(waitLong([&] { return c.cached(b.uid).photourllocalstore == path; }))
        << c.cached(b.uid).photourllocalstore;
    EXPECT_TRUE(waitLong([&] { return c.stored(b.uid).photourllocalstore == path; })) << "rst.db";
    EXPECT_EQ(c.cached(b.uid).photourl, url);

    // As an older client left it: the friend stored without his picture.
    ASSERT_TRUE(c.roster.UpdateRosterPhoto(server.jid(b.uid), "", 0));
    ASSERT_EQ(std::remove(path.c_str()), 0);
    signOut(c);
    again = std::make_unique<FriendAccount>(c.uid, c.name);
    ASSERT_TRUE(again->opened);
    again->engine.LoadCaches();
    ASSERT_NO_FATAL_FAILURE(prepare(*again, "friends" + c.uid));
    ASSERT_NO_FATAL_FAILURE(picturesFrom(*again));
    ASSERT_TRUE(again->engine.CreateRosterCompareThread());
    ASSERT_NO_FATAL_FAILURE(connect(*again));
    EXPECT_TRUE(waitLong([&] { return toldPicture(*again, b.uid); }));
    EXPECT_TRUE(waitLong([&] { return again->stored(b.uid).photourllocalstore == path && fileExists(path); }));
}

}  // namespace friends_over_prosody
