/*
 * Runs the engine against a local HTTPS server and checks where a fetched picture or an own
 * profile card ends up: on disk, in the roster store, in the engine's caches and in the events
 * told to listeners. The fixture signs in uid 1001, plants old pictures in the account's picture
 * folder and records avatar events. A test then calls the fetch directly or takes one task off the
 * pool, and compares file, row, cached item and event. Two tests end the session around a fetch,
 * once before its task runs and once while the server holds the answer, and expect the old picture
 * to stay.
 */
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "engine/Tasks.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"
#include "support/HeldAnswer.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"

#include "EngineTestSupport.h"

// Roster and own pictures fetched by task, and the own profile card, on the
// engine with the account's real stores and a verified HTTPS picture server.
// The test runs the queued tasks and roster jobs itself.
namespace {

using enginetest::readFile;
using lumo::testing::TestCa;
using lumo::testing::TestHttpServer;

// The eight PNG signature bytes and some plain text. Tests compare these bytes with the saved
// file, so the picture need not decode.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "picture";

// Keeps avatar events as {jid, uid, url, path} and drops other kinds. The lock is needed because
// one test fetches on a second thread, which may tell the listener while the test thread reads.
class AvatarEvents : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        if (auto* avatar = dynamic_cast<CMsgRosterUpdateAvatar*>(msg)) {
            std::lock_guard<std::mutex> guard(mutex);
            seen.push_back({avatar->jid, avatar->uid, avatar->url, avatar->path});
        }
        // Released whatever its kind, and only after its strings have been copied out above.
        msg->Release();
    }
    // Returns a copy, so the caller can go through it without the lock.
    std::vector<std::vector<std::string>> Seen()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return seen;
    }

private:
    std::mutex mutex;
    std::vector<std::vector<std::string>> seen;
};

class ProfilePicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http.server().Get(R"(/p/(.*)\.png)",
                          [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
        http.server().Get("/gone.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Answers once the test lets it.
        http.server().Get("/held.png", [this](const httplib::Request&, httplib::Response& res) {
            heldPicture.hold();
            res.set_content(kPng, "image/png");
        });
        http.start();
        // A static setting, made before the first fetch: without it the client could not verify
        // the test CA's certificate.
        CSHttpClient::SetCaFile(ca.caFile());
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        ASSERT_TRUE(engine.SetPhone("13800000000"));
        // Old() writes into this folder, so it must exist before a test plants a picture.
        ASSERT_TRUE(engine.CreateAppearDir());
        engine.AddEventListener(&events);
    }
    void TearDown() override
    {
        // Comes first, for a test that stopped before letting the answer go: a handler still held
        // would keep the server from ending.
        heldPicture.release();
        while (engine.TaskPool().QueuedCount() > 0)
            engine.TaskPool().RunOne();
        // The listener is declared after the engine and so destroyed before it; left registered,
        // the engine would hold a dangling pointer.
        engine.RemoveEventListener(&events);
    }

    std::string Url(const std::string& name) { return http.url("/p/" + name + ".png"); }
    // Plants a three-byte file, which differs from kPng, and returns its full path. Whether that
    // file still exists later shows if the engine replaced the picture.
    std::string Old(const std::string& name)
    {
        const std::string path = engine.GetAppearDir() + name;
        writeFileBytes(path, "old", 3);
        return path;
    }

    // Friend 2002, in the roster store and cache, with an old picture on disk.
    void KeepFriendWithOldPicture(RosterInfo& item)
    {
        item.jid = "2002@lumo.im";
        item.uid = "2002";
        item.sub = "both";
        item.photourllocalstore = Old("old-2002.png");
        // Store and cache start from the same item, so a test can check that both changed or that
        // neither did.
        std::list<RosterInfo> stored{item};
        ASSERT_TRUE(rstDB->ReplaceRoster(stored));
        engine.SetRosterList(stored);
    }
    // Counts requests by exact path, such as "/p/late.png"; 0 means that the server was never
    // asked.
    int requestsFor(const std::string& path)
    {
        int n = 0;
        for (const auto& request : http.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // Before the server, whose handler may still be in it as the server ends.
    lumo::testing::HeldAnswer heldPicture;
    // Declared before the server, which is built from it.
    TestCa ca;
    TestHttpServer http{ca};
    CSLMWork engine;
    AvatarEvents events;
};

// The first fetch meets a 404 and must leave file and listeners alone; the second succeeds, and
// only then do file, cache, row and event move to the new path.
TEST_F(ProfilePicturesTest, ARosterPictureReplacesTheOldOneOnlyWhenFetched)
{
    RosterInfo item;
    ASSERT_NO_FATAL_FAILURE(KeepFriendWithOldPicture(item));

    RosterInfo failing = item;
    failing.photourl = http.url("/gone.png");
    engine.GetRosterAppear(failing);
    EXPECT_TRUE(events.Seen().empty());
    EXPECT_TRUE(fileExists(item.photourllocalstore)) << "a failed fetch keeps the old picture";

    item.photourl = Url("new");
    engine.GetRosterAppear(item);
    const std::string path = engine.Downloads().AppearPathOf(item.photourl);
    EXPECT_EQ(readFile(path), kPng);
    EXPECT_FALSE(fileExists(item.photourllocalstore));
    const auto seen = events.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"2002@lumo.im", "2002", item.photourl, path}));
    RosterInfo cached;
    ASSERT_TRUE(engine.FindRosterItem("2002", cached));
    EXPECT_EQ(cached.photourllocalstore, path);
    RosterInfo row;
    // The store looks the friend up by number, the cache above by text; both must name the new
    // file.
    ASSERT_TRUE(rstDB->SelectRosterByUid(2002, row));
    EXPECT_EQ(row.photourllocalstore, path);

    // Its task is queued but runs nothing.
    EXPECT_TRUE(engine.AsyncGetRosterAppear(item));
    ASSERT_EQ(engine.TaskPool().QueuedCount(), 1);
    EXPECT_EQ(engine.TaskPool().RunOne(), TaskGetRosterAppear::kKind);
    // Still the one event of the direct fetch; a repeated fetch that told the listeners would make
    // it 2.
    EXPECT_EQ(events.Seen().size(), 1u);
}

TEST_F(ProfilePicturesTest, TheOwnCardReachesStoreRosterMapAndProfileThenItsPicture)
{
    UserInfo own;
    own.photolocal = Old("own-old.png");
    engine.Account().SetOwnInfo(own);
    // The mix is deliberate: "fav" must land in hobby and "self.avatar" in photoUrl, while "uid"
    // 9999 must not displace the account's own 1001.
    const std::list<std::pair<std::string, std::string>> fields{
        {"name", "张三"},
        {"mobile", "13800000000"},
        {"email", "z@x.cn"},
        {"sex", "1"},
        {"uid", "9999"},
        {"fav", "chess"},
        {"unknown", "ignored"},
        {"self.signature", "hello"},
        {"self.avatar", Url("me")},
    };
    engine.OnRecvSelfVcard(fields);

    UserInfo profile = engine.Account().GetOwnInfo();
    EXPECT_EQ(profile.displayName, "张三");
    EXPECT_EQ(profile.signature, "hello");
    EXPECT_EQ(profile.hobby, "chess");
    EXPECT_EQ(profile.photoUrl, Url("me"));
    std::list<UserInfo> cards;
    ASSERT_TRUE(rstDB->SelectUserInfos("1001", 11, &cards));
    ASSERT_EQ(cards.size(), 1u) << "the own card, whatever uid the fields name";
    EXPECT_EQ(cards.front().email, "z@x.cn");
    UidAppearInfo appear;
    ASSERT_TRUE(engine.LookupUidAppear(1001, appear));
    EXPECT_EQ(appear.signature, "hello");

    // No roster thread runs here, so the waiting roster work is done by hand until the call
    // returns false; the own item is looked up only after that.
    while (engine.Roster().DealRosterCompare()) {
    }
    RosterInfo ownItem;
    ASSERT_TRUE(engine.FindRosterItem("1001", ownItem));
    EXPECT_EQ(ownItem.displayname, "张三");

    // The picture comes by task.
    ASSERT_EQ(engine.TaskPool().QueuedCount(), 1);
    EXPECT_EQ(engine.TaskPool().RunOne(), TaskGetSelfAppear::kKind);
    const std::string path = engine.Downloads().AppearPathOf(Url("me"));
    EXPECT_EQ(engine.Account().GetOwnInfo().photolocal, path);
    EXPECT_EQ(readFile(path), kPng);
    EXPECT_FALSE(fileExists(own.photolocal));
    // Emptied so that what follows speaks of this query alone.
    cards.clear();
    ASSERT_TRUE(rstDB->SelectUserInfos("1001", 11, &cards));
    EXPECT_EQ(cards.front().photolocal, path);

    // A second card updates the same row.
    engine.OnRecvSelfVcard({{"name", "张三丰"}});
    cards.clear();
    ASSERT_TRUE(rstDB->SelectUserInfos("1001", 11, &cards));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards.front().displayName, "张三丰");
}

// The own picture asked for before a sign-out is neither fetched nor kept
// in the next session.
TEST_F(ProfilePicturesTest, AnEndedSessionsOwnPictureIsNotFetched)
{
    UserInfo own;
    own.photolocal = Old("own-old.png");
    engine.Account().SetOwnInfo(own);
    UserInfo asked = own;
    asked.photoUrl = Url("late");
    // Queued while the first session is still on; the task is run only after the next one has
    // begun.
    ASSERT_TRUE(engine.AsyncGetSelfAppear(asked));
    engine.Account().Session().End();
    engine.Account().Session().Begin();
    EXPECT_EQ(engine.TaskPool().RunOne(), TaskGetSelfAppear::kKind);
    // No request at all shows that the task stopped before the fetch, not that it dropped a
    // fetched picture.
    EXPECT_EQ(requestsFor("/p/late.png"), 0);
    EXPECT_EQ(engine.Account().GetOwnInfo().photolocal, own.photolocal);
    EXPECT_TRUE(fileExists(own.photolocal));
}

// A roster picture that comes after the sign-out changes nothing and is not told.
TEST_F(ProfilePicturesTest, ARosterPictureAfterTheEndIsNotKept)
{
    RosterInfo item;
    ASSERT_NO_FATAL_FAILURE(KeepFriendWithOldPicture(item));
    item.photourl = http.url("/held.png");
    // On its own thread, since the call waits for the held answer. It uses item by reference, so
    // the test leaves item unchanged until the join.
    std::thread fetch([&] { engine.GetRosterAppear(item); });
    EXPECT_TRUE(heldPicture.waitArrived());  // not ASSERT: the fetch is joined whatever happens
    // The new session begins before the answer is let go, so a check that some session is on would
    // not be enough: the fetch has to notice that its own has ended.
    engine.Account().Session().End();
    engine.Account().Session().Begin();
    heldPicture.release();
    fetch.join();

    EXPECT_TRUE(events.Seen().empty());
    EXPECT_TRUE(fileExists(item.photourllocalstore));
    RosterInfo cached;
    ASSERT_TRUE(engine.FindRosterItem("2002", cached));
    EXPECT_EQ(cached.photourllocalstore, item.photourllocalstore);
    RosterInfo row;
    ASSERT_TRUE(rstDB->SelectRosterByUid(2002, row));
    EXPECT_EQ(row.photourllocalstore, item.photourllocalstore);
}

// Uid 7 is in the map and 8 is not. A miss returns false and leaves the caller's value as it was,
// and neither lookup sends a request.
TEST_F(ProfilePicturesTest, FindUidAppearAnswersFromTheMapOnly)
{
    std::map<int, UidAppearInfo> map;
    map[7].uid = 7;
    map[7].signature = "seven";
    engine.SetUidAppearMap(map);
    UidAppearInfo out;
    EXPECT_TRUE(engine.FindUidAppear(7, out));
    EXPECT_EQ(out.signature, "seven");
    UidAppearInfo untouched;
    untouched.signature = "keep";
    EXPECT_FALSE(engine.FindUidAppear(8, untouched));
    EXPECT_EQ(untouched.signature, "keep");
    EXPECT_EQ(http.requests().size(), 0u);
}

}  // namespace
