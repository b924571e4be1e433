#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "chat/PubsubItem.h"
#include "engine/CSLMWork.h"
#include "engine/CardIcons.h"
#include "engine/PublishedPictures.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "support/EngineFixture.h"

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
        a.engine.Account().SetAccountMobile("13910001");
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = "127.0.0.1";
        file.port = pictures.port();
        a.engine.Account().SetServerResources({file});
        ASSERT_TRUE(a.engine.CreateAppearDir());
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
