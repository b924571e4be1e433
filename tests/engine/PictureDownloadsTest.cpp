/*
 * Checks how PictureDownloads fetches avatars and message pictures over HTTPS and stores them in
 * the folders AccountFolders derives from the current account path. The fixture's local server
 * offers good, failing, slow and non-picture answers and records its requests, so a test can tell
 * a picture fetched again from one found on disk. Avatar calls and message picture calls report
 * failure differently: the first still return a path, the second an empty string. The on-arrival
 * variants first put the address to a check given to the constructor, while the plain ones fetch
 * without it. Two tests without the fixture cover the naming rules alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/AccountFolders.h"
#include "engine/PictureDownloads.h"
#include "messaging/MediaFolders.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSMd5.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"
#include "support/TestPictures.h"

#include "EngineTestSupport.h"

using lumo::testing::TempDir;
using lumo::testing::TestCa;
using lumo::testing::TestHttpServer;
namespace pics = lumo::testing;

namespace {

// Pictures our header reader takes whole.
const std::string kPng = lumo::testing::pngPicture(4, 3);
const std::string kJpeg = lumo::testing::jpegPicture(4, 3);

// The text is taken by value because md5HexLower replaces its argument with the digest.
std::string md5Of(std::string text)
{
    md5HexLower(text);
    return text;
}

// A verified HTTPS picture server and one account's folders.
class PictureDownloadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http.server().Get("/a.png",
                          [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
        http.server().Get(
            "/b.JPG", [](const httplib::Request&, httplib::Response& res) { res.set_content(kJpeg, "image/jpeg"); });
        http.server().Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
            // The body is a valid picture, so the status alone has to make the download fail.
            res.status = 404;
            res.set_content(kPng, "image/png");
        });
        http.server().Get("/page.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>error</html>", "text/html");
        });
        http.server().Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
            // Counts the calls that reach the handler; the 300 ms hold keeps the first fetch open
            // long enough for other callers to arrive during it.
            ++slowCalls;
            http.hold(std::chrono::milliseconds(300));
            res.set_content(kPng, "image/png");
        });
        http.start();
        // The CA file is a static setting of the client, shared by all tests in the process, so it
        // is set again here for the CA of this fixture.
        CSHttpClient::SetCaFile(ca.caFile());
    }

    int requestsFor(const std::string& path)
    {
        int n = 0;
        for (const auto& request : http.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // Declaration order matters: the server is built from the CA, the account path from the
    // temporary home, and the downloads from the folders.
    TestCa ca;
    TestHttpServer http{ca};
    TempDir home;
    std::string account = home.path() + "/Lumo/13800000000";
    // The lambda reads the member when it is called, so a test switches accounts just by assigning
    // to account.
    AccountFolders folders{[this] { return account; }};
    PictureDownloads downloads{folders};
    std::atomic<int> slowCalls{0};
};

// Picture files named after an address take a known picture extension only.
TEST(PictureFormat, FileExtensionOfTheAddress)
{
    // The extension counts only as the exact end of the address: "a.png?x=1" ends in "png?x=1",
    // which is no known extension, and falls back to "jpeg". Upper-case "JPG" is kept as written,
    // while lower-case "jpg" becomes "jpeg".
    const struct {
        const char* url;
        const char* format;
    } rows[] = {
        {"https://h/p/a.png", "png"},
        {"https://h/p/a.JPG", "JPG"},
        {"https://h/p/a.jpg", "jpeg"},
        {"https://h/p/a", "jpeg"},
        {"noext", "jpeg"},
        {"https://h/p/a.gif", "gif"},
        {"https://h/a.png/../../x", "jpeg"},
        {"https://h/a.sh", "jpeg"},
        {"https://h/a.png?x=1", "jpeg"},
        {"https://h/a.", "jpeg"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MediaFolders::PictFileExtension(row.url), row.format) << row.url;
}

TEST(PictureFormat, WireNamesBecomeOneSafeComponent)
{
    // Slashes are dropped and the rest is kept, so "../../etc/passwd" becomes "....etcpasswd", a
    // single harmless component. Texts that would leave nothing or just ".." are named by the MD5
    // of the original text instead.
    const struct {
        const char* text;
        bool hashed;
        const char* name;
    } rows[] = {
        {"msg-1_a@b.c", false, "msg-1_a@b.c"},
        {"../../etc/passwd", false, "....etcpasswd"},
        {"..", true, ""},
        {"/", true, ""},
        {"", true, ""},
    };
    for (const auto& row : rows) {
        const std::string name = PictureDownloads::SafeName(row.text);
        EXPECT_EQ(name.find('/'), std::string::npos) << row.text;
        if (row.hashed)
            EXPECT_EQ(name, md5Of(row.text)) << row.text;
        else
            EXPECT_EQ(name, row.name) << row.text;
    }
}

// A received message's picture is fetched on arrival only from the file
// servers; any other address waits until the user opens the picture.
TEST_F(PictureDownloadsTest, AddressesOffTheFileServersWaitForTheUser)
{
    const std::string fileServer = http.url("/a.png");
    // The check accepts one exact address, so /b.JPG counts as foreign here although the same
    // server answers it.
    PictureDownloads arrival{folders, [&](const std::string& url) { return url == fileServer; }};
    const std::string elsewhere = http.url("/b.JPG");
    EXPECT_FALSE(arrival.FetchesOnArrival(elsewhere));
    EXPECT_EQ(arrival.DownloadMsgPictOnArrival(elsewhere, "room", "m1"), "");
    EXPECT_EQ(requestsFor("/b.JPG"), 0);
    // Opening the picture does not go through the check, so the address refused on arrival is now
    // fetched.
    const std::string opened = arrival.DownloadMsgPict(elsewhere, "room", "m1");
    EXPECT_EQ(enginetest::readFile(opened), kJpeg);
    EXPECT_EQ(requestsFor("/b.JPG"), 1);

    EXPECT_TRUE(arrival.FetchesOnArrival(fileServer));
    EXPECT_EQ(enginetest::readFile(arrival.DownloadMsgPictOnArrival(fileServer, "room", "m2")), kPng);
    EXPECT_EQ(requestsFor("/a.png"), 1);
    // Without a check nothing is fetched on arrival.
    EXPECT_EQ(downloads.DownloadMsgPictOnArrival(fileServer, "room", "m3"), "");
    // The picture is already on disk from the arrival call above, yet the answer was empty:
    // without a check, a stored file is not handed out on arrival either.
    EXPECT_EQ(requestsFor("/a.png"), 1);
}

TEST_F(PictureDownloadsTest, AnAvatarIsFetchedOnceUnderTheMd5OfItsAddress)
{
    const std::string url = http.url("/a.png");
    const std::string path = downloads.DownloadAppearPict(url);
    EXPECT_EQ(path, account + "/blob/Appear/" + md5Of(url) + ".png");
    EXPECT_EQ(enginetest::readFile(path), kPng);
    // The second call finds the file under the same name, which is why the request count below
    // stays at one.
    EXPECT_EQ(downloads.DownloadAppearPict(url), path);
    EXPECT_EQ(requestsFor("/a.png"), 1);

    const std::string upper = downloads.DownloadAppearPict(http.url("/b.JPG"));
    EXPECT_EQ(upper.substr(upper.size() - 4), ".JPG");
    EXPECT_EQ(downloads.DownloadAppearPict(""), "");
}

TEST_F(PictureDownloadsTest, FailedOrForeignAnswersWriteNothing)
{
    for (const char* name : {"/missing.png", "/page.png"}) {
        const std::string url = http.url(name);
        const std::string path = downloads.DownloadAppearPict(url);
        // An avatar's path comes back even when the fetch failed, so a caller must test that the
        // file exists; a message picture signals the same failure with an empty string.
        EXPECT_FALSE(path.empty()) << name << ": the path comes back for the next try";
        EXPECT_FALSE(fileExists(path)) << name;
        // A download in progress is written under the ".part" name, and a failed one must not
        // leave that behind.
        EXPECT_FALSE(fileExists(path + ".part")) << name;
        EXPECT_EQ(downloads.DownloadMsgPict(url, "2002", "m1"), "") << name;
    }
    EXPECT_EQ(downloads.DownloadMsgPict("https://127.0.0.1:1/a.png", "2002", "m1"), "") << "nobody listens";
    // A body that only starts like a picture is no message picture.
    http.server().Get("/fake.png", [](const httplib::Request&, httplib::Response& res) {
        // Status, content type and the eight signature bytes are all right, so only reading the
        // header that should follow can reject this body.
        res.set_content(std::string("\x89PNG\r\n\x1A\n", 8) + "no-header", "image/png");
    });
    EXPECT_EQ(downloads.DownloadMsgPict(http.url("/fake.png"), "2002", "m2"), "");
    EXPECT_FALSE(fileExists(downloads.MsgPictPathOf(http.url("/fake.png"))));

    // A server whose certificate the client does not trust is never read.
    CSHttpClient::SetCaFile(TestCa("Other CA").caFile());
    // The same address downloads fine under the fixture's CA; the certificate is the one thing
    // that makes it fail here.
    EXPECT_FALSE(fileExists(downloads.DownloadAppearPict(http.url("/a.png"))));
    CSHttpClient::SetCaFile(ca.caFile());
}

TEST_F(PictureDownloadsTest, AMessagePictureIsKeptUnderItsAddressForEveryMessage)
{
    const std::string url = http.url("/a.png");
    const std::string path = downloads.DownloadMsgPict(url, "2002", "msg-1");
    // Neither the conversation nor the message id is part of the path, which lets later messages
    // with this address share the file.
    EXPECT_EQ(path, account + "/blob/Msg/Pict/yt/" + md5Of(url) + ".png");
    EXPECT_EQ(enginetest::readFile(path), kPng);
    // Another message naming it, in another conversation: the same file.
    EXPECT_EQ(downloads.DownloadMsgPict(url, "2003", "msg-2"), path);
    EXPECT_EQ(requestsFor("/a.png"), 1);

    // A file an earlier version kept under its message's name is the answer, whatever the address.
    const std::string earlier = account + "/blob/Msg/Pict/2002/yt/msg-0.png";
    ASSERT_TRUE(createDirectoryPath(account + "/blob/Msg/Pict/2002/yt"));
    ASSERT_TRUE(writeFileBytes(earlier, kPng.data(), kPng.size()));
    // The server has no /b.png, so a non-empty answer can only come from the file stored under the
    // message id.
    EXPECT_EQ(downloads.DownloadMsgPict(http.url("/b.png"), "2002", "msg-0"), earlier);
    EXPECT_EQ(requestsFor("/b.png"), 0);

    const std::string hostile = downloads.DownloadMsgPict(url, "../../..", "../x");
    ASSERT_FALSE(hostile.empty());
    // Searching backwards from position 0 can match only at the very start, so this asserts that
    // the path begins with the picture folder.
    EXPECT_EQ(hostile.rfind(account + "/blob/Msg/Pict/", 0), 0u) << hostile;
    EXPECT_EQ(hostile.find("/../"), std::string::npos) << hostile;
}

TEST_F(PictureDownloadsTest, CallersWantingOneFileShareOneFetch)
{
    const std::string url = http.url("/slow.png");
    std::vector<std::thread> callers;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> paths(4);
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] { paths[i] = downloads.DownloadAppearPict(url); });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(slowCalls.load(), 1);
    // Callers that did not fetch must also have waited for the finished file, not returned while
    // it was still being written.
    for (const std::string& path : paths)
        EXPECT_EQ(enginetest::readFile(path), kPng);
}

TEST_F(PictureDownloadsTest, FoldersFollowTheAccountAndNeedADocumentsFolder)
{
    EXPECT_EQ(folders.GetFileDir(), account + "/File/");
    EXPECT_EQ(folders.GetAppearDir(), account + "/blob/Appear/");
    folders.SetFileDir("/chosen/");
    EXPECT_EQ(folders.GetFileDir(), "/chosen/");
    account = home.path() + "/Lumo/13900000000";
    // The folder was worked out at the first call and is remembered, so the new account path has
    // no effect until Reset.
    EXPECT_EQ(folders.GetAppearDir(), home.path() + "/Lumo/13800000000/blob/Appear/") << "kept until reset";
    folders.Reset();
    EXPECT_EQ(folders.GetAppearDir(), account + "/blob/Appear/");
    // Reset also drops the folder chosen through SetFileDir, and the default under the new account
    // applies again.
    EXPECT_EQ(folders.GetFileDir(), account + "/File/");

    account.clear();
    folders.Reset();
    EXPECT_EQ(folders.GetAppearDir(), "");
    EXPECT_FALSE(folders.CreateAppearDir());
    EXPECT_EQ(downloads.DownloadAppearPict(http.url("/a.png")), "");
    account = "relative/Lumo/1";
    EXPECT_EQ(folders.GetPictDir(), "") << "never a relative path";
    account = home.path() + "/Lumo/1";
    // There was no Reset since the account was empty, then relative: a failed lookup is not
    // remembered, unlike a successful one.
    EXPECT_TRUE(folders.CreateAppearDir()) << "the next call tries again";
}

// A picture larger than its bound is refused like a body that is no
// picture; a bomb costs the process its bytes, never its pixels (the server
// double runs in this process and keeps a copy of what it sends, and the
// sanitiser keeps freed memory a while).
TEST_F(PictureDownloadsTest, APictureLargerThanItsBoundIsNeverWritten)
{
    const std::map<std::string, std::string> answers = {
        {"/bomb.png", pics::pngPicture(pics::kBombSide, pics::kBombSide)},
        {"/bomb.jpg", pics::jpegPicture(pics::kBombSide, pics::kBombSide)},
        {"/bomb.gif", pics::gifPicture(pics::kBombSide, pics::kBombSide)},
        {"/photo.png", pics::pngPicture(3000, 2000)},
    };
    for (const auto& answer : answers) {
        const std::string body = answer.second;
        // The handler keeps its own copy of the body, since it outlives this pass of the loop.
        http.server().Get(answer.first, [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "image/png");
        });
    }
    const struct {
        const char* path;
        bool asAvatar;
        bool asMessagePicture;
    } rows[] = {
        {"/bomb.png", false, false},
        {"/bomb.jpg", false, false},
        {"/bomb.gif", false, false},
        {"/photo.png", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // Taken after all the bodies are built, so the growth measured below leaves out the cost
        // of making them.
        const long long before = pics::residentBytes();
        const std::string avatar = downloads.DownloadAppearPict(http.url(row.path));
        EXPECT_EQ(fileExists(avatar), row.asAvatar);
        EXPECT_FALSE(fileExists(avatar + ".part"));
        const std::string picture = downloads.DownloadMsgPict(http.url(row.path), "2002", "m");
        EXPECT_EQ(!picture.empty() && fileExists(picture), row.asMessagePicture);
        const long long grown = pics::residentBytes() - before;
        std::printf(
            "[ figures  ] %s (%zu bytes) fetched as avatar and message picture; resident memory grew by "
            "%lld KB\n",
            row.path, answers.at(row.path).size(), grown / 1024);
        // Decoding even the photo at four bytes a pixel would take 24 million bytes, more than the
        // 16 MB allowed, so the bound holds only if sizes are judged from the header.
        EXPECT_LT(grown, 16LL * 1024 * 1024);
        if (!picture.empty())
            deleteFile(picture);
    }
}

// A fetch allowed only from the file servers stays on them: a file server
// answering with a redirect elsewhere has nothing fetched from there.
TEST_F(PictureDownloadsTest, ARedirectOffTheFileServersFetchesNothing)
{
    // Both servers use the same CA, so a refusal cannot come from the certificate; they differ in
    // their base address.
    TestHttpServer other{ca};
    other.server().Get("/p.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(pics::pngPicture(2, 2), "image/png");
    });
    other.start();
    http.server().Get("/away.png", [&other](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(other.url("/p.png"));
    });
    http.server().Get("/here.png", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/a.png"); });
    PictureDownloads arrival{folders, [&](const std::string& url) { return url.rfind(http.baseUrl(), 0) == 0; }};

    EXPECT_EQ(arrival.DownloadMsgPictOnArrival(http.url("/away.png"), "room", "m1"), "");
    // The first address passes the check and fails at the redirect, so a path without a file comes
    // back; an address the check refuses outright gives an empty string.
    EXPECT_FALSE(fileExists(arrival.DownloadAppearPictOnArrival(http.url("/away.png"))));
    EXPECT_EQ(arrival.DownloadAppearPictOnArrival(other.url("/p.png")), "") << "not asked at all";
    EXPECT_EQ(other.requestCount(), 0u);
    // One request for the message picture and one for the avatar: the first refusal is not
    // remembered.
    EXPECT_EQ(requestsFor("/away.png"), 2);

    EXPECT_EQ(enginetest::readFile(arrival.DownloadMsgPictOnArrival(http.url("/here.png"), "room", "m2")), kPng);
    EXPECT_EQ(enginetest::readFile(arrival.DownloadAppearPictOnArrival(http.url("/here.png"))), kPng);
    // Opened by the user, the picture is fetched wherever its address leads.
    EXPECT_FALSE(arrival.DownloadMsgPict(http.url("/away.png"), "room", "m3").empty());
    // The single request is the one the user's opening caused; the earlier refusals on arrival did
    // not block it.
    EXPECT_EQ(other.requestCount(), 1u);
}

}  // namespace
