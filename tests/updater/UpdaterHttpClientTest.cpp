/*
 * Runs the updater's HTTP client against three local servers with the same routes: one whose CA
 * the client is given, one certified by another CA, and one over plain HTTP. Since the routes
 * match, a refusal comes from the transport and not from a missing page, and the servers' request
 * counts show whether anything got through. The fixture's download helper runs one transfer into a
 * file and returns what was written, also after a failure, so the tests can compare the verdict
 * with the bytes left behind.
 */
#include "updater/http/CSHttpClient.h"

#include "UpdaterFixtures.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace updatertest;

namespace {

// Keeps the progress calls in order as (total, now) pairs, so a test can check the last one or
// that one came at all.
class ProgressLog : public CSUrlRegister {
public:
    void OnProgress(int total, int now) override { calls.emplace_back(total, now); }
    std::vector<std::pair<int, int>> calls;
};

// The tests' figures rest on these 50000 bytes: a resume at 20000 leaves 30000, and a finished
// download must end on progress (50000, 50000).
const std::string kBody(50000, 'b');

// An HTTPS server with the test's CA, and one that the client does not trust.
class UpdaterHttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { updater::CSHttpClient::GlobalInit(); }

    void SetUp() override
    {
        for (TestHttpServer* s : {&https, &untrusted, &plain}) {
            auto& srv = s->server();
            srv.Get("/pkg.zip",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content(kBody, "application/zip"); });
            srv.Get("/moved.zip",
                    [s](const httplib::Request&, httplib::Response& res) { res.set_redirect(s->url("/pkg.zip")); });
            srv.Get("/nolength.zip", [](const httplib::Request&, httplib::Response& res) {
                // The first call, at offset 0, writes the whole body; the next comes with offset
                // 50000 and ends the stream. A chunked answer carries no Content-Length, so the
                // client learns no size beforehand.
                res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink& sink) {
                    if (offset == 0)
                        sink.write(kBody.data(), kBody.size());
                    else
                        sink.done();
                    return true;
                });
            });
            // Announces the whole body, sends 20000 bytes and drops the connection.
            srv.Get("/cut.zip", [](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(kBody.size(), "application/zip",
                                         [](size_t offset, size_t, httplib::DataSink& sink) {
                                             // The offset counts the bytes already sent: the
                                             // second call comes with 20000, and returning false
                                             // there breaks off the answer 30000 bytes short.
                                             if (offset >= 20000)
                                                 return false;
                                             sink.write(kBody.data(), 20000);
                                             return true;
                                         });
            });
            // Announces the whole body and sends 2 bytes every 100 ms.
            srv.Get("/crawl.zip", [](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(kBody.size(), "application/zip",
                                         [](size_t offset, size_t, httplib::DataSink& sink) {
                                             // Ends the handler even if the client hangs on: 1200
                                             // bytes at 2 per call are 600 calls of 100 ms, about
                                             // a minute.
                                             if (offset >= 1200)
                                                 return false;
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                             return sink.write(kBody.data() + offset, 2);
                                         });
            });
            srv.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
                std::string answer = req.body;
                if (req.has_file("file")) {
                    const auto file = req.get_file_value("file");
                    answer = "file:" + file.filename + ":" + file.content;
                }
                res.set_content(answer, "text/plain");
            });
            // 307 makes the client repeat the POST with its body; /echo has no GET handler, so a
            // redirect turned into a GET would fail.
            srv.Post("/moved",
                     [s](const httplib::Request&, httplib::Response& res) { res.set_redirect(s->url("/echo"), 307); });
            srv.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(std::string(updater::CSHttpClient::kMaxAnswerBytes + 1, 'h'), "text/plain");
            });
            s->start();
        }
        client.SetCaFile(ca.caFile());
        client.SetTimeouts(5000, 1024, 5);
    }

    std::string download(const std::string& url, int64_t expected, bool* ok, ProgressLog* log = nullptr)
    {
        std::string path = dir.file("out.zip");
        FILE* file = std::fopen(path.c_str(), "wb");
        // Set on each call, so that without a log the listener goes back to null and no
        // ProgressLog of an earlier call is kept.
        client.SetProgressListener(log);
        *ok = client.DownloadToFile(url.c_str(), file, 0, expected);
        // Closing flushes what stdio still buffers; reading the file first could miss the end of
        // it.
        std::fclose(file);
        return readAll(path);
    }

    TempDir dir;
    TestCa ca;
    TestCa otherCa{"Someone Else CA"};
    TestHttpServer https{ca};
    TestHttpServer untrusted{otherCa};
    TestHttpServer plain;
    updater::CSHttpClient client;
};

TEST_F(UpdaterHttpClientTest, RemoteFileExistsOnlyForA200OverVerifiedHttps)
{
    struct Row {
        const char* name;
        std::string url;
        bool exists;
    } rows[] = {
        {"200", https.url("/pkg.zip"), true},
        {"redirect not followed", https.url("/moved.zip"), false},
        {"404", https.url("/missing.zip"), false},
        {"plain http", plain.url("/pkg.zip"), false},
        {"certificate of an unknown CA", untrusted.url("/pkg.zip"), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(client.RemoteFileExists(row.url.c_str()), row.exists) << row.name;
    // Only the requests over trusted TLS reached a handler.
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(untrusted.requestCount(), 0u);
}

TEST_F(UpdaterHttpClientTest, RemoteFileSizeIsTheAnnouncedLengthOrMinusOne)
{
    double size = 0;
    ASSERT_TRUE(client.GetRemoteFileSize(https.url("/pkg.zip").c_str(), &size));
    EXPECT_EQ(size, static_cast<double>(kBody.size()));
    // A missing length is still a success, reported as -1; the return value alone tells it from
    // the failure below, where the size is -1 too.
    ASSERT_TRUE(client.GetRemoteFileSize(https.url("/nolength.zip").c_str(), &size));
    EXPECT_EQ(size, -1.0);
    EXPECT_FALSE(client.GetRemoteFileSize(untrusted.url("/pkg.zip").c_str(), &size));
    EXPECT_EQ(size, -1.0);
    // A HEAD that fails records no error of its own.
    EXPECT_EQ(client.GetError(nullptr), 0);
}

TEST_F(UpdaterHttpClientTest, DownloadCompletesOnlyWithTheAnnouncedBytes)
{
    bool ok = false;
    ProgressLog progress;
    EXPECT_EQ(download(https.url("/pkg.zip"), kBody.size(), &ok, &progress), kBody);
    EXPECT_TRUE(ok);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back(), std::make_pair(50000, 50000));

    // Resumed from an offset: the rest of the body, answered 206.
    {
        std::string path = dir.file("rest.zip");
        FILE* file = std::fopen(path.c_str(), "wb");
        // The last argument is what remains from the offset, 50000 - 20000 = 30000, not the size
        // of the whole body. The separate file starts empty, so it holds just the tail.
        EXPECT_TRUE(client.DownloadToFile(https.url("/pkg.zip").c_str(), file, 20000, kBody.size() - 20000));
        std::fclose(file);
        EXPECT_EQ(client.GetResponseCode(), 206);
        EXPECT_EQ(readAll(path), kBody.substr(20000));
    }

    // Fewer bytes than announced by the server: the bytes so far stay in the file.
    std::string cut = download(https.url("/cut.zip"), kBody.size(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cut, kBody.substr(0, 20000));

    // A body longer than the caller expects is cut off at the expected size.
    std::string longer = download(https.url("/pkg.zip"), 1000, &ok);
    EXPECT_FALSE(ok);
    // Only an upper limit is checked: how many bytes reach the file before the refusal is left
    // open.
    EXPECT_LE(longer.size(), 1000u);

    // Neither a redirect nor an error page is the package.
    EXPECT_EQ(download(https.url("/moved.zip"), kBody.size(), &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(client.GetResponseCode(), 302);
    EXPECT_EQ(download(https.url("/missing.zip"), kBody.size(), &ok), "");
    EXPECT_FALSE(ok);

    EXPECT_EQ(download(plain.url("/pkg.zip"), kBody.size(), &ok), "");
    EXPECT_FALSE(ok);
    std::string why;
    // libcurl's code for a scheme it may not use, so the request is turned down before a
    // connection is made.
    EXPECT_EQ(client.GetError(&why), CURLE_UNSUPPORTED_PROTOCOL);
}

// A server too slow to send the package in reasonable time is given up
// rather than holding the program; the thresholds are the caller's.
TEST_F(UpdaterHttpClientTest, ATransferBelowTheLowestRateIsGivenUp)
{
    // The route sends about 20 bytes a second, far below 1024; the 1 in place of the fixture's 5
    // keeps the test short.
    client.SetTimeouts(5000, 1024, 1);
    bool ok = true;
    ProgressLog progress;
    std::string got = download(https.url("/crawl.zip"), kBody.size(), &ok, &progress);
    EXPECT_FALSE(ok);
    std::string why;
    EXPECT_EQ(client.GetError(&why), CURLE_OPERATION_TIMEDOUT) << why;
    // Under 1200 bytes means that the client gave up before the server's own cut-off. The progress
    // calls show that the transfer had begun.
    EXPECT_LT(got.size(), 1200u);
    EXPECT_FALSE(progress.calls.empty());
}

// The operations the updater itself does not call: redirects followed, still
// only over verified HTTPS, and a bounded answer.
TEST_F(UpdaterHttpClientTest, PostGetAndUploadFollowRedirectsOverVerifiedHttpsOnly)
{
    // Non-ASCII text, an ampersand and escaped quotes come back unchanged only if the body is sent
    // as raw bytes, without form or URL encoding.
    const std::string body = "{\"k\":\"中文 & \\\"quotes\\\"\"}";
    std::string response, error;
    ASSERT_TRUE(client.Post(https.url("/moved").c_str(), body, response, error)) << error;
    EXPECT_EQ(response, body);

    response.clear();
    // The same redirect that the download refuses is followed here.
    ASSERT_TRUE(client.Get(https.url("/moved.zip").c_str(), response, error)) << error;
    EXPECT_EQ(response, kBody);

    std::string local = dir.file("report.txt");
    FILE* f = std::fopen(local.c_str(), "wb");
    std::fputs("upload 内容", f);
    std::fclose(f);
    response.clear();
    ASSERT_TRUE(client.UploadFile(https.url("/echo").c_str(), local, response, error)) << error;
    // The server sees the bare file name, not the local path with the temporary folder.
    EXPECT_EQ(response, "file:report.txt:upload 内容");

    struct Row {
        const char* name;
        std::function<bool(std::string&, std::string&)> call;
    } failures[] = {
        {"post over plain http",
         [&](std::string& r, std::string& e) { return client.Post(plain.url("/echo").c_str(), body, r, e); }},
        {"get from an unknown CA",
         [&](std::string& r, std::string& e) { return client.Get(untrusted.url("/pkg.zip").c_str(), r, e); }},
        {"answer over the bound",
         [&](std::string& r, std::string& e) { return client.Get(https.url("/huge").c_str(), r, e); }},
        {"upload of a missing file",
         [&](std::string& r, std::string& e) {
             return client.UploadFile(https.url("/echo").c_str(), dir.file("none"), r, e);
         }},
    };
    for (const Row& row : failures) {
        std::string r, e;
        EXPECT_FALSE(row.call(r, e)) << row.name;
        EXPECT_FALSE(e.empty()) << row.name;
    }
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(untrusted.requestCount(), 0u);
}

}  // namespace
