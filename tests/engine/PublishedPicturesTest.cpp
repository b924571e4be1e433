#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <functional>
#include <list>
#include <thread>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/AccountFolders.h"
#include "engine/AccountSession.h"
#include "engine/PictureDownloads.h"
#include "engine/PublishedPictures.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"
#include "support/TestCa.h"

#include "EngineTestSupport.h"
#include "PictureServerDouble.h"

// The published-picture fetch over real folders and a picture server double
// on 127.0.0.1 that is the account's file server.
namespace {

using enginetest::PictureServerDouble;
using lumo::testing::TempDir;
using lumo::testing::TestCa;
using Item = PublishedPictures::Item;

bool waitFew(const std::function<bool()>& done, std::chrono::seconds atMost = std::chrono::seconds(60))
{
    return enginetest::waitFor(done, atMost);
}

std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

class PublishedPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CSHttpClient::SetCaFile(ca.caFile());
        ticket = session.Begin();
    }

    // Fetches for the current ticket; what `done` gets is kept by uid.
    void Publish(const std::string& uid, const std::string& url) { Publish(*pictures, uid, url); }
    void Publish(PublishedPictures& into, const std::string& uid, const std::string& url)
    {
        into.Fetch(
            {uid + "@lumo.im", uid, url},
            [this, uid](const std::string& path) {
                std::lock_guard<std::mutex> guard(mutex);
                told[uid].push_back(path);
            },
            ticket);
    }
    std::vector<std::string> Told(const std::string& uid)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return told[uid];
    }

    TestCa ca;
    PictureServerDouble server{&ca};
    TempDir home;
    std::string account = home.path() + "/Lumo/13800000000";
    AccountFolders folders{[this] { return account; }};
    // Only the double counts as the deployment's file server.
    PictureDownloads downloads{folders, [this](const std::string& url) {
                                   return url.rfind("https://127.0.0.1:" + std::to_string(server.port()) + "/", 0) == 0;
                               }};
    AccountSession session;
    AccountSession::Ticket ticket;
    std::unique_ptr<PublishedPictures> pictures = std::make_unique<PublishedPictures>(downloads, folders, session);
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> told;
};

}  // namespace

// Whatever the address names or returns, only a picture from the file
// servers is kept, under a picture extension, and shown.
TEST_F(PublishedPicturesTest, OnlyPicturesFromTheFileServersAreKept)
{
    PictureServerDouble elsewhere;  // plain HTTP on another port
    const struct {
        const char* uid;
        std::string url;
        const char* kept;  // the extension of the kept file; null: nothing kept
    } rows[] = {
        {"1", server.url("/p/a.png"), "png"},
        {"2", server.url("/p/b.sh"), "jpeg"},
        {"3", server.url("/script.sh"), nullptr},
        {"4", server.url("/x.desktop"), nullptr},
        {"5", server.url("/page.png"), nullptr},
        {"6", server.url("/missing.png"), nullptr},
        {"7", elsewhere.url("/p/c.png"), nullptr},
        {"8", "http://127.0.0.1:" + std::to_string(server.port()) + "/p/d.png", nullptr},
        {"9", "file:///etc/passwd", nullptr},
        {"10", server.url("/moved?to=" + elsewhere.url("/p/e.png")), nullptr},
        {"11", server.url("/moved?to=" + server.url("/p/f.png")), "png"},
        {"12", server.url("/bomb/g.png"), nullptr},
    };
    for (const auto& row : rows)
        Publish(row.uid, row.url);
    Publish("last", server.url("/p/last.png"));
    // Remembered until its fetch has run to an end, whatever came of it.
    ASSERT_TRUE(waitFew([&] {
        return Told("last").size() == 1 && Told("1").size() == 1 && Told("2").size() == 1 &&
               pictures->Remembered().empty();
    }));

    std::set<std::string> expected = {PublishedPictures::kListName};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const std::vector<std::string> shown = Told(row.uid);
        if (!row.kept) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], downloads.AppearPathOf(row.url));
        EXPECT_EQ(shown[0].substr(shown[0].size() - std::string(row.kept).size() - 1), "." + std::string(row.kept));
        EXPECT_EQ(enginetest::readFile(shown[0]), PictureServerDouble::Png());
        expected.insert(shown[0].substr(shown[0].rfind('/') + 1));
    }
    expected.insert(Told("last")[0].substr(Told("last")[0].rfind('/') + 1));
    EXPECT_EQ(filesIn(folders.GetAppearDir()), expected) << "nothing else written, no part left";
    EXPECT_EQ(elsewhere.requestsFor("/p/c.png"), 0) << "an address off the file servers is never asked";
    EXPECT_EQ(elsewhere.requestsFor("/p/e.png"), 0) << "nor one a file server redirects to";
    EXPECT_EQ(server.requestsFor("/p/f.png"), 1) << "a redirect within the file servers is followed";
}

// A newer publication of the same person ends the older one's fetch, however
// its server stalls, and only the newest picture is shown.
TEST_F(PublishedPicturesTest, TheNewestPublicationWinsOverAStalledFetch)
{
    const struct {
        const char* name;
        const char* older;
    } rows[] = {
        {"dripping", "/drip/old.png"},
        {"never answering", "/silent/old.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string uid = std::string("u-") + row.name[0];
        const int started = server.dripsStarted + server.silentStarted;
        Publish(uid, server.url(row.older));
        ASSERT_TRUE(waitFew([&] { return server.dripsStarted + server.silentStarted == started + 1; }));
        const std::string newer = server.url(std::string("/p/new-") + row.name[0] + ".png");
        Publish(uid, newer);
        ASSERT_TRUE(waitFew([&] { return Told(uid).size() == 1; }))
            << "the newer one is not queued behind the stalled one";
        EXPECT_EQ(Told(uid)[0], downloads.AppearPathOf(newer));
        EXPECT_FALSE(fileExists(downloads.AppearPathOf(server.url(row.older))));
    }
    EXPECT_TRUE(waitFew([&] { return server.dripsEnded == 1; })) << "the dripping answer is no longer read";
    EXPECT_TRUE(pictures->Remembered().empty());
}

// The whole of a fetch is bounded: a drip passes every stall limit, not
// this one, and the next person's picture comes after it.
TEST_F(PublishedPicturesTest, ADrippingServerIsCutOffByTheWholeFetchLimit)
{
    downloads.SetWholeFetchLimitMs(1500);
    const std::string slow = server.url("/drip/slow.png");
    Publish("slow", slow);
    Publish("next", server.url("/p/next.png"));
    ASSERT_TRUE(waitFew([&] { return Told("next").size() == 1; }));
    EXPECT_TRUE(Told("slow").empty());
    EXPECT_FALSE(fileExists(downloads.AppearPathOf(slow)));
    EXPECT_TRUE(waitFew([&] { return server.dripsEnded == 1; }));
    EXPECT_TRUE(pictures->Remembered().empty()) << "a failed fetch waits for the next publication";
}

// A sign-out ends the fetch and nothing of it is told; a fetch cut by the
// end of the program or the session is asked again at the next sign-in, and
// forgotten once it has run.
TEST_F(PublishedPicturesTest, ACutFetchIsAskedAgainAtTheNextSignIn)
{
    const std::string cut = server.url("/drip/cut.png");
    Publish("20", cut);
    ASSERT_TRUE(waitFew([&] { return server.dripsStarted == 1; }));
    session.End();
    ASSERT_TRUE(waitFew([&] { return server.dripsEnded == 1; })) << "the sign-out ends the fetch";
    EXPECT_TRUE(pictures->Remembered().size() == 1);

    ticket = session.Begin();
    const std::string killed = server.url("/drip/killed.png");
    Publish("21", killed);
    ASSERT_TRUE(waitFew([&] { return server.dripsStarted == 2; }));
    pictures.reset();  // the program ends in the middle of the fetch
    EXPECT_TRUE(waitFew([&] { return server.dripsEnded == 2; }));
    EXPECT_TRUE(Told("20").empty());
    EXPECT_TRUE(Told("21").empty());

    pictures = std::make_unique<PublishedPictures>(downloads, folders, session);
    const std::list<Item> again = pictures->Remembered();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again.front().uid, "20");
    EXPECT_EQ(again.front().jid, "20@lumo.im");
    EXPECT_EQ(again.front().url, cut);
    EXPECT_EQ(again.back().url, killed);

    // The person published again meanwhile: only that address is asked.
    const std::string fresh = server.url("/p/fresh.png");
    Publish("21", fresh);
    ASSERT_TRUE(waitFew([&] { return Told("21").size() == 1; }));
    ASSERT_EQ(pictures->Remembered().size(), 1u);
    EXPECT_EQ(pictures->Remembered().front().uid, "20");

    // The next session asks for nothing of a session that ended.
    session.End();
    Publish("20", server.url("/p/late.png"));
    ticket = session.Begin();
    EXPECT_TRUE(Told("20").empty());
    ASSERT_EQ(pictures->Remembered().size(), 1u);
}

namespace {

size_t threadsOfTheProcess()
{
    return filesIn("/proc/self/task").size();
}

}  // namespace

// Most sessions fetch nothing: the fetch threads come with the first fetch.
TEST_F(PublishedPicturesTest, TheFetchThreadsStartWithTheFirstFetch)
{
    // The server's own pool of threads is made as it starts serving: one
    // answer first, so the count below is of this process's fetch threads.
    std::string answer, error;
    ASSERT_TRUE(CSHttpClient().Get(server.url("/p/warm.png").c_str(), &answer, &error)) << error;
    const size_t before = threadsOfTheProcess();
    auto idle = std::make_unique<PublishedPictures>(downloads, folders, session);
    EXPECT_EQ(threadsOfTheProcess(), before);
    Publish(*idle, "off", "https://example.invalid/p/x.png");
    EXPECT_EQ(threadsOfTheProcess(), before) << "an address that is not fetched starts nothing";
    idle.reset();

    Publish("30", server.url("/p/first.png"));
    EXPECT_GE(threadsOfTheProcess(), before + 3);
    ASSERT_TRUE(waitFew([&] { return Told("30").size() == 1; }));
}

// Each picture writes the remembered list once, even when the person's
// publication comes again after the fetch (as at each connect); the lines of
// fetched pictures go at the next writing.
TEST_F(PublishedPicturesTest, TheListIsWrittenOnceAPicture)
{
    constexpr int kPictures = 20;
    for (int i = 0; i < kPictures; ++i)
        Publish(std::to_string(100 + i), server.url("/p/each-" + std::to_string(i) + ".png"));
    ASSERT_TRUE(waitFew([&] {
        for (int i = 0; i < kPictures; ++i) {
            if (Told(std::to_string(100 + i)).size() != 1)
                return false;
        }
        return true;
    }));
    for (int i = 0; i < kPictures; ++i)
        Publish(std::to_string(100 + i), server.url("/p/each-" + std::to_string(i) + ".png"));
    EXPECT_EQ(pictures->ListWrites(), kPictures);
    EXPECT_TRUE(pictures->Remembered().empty());

    // A new address of someone else: the list holds that one alone again.
    Publish("200", server.url("/drip/later.png"));
    ASSERT_TRUE(waitFew([&] { return server.dripsStarted == 1; }));
    EXPECT_EQ(pictures->ListWrites(), kPictures + 1);
    EXPECT_EQ(enginetest::readFile(folders.GetAppearDir() + PublishedPictures::kListName),
              "200\t200@lumo.im\t" + server.url("/drip/later.png") + "\n");
}
