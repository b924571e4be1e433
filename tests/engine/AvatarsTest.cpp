/*
 * Drives the avatar side of the contacts code against real stores: uids wait until both the
 * organisation and the appearance side are ready, leave as one job, and come back as a keyed batch
 * that is merged into the avatar map. Jobs carry the session ticket they were made under, so many
 * tests end and restart the session between two steps and check that nothing crosses over. Also
 * covered are avatar files on disk, inviter profiles read from JSON, the answer to an organisation
 * invitation, and callbacks chosen by key.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ContactsTestSupport.h"
#include "support/HeldAnswer.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"
#include "store/RegCmsInfo.h"
#include "store/CSCmsDB.h"
#include "records/OrgInvitedInfo.h"
#include "store/CSUhaDB.h"

using namespace contactstest;

namespace {

class AvatarsTest : public ::testing::Test {
protected:
    // The tests write picture files straight into the appearance folder, so it has to exist before
    // they run.
    void SetUp() override
    {
        ASSERT_TRUE(world.opened);
        ASSERT_TRUE(world.folders.CreateAppearDir());
    }
    ContactsWorld world;
};

TEST_F(AvatarsTest, TheWorkerHandsOnItsUidsOnceWhenBothSidesAreReady)
{
    // The uids are tied to the current session's ticket. That ticket must still be live when they
    // are handed on, see AnEndedSessionsUidsAreNotHandedOn.
    world.avatars.SetPendingUids({"1", "2"}, world.account.Session().Current());
    const struct {
        bool org;
        bool appear;
        bool ready;
    } rows[] = {{false, false, false}, {true, false, false}};
    // With neither side ready, and then with the organisation side alone, the gate stays shut. It
    // opens only at the SetAppearReady after the loop.
    for (const auto& row : rows) {
        world.avatars.SetOrgReady(row.org);
        if (row.appear)
            world.avatars.SetAppearReady();
        EXPECT_EQ(world.avatars.IsUidAppearReady(), row.ready);
    }
    world.avatars.SetAppearReady();
    EXPECT_TRUE(world.avatars.IsUidAppearReady());
    // The second call also reports success but queues nothing more: a single job with both uids
    // comes out below, and the next pop finds none.
    EXPECT_TRUE(world.avatars.DealUidAppear());
    EXPECT_TRUE(world.avatars.DealUidAppear());
    UidListJob job;
    ASSERT_TRUE(world.avatars.PopUidListJob(job));
    EXPECT_EQ(job.uids, (std::list<std::string>{"1", "2"}));
    EXPECT_EQ(job.taken, 0);
    EXPECT_FALSE(world.avatars.PopUidListJob(job)) << "busy stays set";
    // Handing the uids on closes the gate again, though both sides were reported ready.
    EXPECT_FALSE(world.avatars.IsUidAppearReady());
}

TEST_F(AvatarsTest, MapUpdatesKeepToTheirKindAndOldFilesGoOnlyWhenAsked)
{
    std::map<int, UidAppearInfo> map;
    map[7].uid = 7;
    map[7].signature = "old";
    map[8].uid = 8;
    world.caches.SetUidAppearMap(map);

    // The number picks what is updated: 2 sets the picture's address and local path, 1 sets the
    // signature. The empty last argument of the signature update must not wipe the "/local/a.png"
    // stored just before. Uid 9 has no entry in the map, so its update is dropped.
    world.avatars.UpdateUidAppear("7", 2, "https://h/a.png", "/local/a.png");
    world.avatars.UpdateUidAppear("7", 1, "new sign", "");
    world.avatars.UpdateUidAppear("9", 1, "stranger", "");
    UidAppearInfo out;
    ASSERT_TRUE(world.avatars.LookupUidAppear(7, out));
    EXPECT_EQ(out.photourl, "https://h/a.png");
    EXPECT_EQ(out.photourllocalstore, "/local/a.png");
    EXPECT_EQ(out.signature, "new sign");
    EXPECT_FALSE(world.avatars.LookupUidAppear(9, out)) << "no entry is made";

    const std::string oldFile = writeFile(world.folders.GetAppearDir() + "old.png");
    const std::string keptFile = writeFile(world.folders.GetAppearDir() + "kept.png");
    // An old picture file is removed when photostatus is 2 and kept when it is 1. The third entry
    // has status 2 but no old path, so there is no file to remove and the merge must cope with
    // that.
    UidAppearInfo drop;
    drop.uid = 7;
    drop.photostatus = 2;
    drop.oldphotourllocalstore = oldFile;
    UidAppearInfo keep;
    keep.uid = 8;
    keep.photostatus = 1;
    keep.oldphotourllocalstore = keptFile;
    UidAppearInfo empty;
    empty.uid = 8;
    empty.photostatus = 2;
    UidAppearInfo fresh;
    fresh.uid = 10;
    fresh.signature = "new";
    std::list<UidAppearInfo> changed{drop, keep, empty};
    std::list<UidAppearInfo> added{fresh};
    world.caches.MergeAndSaveUidAppears(changed, added);
    EXPECT_FALSE(fileExists(oldFile));
    EXPECT_TRUE(fileExists(keptFile));
    std::map<int, UidAppearInfo> stored;
    ASSERT_TRUE(uhaDB->LoadUidAppears(&stored));
    // Indexing a std::map makes a blank entry for a missing key, so it is the text "new" that
    // proves the row for uid 10 was saved. Its photosize was never set and has to read back as 0.
    EXPECT_EQ(stored[10].signature, "new");
    EXPECT_EQ(stored[10].photosize, 0);
}

TEST_F(AvatarsTest, AvatarPathOfAUidNeedsItsFile)
{
    const std::string there = writeFile(world.folders.GetAppearDir() + "there.png");
    std::map<int, UidAppearInfo> map;
    // Uid 1 has a path whose file exists, and uid 2 a path without a file. Uid 3 has no entry, and
    // the last lookup passes an empty uid. The last three all give an empty path, so a caller
    // never receives the name of a picture that is gone.
    map[1].photourllocalstore = there;
    map[2].photourllocalstore = world.folders.GetAppearDir() + "deleted.png";
    world.caches.SetUidAppearMap(map);
    EXPECT_EQ(world.avatars.GetAvatarPathByUid("1"), there);
    EXPECT_EQ(world.avatars.GetAvatarPathByUid("2"), "");
    EXPECT_EQ(world.avatars.GetAvatarPathByUid("3"), "");
    EXPECT_EQ(world.avatars.GetAvatarPathByUid(""), "");
}

TEST_F(AvatarsTest, InviterProfilesTakeOnlyWellTypedKeys)
{
    OrgInviteUser user;
    // A value no answer here contains, so it shows whether the parser touched the field. The JSON
    // gives sex as the text "1", which is skipped without failing the whole parse, while the
    // number 42 is taken for uid.
    user.sex = 9;
    EXPECT_TRUE(world.avatars.ParseUserInfoJson(
        "{\"birthday\":\"1990\",\"email\":\"e@x\",\"fav\":\"f\",\"realname\":\"王\",\"remark\":\"r\","
        "\"sex\":\"1\",\"telphone\":\"010\",\"uid\":42}",
        user));
    EXPECT_EQ(user.realname, "王");
    EXPECT_EQ(user.sex, 9) << "a sex given as text leaves the number";
    EXPECT_EQ(user.uid, 42);
    EXPECT_EQ(user.telphone, "010");
    // Text that is not JSON gives false and leaves the caller's record as it was.
    OrgInviteUser untouched;
    untouched.email = "keep";
    EXPECT_FALSE(world.avatars.ParseUserInfoJson("{broken", untouched));
    EXPECT_EQ(untouched.email, "keep");
}

// Answering an invitation: the passport comes from the account's cms.db row,
// the invitation row goes whatever the server says.
TEST(ConfirmOrgInvite, TheInvitationIsDroppedWhateverTheAnswer)
{
    lumo::testing::CmsTestServer server;
    ContactsWorld world;
    ASSERT_TRUE(world.opened);
    ASSERT_TRUE(bindDirectory(world, server));
    auto storeInvitation = [] {
        OrgInvitedInfo row;
        row.orgid = "1";
        row.grpid = "11";
        row.orgname = "示例公司";
        bool existed = false;
        ASSERT_TRUE(cmsDB->SaveOrgInvited(row, &existed));
    };
    // A successful select is not enough: the row must also come back with its orgid filled in.
    auto invitationStored = [] {
        OrgInvitedInfo row;
        return cmsDB->SelectOrgInvited("1", "11", row) && !row.orgid.empty();
    };

    // No account row: no passport, nothing sent.
    storeInvitation();
    int result = -1;
    EXPECT_FALSE(world.avatars.ConfirmOrgInvite("1", "11", "", true, &result));
    EXPECT_EQ(requestsNamed(server, "user/confirm_invite"), 0);
    EXPECT_FALSE(invitationStored());

    RegCmsInfo account;
    account.mobile = "13800000000";
    account.uid = 1001;
    account.token = "tok-1001";
    account.token_expires = 86400;
    // From here on the passport can be built: uid 1001 and the token of this row are what the
    // requests below must carry.
    ASSERT_TRUE(cmsDB->InsertRegCmsInfo(account));
    const struct {
        const char* name;
        bool agree;
        bool refused;
        // The return value tells whether the server took the answer, not what the user chose:
        // "rejected" sends agree = false and still gives true. The refused case comes last because
        // its raw answer is set on the server shared by all rows.
        bool answer;
    } rows[] = {{"accepted", true, false, true}, {"rejected", false, false, true}, {"refused", true, true, false}};
    for (const auto& row : rows) {
        if (row.refused)
            server.setRawAnswer("user/confirm_invite", "{\"result\" : 1}");
        // Stored anew in each round, since the call before it removed the row.
        storeInvitation();
        EXPECT_EQ(world.avatars.ConfirmOrgInvite("1", "11", "", row.agree, &result), row.answer) << row.name;
        const Json::Value sent = server.last().json["rawdata"];
        EXPECT_EQ(server.last().name, "user/confirm_invite") << row.name;
        // The group id is stored and passed as the text "11" but has to read as the number 11 in
        // the request.
        EXPECT_EQ(sent["grpid"].asInt(), 11) << row.name;
        EXPECT_EQ(sent["agree"].asBool(), row.agree) << row.name;
        EXPECT_EQ(sent["passport"]["uid"].asInt(), 1001) << row.name;
        EXPECT_EQ(sent["passport"]["token"].asString(), "tok-1001") << row.name;
        EXPECT_FALSE(invitationStored()) << row.name;
    }
}

}  // namespace

TEST_F(AvatarsTest, BatchAnswersBelongToTheOldestRequestAndMergeIntoTheMap)
{
    std::map<int, UidAppearInfo> map;
    map[7].uid = 7;
    map[7].signature = "old";
    world.caches.SetUidAppearMap(map);
    UidListJob first, second;
    first.key = "k1";
    second.key = "k2";
    first.session = second.session = world.account.Session().Current();
    world.avatars.PushUidListJob(first);
    world.avatars.PushUidListJob(second);

    UidListJob taken;
    // Taking a job hands it out for sending but leaves it in the queue until its answer is dealt
    // with. So k1 and k2 come out in order, a third take finds nothing new, and both still wait
    // for an answer.
    ASSERT_TRUE(world.avatars.TakeNextUidListJob(taken));
    EXPECT_EQ(taken.key, "k1");
    ASSERT_TRUE(world.avatars.TakeNextUidListJob(taken));
    EXPECT_EQ(taken.key, "k2");
    EXPECT_FALSE(world.avatars.TakeNextUidListJob(taken));

    // An answer for a key that is not the first request's is not kept, and
    // handling it removes the first request all the same.
    UidAppearInfo seven;
    seven.uid = 7;
    // Escaped twice: the first pass turns the ampersand entity back into an ampersand, which
    // leaves the entity for "less than", and the second pass gives "a < b".
    seven.signature = "a &amp;lt; b";
    UidAppearInfo nine;
    nine.uid = 9;
    nine.signature = "new";
    // k1 is still the first request, so this batch is not kept; dealing with it removes k1 and
    // leaves k2 in front. The same two calls repeated below then match and are merged.
    world.avatars.OnRecvUidAppearBatch("k2", {seven, nine});
    world.avatars.DealBatInsert("k2");
    UidAppearInfo out;
    EXPECT_FALSE(world.avatars.LookupUidAppear(9, out));

    world.avatars.OnRecvUidAppearBatch("k2", {seven, nine});
    world.avatars.DealBatInsert("k2");
    ASSERT_TRUE(world.avatars.LookupUidAppear(7, out));
    EXPECT_EQ(out.signature, "a < b");
    // Unlike UpdateUidAppear, a batch does make an entry for a uid the map lacked.
    ASSERT_TRUE(world.avatars.LookupUidAppear(9, out));
    EXPECT_EQ(out.signature, "new");
    EXPECT_FALSE(world.avatars.PopUidListJob(taken)) << "both requests are answered";
}

// A picture server whose "/held.png" answers only once the test lets it.
class HeldPictures {
public:
    HeldPictures()
    {
        // The handler blocks in hold(), so the download stays open until release(). "/next.png"
        // answers at once and shows whether a further picture was asked for.
        http.server().Get("/held.png", [this](const httplib::Request&, httplib::Response& res) {
            held.hold();
            res.set_content(kPicture, "image/png");
        });
        http.server().Get("/next.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kPicture, "image/png");
        });
        http.start();
        // The client must trust the test's own certificate authority, or the HTTPS downloads would
        // fail before reaching a handler.
        CSHttpClient::SetCaFile(ca.caFile());
    }
    // Runs before the members are destroyed, so a handler still waiting in hold() can return and
    // the server can shut down.
    ~HeldPictures() { held.release(); }
    bool waitArrived() { return held.waitArrived(); }
    void release() { held.release(); }
    size_t requests() { return http.requestCount(); }

    // The eight bytes of the PNG signature followed by plain text: it starts like a PNG but is no
    // real image.
    static inline const std::string kPicture = std::string("\x89PNG\r\n\x1A\n", 8) + "picture";

private:
    // Before the server, whose handler may still be in it as the server ends.
    lumo::testing::HeldAnswer held;

public:
    // Declared before the server, which is built from it and must not outlive it.
    lumo::testing::TestCa ca;
    lumo::testing::TestHttpServer http{ca};
};

// A batch the signed-out session asked for: no picture is fetched for it
// after the end, and the next session's avatar map and uha.db get nothing.
TEST_F(AvatarsTest, AnEndedSessionsBatchFetchesAndKeepsNothing)
{
    const struct {
        const char* name;
        bool whileFetching;  // the end comes while the first picture is out
    } rows[] = {{"EndedBeforeTheAnswer", false}, {"EndedWhileAPictureComes", true}};
    int nextKey = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HeldPictures pictures;
        UidListJob job;
        job.key = "k" + std::to_string(++nextKey);
        // The job keeps the ticket of the session that is about to end; this is what marks its
        // answer as stale later on.
        job.session = world.account.Session().Current();
        world.avatars.PushUidListJob(job);
        UidAppearInfo held;
        held.uid = 7;
        held.photourl = pictures.http.url("/held.png");
        UidAppearInfo next;
        next.uid = 9;
        next.photourl = pictures.http.url("/next.png");
        if (row.whileFetching) {
            world.avatars.OnRecvUidAppearBatch(job.key, {held, next});
            // DealBatInsert blocks on the held picture, so it needs a thread of its own while the
            // test ends the session.
            std::thread worker([&] { world.avatars.DealBatInsert(job.key); });
            // Not ASSERT: the worker is joined whatever happens.
            EXPECT_TRUE(pictures.waitArrived());
            // End() has to return while the picture is still out, because release() comes after
            // it. Begin() opens the next session before the download finishes, so a late result
            // would land in that session's map if the ticket were not checked.
            world.account.Session().End();
            world.account.Session().Begin();
            pictures.release();
            worker.join();
            EXPECT_EQ(pictures.requests(), 1u) << "the second picture is not asked for";
        } else {
            world.account.Session().End();
            world.account.Session().Begin();
            // Nothing should be fetched in this case; released beforehand so that an unexpected
            // request fails the count below instead of blocking the test.
            pictures.release();
            world.avatars.OnRecvUidAppearBatch(job.key, {held, next});
            world.avatars.DealBatInsert(job.key);
            EXPECT_EQ(pictures.requests(), 0u);
        }
        UidAppearInfo out;
        EXPECT_FALSE(world.avatars.LookupUidAppear(7, out));
        EXPECT_FALSE(world.avatars.LookupUidAppear(9, out));
        std::map<int, UidAppearInfo> stored;
        ASSERT_TRUE(uhaDB->LoadUidAppears(&stored));
        // Both the map and the stored table are checked, as a stale batch could reach either of
        // them.
        EXPECT_EQ(stored.count(7) + stored.count(9), 0u);
    }
}

// The members' uids of a session that ended are not asked for in the next.
TEST_F(AvatarsTest, AnEndedSessionsUidsAreNotHandedOn)
{
    // Everything is ready for the hand-over, and then the session ends. DealUidAppear still
    // returns true, so the missing job is the sign that the old uids were dropped.
    world.avatars.SetPendingUids({"1", "2"}, world.account.Session().Current());
    world.avatars.SetOrgReady(true);
    world.avatars.SetAppearReady();
    world.account.Session().End();
    world.account.Session().Begin();
    EXPECT_TRUE(world.avatars.DealUidAppear());
    UidListJob job;
    EXPECT_FALSE(world.avatars.PopUidListJob(job));
}

TEST_F(AvatarsTest, AppearCallbacksHearTheirKeyedNotice)
{
    struct Listener : CSBaseUserData {
        // No notice below uses -1, so it means that none has been heard yet.
        int code = -1;
        void OnNotify(int value) override { code = value; }
    } listener;
    CSBaseUserData registry;
    registry.Init();
    world.avatars.SetUserData(&registry);
    // A null listener and an empty uid are both refused. The notice is then matched by key:
    // "other" leaves the listener alone and "k" delivers the code 3.
    EXPECT_FALSE(world.avatars.RegisterAppearCallback(nullptr, "7", "k"));
    EXPECT_FALSE(world.avatars.RegisterAppearCallback(&listener, "", "k"));
    ASSERT_TRUE(world.avatars.RegisterAppearCallback(&listener, "7", "k"));
    world.avatars.OnAppearNotify(3, "other");
    EXPECT_EQ(listener.code, -1);
    world.avatars.OnAppearNotify(3, "k");
    EXPECT_EQ(listener.code, 3);
}

// An inviter's profile comes from outside: one nested past any real answer's
// depth is refused as malformed, never thrown or recursed through.
TEST_F(AvatarsTest, AnInviterProfileNestedTooDeepIsRefused)
{
    OrgInviteUser user;
    user.email = "keep";
    // The brackets balance, 100000 opened and 100000 closed, so the text is well formed and its
    // depth is the reason for the refusal. A value of the wrong type alone would be skipped, as
    // the sex field is in InviterProfilesTakeOnlyWellTypedKeys.
    const std::string deep = "{\"email\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(world.avatars.ParseUserInfoJson(deep, user));
    EXPECT_EQ(user.email, "keep");
}
