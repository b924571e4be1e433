#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "chat/PubsubItem.h"
#include "engine/CSLMWork.h"
#include "engine/CardIcons.h"
#include "engine/PublishedPictures.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "records/CmsMemberInfoEx.h"
#include "store/MsgFileRow.h"
#include "support/EngineFixture.h"

#include "EngineTestSupport.h"
#include "PictureServerDouble.h"

// Friends' published pictures whose servers drip or never answer, while
// texts and server receipts travel through a real Prosody.
namespace {

using enginetest::PictureServerDouble;
using Account = lumo::testing::EngineAccount;
using Clock = std::chrono::steady_clock;

class PicturesOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        for (const char* uid : {"10001", "10003"})
            ASSERT_NO_FATAL_FAILURE(addPerson(uid));
        ASSERT_NO_FATAL_FAILURE(start());
        prepare(a, "10001", "user10001", "pics10001");
        prepare(c, "10003", "user10003", "pics10003");
        // A's account folders, and the picture double as A's file server.
        ASSERT_NO_FATAL_FAILURE(UseFiles(a));
    }

    // The account's folders, with the picture double as its file server.
    void UseFiles(Account& account)
    {
        account.engine.Account().SetAccountMobile("13910001");
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = "127.0.0.1";
        file.port = pictures.port();
        account.engine.Account().SetServerResources({file});
        ASSERT_TRUE(account.engine.CreateAppearDir());
    }

    // The state A's store keeps for the message's file; none without a row.
    std::optional<MsgFileState> StoredState(Account& account, const std::string& msgid)
    {
        MsgFileRow row;
        if (!account.store.SelectMsgFile(account.storedMsg(msgid).voicepath, row))
            return std::nullopt;
        return row.state;
    }

    void TearDown() override
    {
        for (Account* account : {&a, &c})
            stop(*account);
        CSHttpClient::SetTimeouts(10000, 30);
    }

    void Publish(const std::string& uid, const std::string& url)
    {
        PubsubItem item;
        item.pubsubJid = server.jid(uid);
        item.pubsubUid = uid;
        item.pubsubType = 2;
        item.pubsubValue = url;
        a.engine.OnRecvPubsub(item);
    }

    // C's picture or voice clip to A whose file is at `url`, as C's client
    // writes it.
    void PushMedia(const std::string& id, bool voice, const std::string& url)
    {
        PushMediaFrom("10003", id, voice, url);
    }
    void PushMediaFrom(const std::string& from, const std::string& id, bool voice, const std::string& url)
    {
        const std::string file =
            voice ? "<file xmlns=\"urn:lumo:filesharing\" name=\"v.amr\" mime-type=\"audio/amr\" size=\"8\" "
                    "duration=\"3\"><x xmlns=\"jabber:x:oob\"><url>" +
                        url + "</url></x></file>"
                  : "<data xmlns=\"urn:xmpp:bob\" type=\"image/png\">iVBORw0KGgo=</data>"
                    "<file xmlns=\"urn:lumo:filesharing\" name=\"p.png\" mime-type=\"image/png\" size=\"8\">"
                    "<x xmlns=\"jabber:x:oob\"><url>" +
                        url + "</url></x></file>";
        ASSERT_TRUE(server.pushStanza("<message type=\"chat\" id=\"" + id + "\" from=\"" + server.jid(from) +
                                      "/pc_t\" to=\"" + server.jid("10001") + "\"><body/>" + file + "</message>"));
    }

    // What A was told of the message's file: {msgid, roomid, path, state} each time.
    std::vector<std::vector<std::string>> FileEvents(const std::string& msgid)
    {
        std::vector<std::vector<std::string>> told;
        for (const auto& seen : a.events.of(CMsgMsgFile::kCategory, CMsgMsgFile::kKind))
            if (seen.texts[0] == msgid)
                told.push_back(seen.texts);
        return told;
    }

    static std::string State(MsgFileState state) { return std::to_string(static_cast<int>(state)); }

    std::string Send(Account& from, const std::string& to, const std::string& body)
    {
        std::string msgid;
        double ole = 0;
        EXPECT_EQ(from.engine.SendSingleText(msgid, ole, to, body), 0);
        return msgid;
    }

    PictureServerDouble pictures;
    Account a;
    Account c;
};

}  // namespace

// Four friends publish dripping pictures and one a server that never
// answers: another friend's texts still reach A at once, A's own texts are
// confirmed by the server, and the newest publication's picture is shown.
TEST_F(PicturesOverProsody, TextsAndReceiptsKeepFlowingWhilePictureServersStall)
{
    connect(a);
    connect(c);
    for (const char* uid : {"10002", "10004", "10005", "10006"})
        Publish(uid, pictures.url(std::string("/drip/") + uid + ".png"));
    Publish("10007", pictures.url("/silent/10007.png"));
    // Every fetching thread is held by a dripping server.
    ASSERT_TRUE(waitLong([&] { return pictures.dripsStarted == 3; }));

    const auto sent = Clock::now();
    Send(c, "10001", "still there?");
    // Within the fetches' whole limit, so that a text held behind a fetch
    // would come only after some drip had ended.
    ASSERT_TRUE(waitLong([&] { return a.events.of(1, 0).size() == 1; }, std::chrono::seconds(50)));
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    std::printf("another friend's text arrived after %lld ms while a picture dripped\n",
                static_cast<long long>(delay.count()));
    EXPECT_EQ(pictures.dripsEnded.load(), 0) << "the text waited for the picture server";

    const auto mineSent = Clock::now();
    const std::string mine = Send(a, "10003", "yes");
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(mine).msgstate == MSGSTATE_CONFIRMED; }, std::chrono::seconds(50)));
    std::printf(
        "the own text was confirmed after %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mineSent).count()));
    EXPECT_EQ(pictures.dripsEnded.load(), 0) << "the server's receipt waited";
    EXPECT_TRUE(a.events.of(1, 4).empty()) << "nothing shown as failed";

    // The first dripping friend publishes again: his new picture comes
    // without waiting for the older one.
    const std::string newer = pictures.url("/p/10002-new.png");
    Publish("10002", newer);
    ASSERT_TRUE(waitLong([&] {
        for (const auto& seen : a.events.of(2, 5))
            if (seen.texts.size() == 4 && seen.texts[2] == newer)
                return true;
        return false;
    }));
    EXPECT_EQ(a.events.of(2, 5).size(), 1u) << "no dripping or silent picture shown";
    EXPECT_EQ(a.events.of(2, 5)[0].texts[1], "10002");
    EXPECT_TRUE(waitLong([&] { return pictures.dripsEnded >= 1; })) << "the older fetch ended";
}

// A run that ended in the middle of a fetch left the address remembered: the
// next sign-in fetches the picture and shows it.
TEST_F(PicturesOverProsody, APictureCutByTheEndOfTheLastRunComesAtTheNextSignIn)
{
    const std::string url = pictures.url("/p/10002-cut.png");
    const std::string list = a.engine.GetAppearDir() + PublishedPictures::kListName;
    const std::string line = "10002\t" + server.jid("10002") + "\t" + url + "\n";
    ASSERT_TRUE(writeFileBytes(list, line.data(), line.size()));

    connect(a);
    ASSERT_TRUE(waitLong([&] { return a.events.count(2, 5) == 1; }));
    const auto seen = a.events.of(2, 5)[0].texts;
    EXPECT_EQ(seen,
              (std::vector<std::string>{server.jid("10002"), "10002", url, a.engine.Downloads().AppearPathOf(url)}));
    EXPECT_TRUE(fileExists(seen[3]));
}

// Cards whose icons never answer, drip or redirect to themselves, then a
// text: the cards are stored at once and the text comes while every icon
// server still holds its fetch; a looping icon costs a few requests, an icon
// off the file servers none, and a picture that is one becomes the card's
// small icon.
TEST_F(PicturesOverProsody, ACardsIconNeverHoldsTheMessagesBehindIt)
{
    // A silent server holds a fetch for longer than the text is waited for.
    CSHttpClient::SetTimeouts(10000, 120);
    connect(a);
    connect(c);
    const std::string far = "http://localhost:" + std::to_string(pictures.port()) + "/p/far.png";
    const struct {
        const char* name;
        std::string url;
    } icons[] = {
        {"silent", pictures.url("/silent/card.png")},  {"dripping", pictures.url("/drip/card.png")},
        {"looping", pictures.url("/loop/card.png")},   {"off the file servers", far},
        {"a picture", pictures.url("/real/card.png")},
    };
    std::vector<std::string> cards;
    for (const auto& icon : icons) {
        CardInfo card;
        card.type = 0;
        card.uid = "10003";
        card.jid = server.jid("10003");
        card.name = icon.name;
        card.icon = icon.url;
        std::string msgid;
        double ole = 0;
        ASSERT_EQ(c.engine.SendSingleCard(msgid, ole, "10001", card), 0);
        cards.push_back(msgid);
    }
    const auto sent = Clock::now();
    const std::string text = Send(c, "10001", "behind the cards");
    // Within the fetches' whole limit, so that a text held behind a fetch
    // would come only after it.
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(text).msgid == text; }, std::chrono::seconds(50)));
    std::printf(
        "a text behind five cards arrived after %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
    EXPECT_EQ(pictures.dripsEnded.load(), 0) << "the text waited for an icon";
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(icons[i].name);
        const MsgInfo stored = a.storedMsg(cards[i]);
        ASSERT_EQ(stored.msgid, cards[i]);
        EXPECT_NE(stored.msgdata.find(a.engine.GetCardIconPath(icons[i].url)), std::string::npos) << stored.msgdata;
    }

    ASSERT_TRUE(waitLong([&] { return fileExists(a.engine.GetCardIconPath(icons[4].url)); }));
    // Only the silent and the dripping icons are still fetched.
    ASSERT_TRUE(waitLong([&] { return a.engine.CardIconFetches().Pending() == 2; }));
    EXPECT_GE(pictures.requestsFor("/loop/card.png"), 1);
    EXPECT_LE(pictures.requestsFor("/loop/card.png"), CSHttpClient::kMaxRedirects + 1);
    EXPECT_EQ(pictures.requestsFor("/p/far.png"), 0);
    EXPECT_EQ(pictures.dripsEnded.load(), 0);
}

// A picture and a voice clip whose file server holds its answer: a text
// behind each is stored at once, the message itself too (its file missing),
// and the file comes by event once the server answers.
TEST_F(PicturesOverProsody, AHeldFileNeverHoldsTheTextsBehindItsMessage)
{
    connect(a);
    connect(c);
    const struct {
        const char* name;
        bool voice;
    } kinds[] = {{"picture", false}, {"voice clip", true}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string id = std::string("held-") + (kind.voice ? "voice" : "picture");
        const int held = pictures.heldStarted;
        PushMedia(id, kind.voice, pictures.url("/held/" + id + (kind.voice ? ".amr" : ".png")));
        ASSERT_TRUE(waitLong([&] { return pictures.heldStarted == held + 1; })) << "the file is asked for";

        const auto sent = Clock::now();
        const std::string text = Send(c, "10001", std::string("behind the ") + kind.name);
        ASSERT_TRUE(waitLong([&] { return a.storedMsg(text).msgid == text; }));
        std::printf(
            "a text behind a held %s was stored after %lld ms\n", kind.name,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
        const MsgInfo media = a.storedMsg(id);
        ASSERT_EQ(media.msgid, id);
        ASSERT_FALSE(media.voicepath.empty());
        EXPECT_FALSE(fileExists(media.voicepath)) << "the server holds the file still";
        EXPECT_TRUE(FileEvents(id).empty());

        pictures.release();
        ASSERT_TRUE(waitLong([&] { return FileEvents(id).size() == 1; }));
        EXPECT_EQ(FileEvents(id)[0],
                  (std::vector<std::string>{id, "10003", media.voicepath, State(MsgFileState::kThere)}));
        EXPECT_EQ(enginetest::readFile(media.voicepath), PictureServerDouble::BodyFor(media.voicepath));
    }
}

// A voice clip whose file server refuses is kept with its file missing, and
// its file is asked for again when the user plays it and when the chat
// connection is back.
TEST_F(PicturesOverProsody, AVoiceClipWhoseFileFailsIsKeptAndFetchedAgain)
{
    connect(a);
    pictures.refusing = true;
    PushMedia("flaky-played", true, pictures.url("/flaky/played.amr"));
    PushMedia("flaky-reconnected", true, pictures.url("/flaky/reconnected.amr"));
    for (const char* id : {"flaky-played", "flaky-reconnected"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(waitLong([&] { return FileEvents(id).size() == 1; }));
        EXPECT_EQ(FileEvents(id)[0][3], State(MsgFileState::kFailed));
        const MsgInfo stored = a.storedMsg(id);
        ASSERT_EQ(stored.msgid, id) << "the message is kept";
        EXPECT_EQ(stored.msgtype, MSG_SINGLE_VOICE);
        EXPECT_EQ(stored.voicepath, FileEvents(id)[0][2]);
        EXPECT_FALSE(fileExists(stored.voicepath));
    }

    pictures.refusing = false;
    EXPECT_FALSE(a.engine.PlayVoiceMsg("flaky-played")) << "nothing to play yet";
    ASSERT_TRUE(waitLong([&] { return FileEvents("flaky-played").size() == 2; }));
    EXPECT_EQ(FileEvents("flaky-played")[1][3], State(MsgFileState::kThere));
    EXPECT_EQ(enginetest::readFile(a.storedMsg("flaky-played").voicepath), PictureServerDouble::Amr());
    EXPECT_EQ(FileEvents("flaky-reconnected").size(), 1u) << "only the clip played is asked for";

    // The chat server restarts: the engine connects again by itself.
    a.engine.Connection().SetReconnectPauses(std::chrono::milliseconds(100), std::chrono::milliseconds(500));
    const size_t connections = a.events.count(CMsgConnectImResult::kCategory, CMsgConnectImResult::kKind);
    server.stop();
    ASSERT_TRUE(server.start()) << server.lastError();
    ASSERT_TRUE(waitLong([&] {
        return a.events.count(CMsgConnectImResult::kCategory, CMsgConnectImResult::kKind) > connections &&
               !a.engine.IsOffline();
    }));
    ASSERT_TRUE(waitLong([&] { return FileEvents("flaky-reconnected").size() == 2; }));
    EXPECT_EQ(FileEvents("flaky-reconnected")[1][3], State(MsgFileState::kThere));
    EXPECT_EQ(enginetest::readFile(a.storedMsg("flaky-reconnected").voicepath), PictureServerDouble::Amr());
}

// A phone's 5 MB photo is fetched whole; a picture or voice clip over its
// cap is not, and its message is kept with the file missing.
TEST_F(PicturesOverProsody, APhotoIsFetchedWholeAndAFileOverItsCapIsNot)
{
    connect(a);
    const struct {
        const char* id;
        bool voice;
        const char* path;
        MsgFileState state;
    } cases[] = {
        {"photo", false, "/photo/p.png", MsgFileState::kThere},
        {"huge-picture", false, "/huge/p.png", MsgFileState::kTooLarge},
        {"huge-voice", true, "/huge/v.amr", MsgFileState::kTooLarge},
    };
    for (const auto& one : cases)
        PushMedia(one.id, one.voice, pictures.url(one.path));
    for (const auto& one : cases) {
        SCOPED_TRACE(one.id);
        ASSERT_TRUE(waitLong([&] { return FileEvents(one.id).size() == 1; }));
        EXPECT_EQ(FileEvents(one.id)[0][3], State(one.state));
        const MsgInfo stored = a.storedMsg(one.id);
        ASSERT_EQ(stored.msgid, one.id) << "the message is kept";
        if (one.state == MsgFileState::kThere)
            EXPECT_TRUE(enginetest::readFile(stored.voicepath) == PictureServerDouble::Photo());
        else
            EXPECT_FALSE(fileExists(stored.voicepath));
    }
}

// Many messages naming one address, in one to one and room-sized numbers:
// one request, one file, every message told and keeping that path.
TEST_F(PicturesOverProsody, MessagesNamingOneAddressShareOneFetchAndOneFile)
{
    connect(a);
    const int kMessages = 60;
    const std::string url = pictures.url("/held/one.png");
    PushMedia("one-0", false, url);
    ASSERT_TRUE(waitLong([&] { return pictures.heldStarted == 1; })) << "the file is asked for";
    // The rest arrive while the one fetch is held: they join it.
    for (int i = 1; i < kMessages; ++i)
        PushMedia("one-" + std::to_string(i), false, url);
    ASSERT_TRUE(waitLong([&] { return a.storedMsg("one-" + std::to_string(kMessages - 1)).msgid.size() > 0; }));
    pictures.release();
    ASSERT_TRUE(waitLong([&] {
        for (int i = 0; i < kMessages; ++i)
            if (FileEvents("one-" + std::to_string(i)).empty())
                return false;
        return true;
    }));
    const std::string path = a.storedMsg("one-0").voicepath;
    EXPECT_EQ(path, a.engine.Downloads().MsgPictPathOf(url));
    for (int i = 0; i < kMessages; ++i) {
        const std::string id = "one-" + std::to_string(i);
        EXPECT_EQ(a.storedMsg(id).voicepath, path) << id;
        EXPECT_EQ(FileEvents(id),
                  (std::vector<std::vector<std::string>>{{id, "10003", path, State(MsgFileState::kThere)}}))
            << id;
    }
    EXPECT_EQ(pictures.requestsFor("/held/one.png"), 1);
    EXPECT_EQ(enginetest::readFile(path), PictureServerDouble::Png());
    EXPECT_EQ(StoredState(a, "one-0"), MsgFileState::kThere);

    // Later messages naming it take the file as it is.
    PushMedia("one-later", false, url);
    ASSERT_TRUE(waitLong([&] { return a.storedMsg("one-later").voicepath == path; }));
    EXPECT_EQ(a.engine.ShownMsgFile(a.storedMsg("one-later")), MsgFileState::kThere);
    EXPECT_EQ(pictures.requestsFor("/held/one.png"), 1);
}

// A stranger's pictures whose server holds every answer, past his bound of
// waiting files: a friend's picture and voice clip sent after them are
// fetched while the stranger's are still held, and the stranger's past his
// bound are marked not fetched, in the store and to the windows, and come
// when the user opens one.
TEST_F(PicturesOverProsody, AFriendsFilesPassAStrangersStalledOnes)
{
    RosterInfo buddy;
    buddy.uid = "10002";
    buddy.jid = server.jid("10002");
    buddy.displayname = "王芳";
    buddy.sub = "both";
    a.engine.Caches().SetRosterList({buddy});
    connect(a);
    const int kStranger = static_cast<int>(FileTurns::kMaxWaitingPerSender) + 20;
    for (int i = 0; i < kStranger; ++i)
        PushMedia("s-" + std::to_string(i), false, pictures.url("/held/s-" + std::to_string(i) + ".png"));
    const std::string last = "s-" + std::to_string(kStranger - 1);
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(last).msgid == last; }));
    ASSERT_TRUE(waitLong([&] { return pictures.heldStarted == FileTurns::kMostForStrangers; }));

    PushMediaFrom("10002", "f-picture", false, pictures.url("/p/f.png"));
    PushMediaFrom("10002", "f-voice", true, pictures.url("/p/f.amr"));
    for (const char* id : {"f-picture", "f-voice"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(waitLong([&] { return FileEvents(id).size() == 1; }));
        EXPECT_EQ(FileEvents(id)[0][3], State(MsgFileState::kThere));
        EXPECT_EQ(enginetest::readFile(a.storedMsg(id).voicepath),
                  PictureServerDouble::BodyFor(a.storedMsg(id).voicepath));
    }
    EXPECT_EQ(pictures.heldStarted.load(), FileTurns::kMostForStrangers) << "the stranger's are still held";

    // Those past his bound: told, kept as not fetched, nothing asked.
    int notFetched = 0;
    for (int i = 0; i < kStranger; ++i) {
        const std::string id = "s-" + std::to_string(i);
        const auto told = FileEvents(id);
        if (told.empty())
            continue;
        EXPECT_EQ(told, (std::vector<std::vector<std::string>>{
                            {id, "10003", a.storedMsg(id).voicepath, State(MsgFileState::kNotFetched)}}));
        EXPECT_EQ(StoredState(a, id), MsgFileState::kNotFetched) << id;
        EXPECT_EQ(pictures.requestsFor("/held/" + id + ".png"), 0) << id;
        ++notFetched;
    }
    EXPECT_GE(notFetched, kStranger - static_cast<int>(FileTurns::kMaxWaitingPerSender) - FileTurns::kMostForStrangers);
    EXPECT_EQ(StoredState(a, "s-" + std::to_string(kStranger / 2)), MsgFileState::kWaiting);
    // Shown, it stays as it is; opened, it is asked before the stranger's
    // waiting ones.
    EXPECT_EQ(a.engine.ShownMsgFile(a.storedMsg(last)), MsgFileState::kNotFetched);
    const int held = pictures.heldStarted;
    a.engine.DealViewBigPict(last);
    ASSERT_TRUE(waitLong([&] { return pictures.heldStarted == held + 1; }));
    pictures.release();
    ASSERT_TRUE(waitLong([&] { return FileEvents(last).size() == 2; }));
    EXPECT_EQ(FileEvents(last)[1][3], State(MsgFileState::kThere));
    EXPECT_EQ(StoredState(a, last), MsgFileState::kThere);
}

// A sender whose files took what he may make us write this session: his
// next file waits for the user, another sender's does not, and opening it
// fetches it.
TEST_F(PicturesOverProsody, FilesPastWhatTheirSenderMayMakeUsWriteWaitForTheUser)
{
    a.engine.MessageFileFetches().SetMaxSenderBytes(PictureServerDouble::Png().size());
    connect(a);
    PushMedia("bytes-first", false, pictures.url("/p/bytes-first.png"));
    ASSERT_TRUE(waitLong([&] { return FileEvents("bytes-first").size() == 1; }));
    EXPECT_EQ(FileEvents("bytes-first")[0][3], State(MsgFileState::kThere));

    PushMedia("bytes-second", false, pictures.url("/p/bytes-second.png"));
    PushMediaFrom("10002", "bytes-other", false, pictures.url("/p/bytes-other.png"));
    ASSERT_TRUE(waitLong([&] { return FileEvents("bytes-second").size() == 1; }));
    EXPECT_EQ(FileEvents("bytes-second")[0][3], State(MsgFileState::kNotFetched));
    EXPECT_EQ(StoredState(a, "bytes-second"), MsgFileState::kNotFetched);
    EXPECT_EQ(pictures.requestsFor("/p/bytes-second.png"), 0);
    ASSERT_TRUE(waitLong([&] { return FileEvents("bytes-other").size() == 1; }));
    EXPECT_EQ(FileEvents("bytes-other")[0][3], State(MsgFileState::kThere));

    a.engine.DealViewBigPict("bytes-second");
    ASSERT_TRUE(waitLong([&] { return FileEvents("bytes-second").size() == 2; }));
    EXPECT_EQ(FileEvents("bytes-second")[1][3], State(MsgFileState::kThere));
    EXPECT_EQ(enginetest::readFile(a.storedMsg("bytes-second").voicepath), PictureServerDouble::Png());
}

// A picture whose server was down, one to one, is fetched once it is back
// and the message is shown; another, when the program starts again on the
// same account's files. Each says failed meanwhile, in the store.
TEST_F(PicturesOverProsody, APictureWhoseServerWasDownComesWhenShownAndAfterARestart)
{
    connect(a);
    pictures.refusing = true;
    PushMedia("down-shown", false, pictures.url("/flaky/shown.png"));
    PushMedia("down-restart", false, pictures.url("/flaky/restart.png"));
    for (const char* id : {"down-shown", "down-restart"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(waitLong([&] { return FileEvents(id).size() == 1; }));
        EXPECT_EQ(FileEvents(id)[0][3], State(MsgFileState::kFailed));
        EXPECT_EQ(StoredState(a, id), MsgFileState::kFailed);
        EXPECT_FALSE(fileExists(a.storedMsg(id).voicepath));
    }

    pictures.refusing = false;
    EXPECT_EQ(a.engine.ShownMsgFile(a.storedMsg("down-shown")), MsgFileState::kWaiting);
    ASSERT_TRUE(waitLong([&] { return FileEvents("down-shown").size() == 2; }));
    EXPECT_EQ(FileEvents("down-shown")[1][3], State(MsgFileState::kThere));
    EXPECT_EQ(StoredState(a, "down-shown"), MsgFileState::kThere);
    EXPECT_EQ(enginetest::readFile(a.storedMsg("down-shown").voicepath), PictureServerDouble::Png());

    const std::string restarted = a.storedMsg("down-restart").voicepath;
    stop(a);
    EXPECT_EQ(StoredState(a, "down-restart"), MsgFileState::kFailed);
    Account again;
    prepare(again, "10001", "user10001", "pics10001");
    ASSERT_NO_FATAL_FAILURE(UseFiles(again));
    connect(again);
    ASSERT_TRUE(waitLong([&] { return fileExists(restarted); }));
    ASSERT_TRUE(waitLong([&] { return StoredState(again, "down-restart") == MsgFileState::kThere; }));
    EXPECT_EQ(enginetest::readFile(restarted), PictureServerDouble::Png());
    EXPECT_EQ(again.engine.ShownMsgFile(again.storedMsg("down-restart")), MsgFileState::kThere);
    stop(again);
}

// A file server answering 200 with an HTML page: neither the voice clip nor
// the picture keeps the page; both say failed, and are asked again.
TEST_F(PicturesOverProsody, APageInPlaceOfAFileIsNotKept)
{
    connect(a);
    const struct {
        const char* id;
        bool voice;
        const char* path;
    } cases[] = {{"page-voice", true, "/html/v.amr"}, {"page-picture", false, "/html/p.png"}};
    for (const auto& one : cases)
        PushMedia(one.id, one.voice, pictures.url(one.path));
    for (const auto& one : cases) {
        SCOPED_TRACE(one.id);
        ASSERT_TRUE(waitLong([&] { return FileEvents(one.id).size() == 1; }));
        EXPECT_EQ(FileEvents(one.id)[0][3], State(MsgFileState::kFailed));
        const MsgInfo stored = a.storedMsg(one.id);
        ASSERT_FALSE(stored.voicepath.empty());
        EXPECT_FALSE(fileExists(stored.voicepath));
        EXPECT_FALSE(fileExists(stored.voicepath + ".part"));
        EXPECT_EQ(StoredState(a, one.id), MsgFileState::kFailed);
    }
    EXPECT_FALSE(a.engine.PlayVoiceMsg("page-voice"));
    ASSERT_TRUE(waitLong([&] { return FileEvents("page-voice").size() == 2; }));
    EXPECT_EQ(FileEvents("page-voice")[1][3], State(MsgFileState::kFailed));
    EXPECT_EQ(pictures.requestsFor("/html/v.amr"), 2);
}

namespace {

CmsMemberInfoEx orgColleague(unsigned uid)
{
    CmsMemberInfoEx member;
    member.orgid = 1;
    member.grpid = 10;
    member.uid = uid;
    member.name = "同事" + std::to_string(uid);
    return member;
}

RosterInfo rosterFriend(const std::string& uid, const std::string& jid)
{
    RosterInfo buddy;
    buddy.uid = uid;
    buddy.jid = jid;
    buddy.displayname = "朋友" + uid;
    buddy.sub = "both";
    return buddy;
}

}  // namespace

// Two colleagues' and two strangers' pictures whose server holds every
// answer: a friend's picture and voice clip sent after them come while all
// of those are still held.
TEST_F(PicturesOverProsody, AFriendsFilesComeWhileColleaguesAndStrangersFilesAreHeld)
{
    a.engine.Caches().SetRosterList({rosterFriend("10002", server.jid("10002"))});
    connect(a);
    a.engine.Caches().SetMemberList({orgColleague(10004), orgColleague(10005)});
    std::vector<std::string> held;
    for (const char* sender : {"10004", "10005", "10006", "10007"})
        for (int i = 0; i < 5; ++i) {
            held.push_back(std::string("held-") + sender + "-" + std::to_string(i));
            PushMediaFrom(sender, held.back(), i % 2 == 1,
                          pictures.url("/held/" + held.back() + (i % 2 == 1 ? ".amr" : ".png")));
        }
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(held.back()).msgid == held.back(); }));
    ASSERT_TRUE(waitLong([&] { return pictures.heldStarted >= FileTurns::kMostPerHost - 1; }));

    PushMediaFrom("10002", "friend-picture", false, pictures.url("/p/friend.png"));
    PushMediaFrom("10002", "friend-voice", true, pictures.url("/p/friend.amr"));
    for (const char* id : {"friend-picture", "friend-voice"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(waitLong([&] { return FileEvents(id).size() == 1; }));
        EXPECT_EQ(FileEvents(id)[0][3], State(MsgFileState::kThere));
    }
    EXPECT_EQ(pictures.heldStarted.load(), FileTurns::kMostPerHost - 1)
        << "colleagues and strangers never hold all of the server's share";
    for (const std::string& id : held)
        EXPECT_TRUE(FileEvents(id).empty()) << id << " is still held";
}

// Two pictures of one friend whose server holds them, then another
// friend's: the stalled fetches give their place back, and his picture
// comes while both are still held; once let go, they come too.
TEST_F(PicturesOverProsody, AStalledFetchGivesItsPlaceToAnotherFriendsFile)
{
    a.engine.Caches().SetRosterList(
        {rosterFriend("10002", server.jid("10002")), rosterFriend("10008", server.jid("10008"))});
    a.engine.MessageFileFetches().SetStallMs(200);
    connect(a);
    for (const char* id : {"stalled-1", "stalled-2"})
        PushMediaFrom("10002", id, false, pictures.url(std::string("/held/") + id + ".png"));
    ASSERT_TRUE(waitLong([&] { return pictures.heldStarted == 2; }));

    PushMediaFrom("10008", "behind", false, pictures.url("/p/behind.png"));
    ASSERT_TRUE(waitLong([&] { return FileEvents("behind").size() == 1; }));
    EXPECT_EQ(FileEvents("behind")[0][3], State(MsgFileState::kThere));
    for (const char* id : {"stalled-1", "stalled-2"}) {
        EXPECT_TRUE(FileEvents(id).empty()) << id << " is still held";
        EXPECT_EQ(StoredState(a, id), MsgFileState::kWaiting) << id;
    }

    pictures.release();
    for (const char* id : {"stalled-1", "stalled-2"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(waitLong([&] {
            pictures.release();
            return FileEvents(id).size() == 1;
        }));
        EXPECT_EQ(FileEvents(id)[0][3], State(MsgFileState::kThere));
    }
}

// A burst of pictures from one sender, each announcing a preview's length
// as clients do: what they write stays within his bound and one file more,
// the rest are told not fetched and never asked for.
TEST_F(PicturesOverProsody, ABurstFromOneSenderWritesAtMostItsBoundAndOneFileMore)
{
    const unsigned long long photo = PictureServerDouble::Photo().size();
    a.engine.MessageFileFetches().SetMaxSenderBytes(3 * photo);
    connect(a);
    const int kBurst = 20;
    for (int i = 0; i < kBurst; ++i)
        PushMedia("burst-" + std::to_string(i), false, pictures.url("/photo/burst-" + std::to_string(i) + ".png"));
    unsigned long long written = 0;
    int there = 0;
    for (int i = 0; i < kBurst; ++i) {
        const std::string id = "burst-" + std::to_string(i);
        SCOPED_TRACE(id);
        ASSERT_TRUE(waitLong([&] { return FileEvents(id).size() == 1; }));
        const std::string state = FileEvents(id)[0][3];
        if (state == State(MsgFileState::kThere)) {
            ++there;
            written += static_cast<unsigned long long>(getFileSize(a.storedMsg(id).voicepath));
        } else {
            EXPECT_EQ(state, State(MsgFileState::kNotFetched));
            EXPECT_EQ(StoredState(a, id), MsgFileState::kNotFetched);
            EXPECT_EQ(pictures.requestsFor("/photo/" + id + ".png"), 0);
        }
    }
    EXPECT_LE(written, 3 * photo + photo);
    EXPECT_EQ(there, 3) << "the files within the bound are all fetched";
}

// A server that states a length of half the picture and sends that half:
// the picture is failed and not kept; once the server sends it whole it is
// asked again when shown, and kept.
TEST_F(PicturesOverProsody, APictureCutShortIsFailedAndFetchedAgainOnceWhole)
{
    connect(a);
    pictures.halving = true;
    PushMedia("half", false, pictures.url("/half/p.png"));
    ASSERT_TRUE(waitLong([&] { return FileEvents("half").size() == 1; }));
    EXPECT_EQ(FileEvents("half")[0][3], State(MsgFileState::kFailed));
    EXPECT_EQ(StoredState(a, "half"), MsgFileState::kFailed);
    const std::string path = a.storedMsg("half").voicepath;
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(path + ".part"));

    pictures.halving = false;
    EXPECT_EQ(a.engine.ShownMsgFile(a.storedMsg("half")), MsgFileState::kWaiting);
    ASSERT_TRUE(waitLong([&] { return FileEvents("half").size() == 2; }));
    EXPECT_EQ(FileEvents("half")[1][3], State(MsgFileState::kThere));
    EXPECT_EQ(StoredState(a, "half"), MsgFileState::kThere);
    EXPECT_TRUE(enginetest::readFile(path) == PictureServerDouble::Photo());
}
