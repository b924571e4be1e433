/*
 * Runs CSHttpClient against two real servers inside the test process and checks both ends of a
 * request: what the client returns and what the server saw. The fixture gives the plain and the
 * TLS server the same routes, starts them, then loosens the client's time limits, which are static
 * and so shared by the clients of the whole process. A test that is about a limit lowers it again
 * before it makes its client, then asks a route built to be slow, endless or redirecting. Teardown
 * has to put the shared settings back, or one test's limits would leak into the next.
 */
#include "foundation/CSHttpClient.h"

#include "support/TempDir.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using lumo::testing::TempDir;
using lumo::testing::TestCa;
using lumo::testing::TestHttpServer;

namespace {

// A file that can't be opened reads as an empty string, so a caller sees a mismatch and not an
// error. Binary mode keeps the bytes as they are.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeAll(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are in the file before the caller hands its path to the client.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps the progress reports in order of arrival, as (total, now) pairs, so a test can judge them
// after the transfer. The client gets a bare pointer to it, so it has to outlive the transfer.
class ProgressLog : public CSUrlRegister {
public:
    void OnProgress(int total, int now) override { calls.emplace_back(total, now); }
    std::vector<std::pair<int, int>> calls;
};

// Two servers of our own: plain HTTP and HTTPS with a CA made for the test.
// The client trusts that CA through its CA-file setting.
class HttpClientTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, so the library is ready before a client is made or a
    // server thread started.
    static void SetUpTestSuite() { CSHttpClient::GlobalInit(); }

    void SetUp() override
    {
        // With the same routes on both servers, a test can loop over the two and expect one
        // result. The handlers run later, on server threads, so they capture the pointer by value
        // and point only at fixture members, never at locals of this function.
        for (TestHttpServer* s : {&http, &https}) {
            auto& srv = s->server();
            srv.Get("/text", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("hello there", "text/plain");
            });
            srv.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content("{\"got\":" + req.body + "}", "application/json");
            });
            srv.Post("/fail", [](const httplib::Request&, httplib::Response& res) {
                res.status = 500;
                res.set_content("{\"result\":-1}", "application/json");
            });
            srv.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text"); });
            // This redirect leaves HTTP for a local file. A client that followed it would hand the
            // file's contents back as the answer.
            srv.Get("/elsewhere",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
            // To the other server, and round and round.
            srv.Get("/away", [this, s](const httplib::Request&, httplib::Response& res) {
                // The target is worked out while answering, not while registering: by then both
                // servers have been started, whichever came first in the loop.
                res.set_redirect((s == &http ? https : http).url("/text"));
            });
            srv.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
            // Registered for both methods, since a client may ask again with GET after a
            // redirected POST; the loop must not end in a 404 there.
            srv.Post("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
            srv.Post("/upload/upload.do", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content(req.has_file("file") ? "stored:" + req.get_file_value("file").filename : "none",
                                "text/plain");
            });
            srv.Get("/blob", [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(blob, "application/octet-stream");
            });
            srv.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
                // No length announced: chunked.
                res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                    // The whole blob goes out in one call and done() closes the chunked body, so
                    // the client learns the size only when the answer ends.
                    sink.write(blob.data(), blob.size());
                    sink.done();
                    return true;
                });
            });
            srv.Get("/stall", [s](const httplib::Request&, httplib::Response& res) {
                // The 20 s lie beyond what the tests allow a stalled request to take (at most 15
                // s), so a client that merely waited for the answer would fail them.
                s->hold(std::chrono::seconds(20));
                res.set_content("late", "text/plain");
            });
            srv.Post("/stall", [s](const httplib::Request&, httplib::Response& res) {
                s->hold(std::chrono::seconds(20));
                res.set_content("late", "text/plain");
            });
            // A byte every half second: never a stall, never an end; the
            // answer to a fetch and to an upload alike.
            const auto drip = [](const httplib::Request&, httplib::Response& res) {
                // The offset is the number of bytes sent so far, so the provider gives up by
                // itself after 201 bytes, about 100 s. That is far past the tests' limits, yet
                // keeps a server thread from dripping for good. A failed write, as when the client
                // has gone, ends it sooner.
                res.set_chunked_content_provider("image/png", [](size_t offset, httplib::DataSink& sink) {
                    if (offset > 200 || !sink.write("x", 1))
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    return true;
                });
            };
            srv.Get("/drip", drip);
            srv.Post("/drip", drip);
            // Longer than Post's usual 3 s, well within a larger limit.
            srv.Post("/slow", [s](const httplib::Request&, httplib::Response& res) {
                s->hold(std::chrono::milliseconds(3500));
                res.set_content("slow but whole", "text/plain");
            });
            // Started only once the routes are in place, so no request can meet a half-registered
            // server.
            s->start();
        }
        CSHttpClient::SetCaFile(ca.caFile());
        // A post's own 3 s would turn a refusal or an answer into a time-out
        // on a loaded machine; the cases about that limit lower it again.
        CSHttpClient::SetLeastPostTimeout(kLeastPostMs);
        // Likewise the 10 s to connect, which takes in the TLS handshake: a
        // refused certificate must not turn into a time-out on a busy machine.
        CSHttpClient::SetTimeouts(kLeastPostMs, 30);
    }

    void TearDown() override
    {
        // These settings are static and outlive the fixture. Put back here, they also recover when
        // an ASSERT has left a test early.
        CSHttpClient::SetCaFile("");
        CSHttpClient::SetTimeouts(10000, 30);
        CSHttpClient::SetLeastPostTimeout(0);
        CSHttpClient::SetUploadFloorMs(0);
    }

    // Two minutes in milliseconds, used both as the least post limit and as the connect limit. It
    // only has to be far longer than a healthy local request takes.
    static constexpr long kLeastPostMs = 120000;
    // 300 * 1024 + 3 = 307203 bytes, enough to reach the client in many pieces. The different tail
    // makes a lost ending show up in the contents too.
    std::string blob = std::string(300 * 1024, 'x') + "end";
    // The order of these members matters: `https` is built from `ca`, so `ca` must come first.
    // Destruction runs the other way, so the servers go before the blob their handlers read.
    TestCa ca;
    TestHttpServer http;
    TestHttpServer https{ca};
    TempDir dir;
};

TEST_F(HttpClientTest, PostSendsJsonBodyAndAppendsAnswer)
{
    for (TestHttpServer* s : {&http, &https}) {
        SCOPED_TRACE(s->baseUrl());
        CSHttpClient client;
        std::string body = "{\"mobile\":\"13800000000\",\"seq\":1}";
        // Filled beforehand to show that Post appends to the caller's string and doesn't replace
        // it.
        std::string response = "kept|";
        std::string error;
        // libcurl's codes are never negative, so -7 can't be mistaken for something Post wrote.
        int code = -7;
        ASSERT_TRUE(client.Post(s->url("/echo").c_str(), &body, &response, &error, &code));
        EXPECT_EQ("kept|{\"got\":" + body + "}", response);
        EXPECT_EQ(-7, code);  // written only for a failed transfer
        auto req = s->lastRequest();
        EXPECT_EQ("POST", req.method);
        EXPECT_EQ(body, req.body);
        // libcurl's default form type: the directory server takes the body as it comes.
        EXPECT_EQ("application/x-www-form-urlencoded", req.header("Content-Type"));
    }
}

TEST_F(HttpClientTest, ServerErrorStillCountsAsCompleted)
{
    CSHttpClient client;
    std::string body = "{}", response, error;
    int code = 0;
    // The return value speaks of the transfer alone: a 500 with a body is a finished transfer, so
    // the caller has to look at the status or the body to see the refusal.
    EXPECT_TRUE(client.Post(https.url("/fail").c_str(), &body, &response, &error, &code));
    EXPECT_EQ("{\"result\":-1}", response);
    EXPECT_EQ(0, client.GetError(nullptr));
}

// The status of each request's answer, whichever kind of request it was; a
// request that got no answer leaves 0, not the status before it.
TEST_F(HttpClientTest, ResponseCodeOfTheLastRequest)
{
    // One client serves all the requests here, as the point is that the status of an earlier one
    // doesn't linger.
    CSHttpClient client;
    EXPECT_EQ(0, client.GetResponseCode());
    std::string body = "{}", response, error;
    int code = 0;
    ASSERT_TRUE(client.Post(https.url("/fail").c_str(), &body, &response, &error, &code));
    EXPECT_EQ(500, client.GetResponseCode());
    // The route answers with a redirect, and the status kept is that of the page at its end: 200,
    // not the redirect's own.
    ASSERT_TRUE(client.Get(http.url("/old").c_str(), &response, &error));
    EXPECT_EQ(200, client.GetResponseCode());
    ASSERT_TRUE(client.Get(http.url("/missing").c_str(), &response, &error));
    EXPECT_EQ(404, client.GetResponseCode());
    // The port is noted before the server stops. Nobody listens there afterwards, so the
    // connection fails, and 0 must replace the 404 left by the request before.
    int port = http.port();
    http.stop();
    EXPECT_FALSE(client.Get(("http://127.0.0.1:" + std::to_string(port) + "/text").c_str(), &response, &error));
    EXPECT_EQ(0, client.GetResponseCode());
}

// A total time-out for one Post: a larger one lets a slow answer finish, a
// smaller one gives up sooner; the connect time-out is not touched. The
// least limit the tests may set lengthens a post's usual 3 s.
TEST_F(HttpClientTest, PostWithItsOwnTotalTimeOut)
{
    struct Case {
        long totalMs;  // 0: the usual limit
        long leastMs;
        bool completes;
    };
    // The route answers after 3.5 s. A limit of 10000 ms lets it finish, 1000 ms cuts it off, and
    // with no limit of its own the usual 3 s would fail too, but the least limit of 10000 ms lifts
    // it.
    for (Case c : {Case{10000, 0, true}, Case{1000, 0, false}, Case{0, 10000, true}}) {
        SCOPED_TRACE(std::to_string(c.totalMs) + " at least " + std::to_string(c.leastMs));
        // Replaces the fixture's two minutes, so that the numbers of the row decide the outcome.
        CSHttpClient::SetLeastPostTimeout(c.leastMs);
        CSHttpClient client;
        std::string body = "{}", response, error;
        int code = 0;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.completes, client.Post(https.url("/slow").c_str(), &body, &response, &error, &code, c.totalMs));
        auto took = std::chrono::steady_clock::now() - start;
        if (c.completes) {
            EXPECT_EQ("slow but whole", response);
            EXPECT_EQ(200, client.GetResponseCode());
            // The lower bound shows that the client really waited for the slow answer. In the
            // other branch, less than 3 s shows that the row's 1 s ended the request and not the
            // usual limit.
            EXPECT_GE(took, std::chrono::milliseconds(3500));
        } else {
            EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, code);
            EXPECT_EQ(0, client.GetResponseCode());
            EXPECT_LT(took, std::chrono::milliseconds(3000));
        }
    }
}

TEST_F(HttpClientTest, PostGivesUpAfterThreeSeconds)
{
    // Takes away the fixture's longer limit, which would otherwise outlast the 20 s the route
    // holds its answer.
    CSHttpClient::SetLeastPostTimeout(0);
    CSHttpClient client;
    std::string body = "{}", response, error;
    int code = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Post(http.url("/stall").c_str(), &body, &response, &error, &code));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, code);
    std::string text;
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, client.GetError(&text));
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(error.empty());  // Post hands only the code to its caller
    // Twice the 3 s limit: slack for a loaded machine, but still far below the 20 s of the route.
    EXPECT_LT(took, std::chrono::seconds(6));
}

TEST_F(HttpClientTest, PostNeverPrintsTheBody)
{
    CSHttpClient client;
    std::string body = "{\"password\":\"s3cret-pass\"}", response, error;
    int code = 0;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // The route echoes the body, so the password comes back in the answer as well: printing either
    // the request or the response would be caught.
    EXPECT_TRUE(client.Post(https.url("/echo").c_str(), &body, &response, &error, &code));
    // Fetching the captured text also ends the capture, so a failure message from the check below
    // reaches the real output.
    std::string printed = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, printed.find("s3cret-pass")) << printed;
}

TEST_F(HttpClientTest, GetFetchesBodyAndFollowsRedirects)
{
    for (const char* path : {"/text", "/old"}) {
        for (TestHttpServer* s : {&http, &https}) {
            SCOPED_TRACE(s->url(path));
            CSHttpClient client;
            std::string response, error;
            // Uses the overload that takes references; the other tests mostly pass pointers.
            ASSERT_TRUE(client.Get(s->url(path).c_str(), response, error)) << error;
            EXPECT_EQ("hello there", response);
        }
    }
}

TEST_F(HttpClientTest, GetRefusesRedirectOutOfTheWeb)
{
    CSHttpClient client;
    std::string response, error;
    EXPECT_FALSE(client.Get(http.url("/elsewhere").c_str(), &response, &error));
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, client.GetError(nullptr));
    EXPECT_FALSE(error.empty());
    // Nothing was read from the redirect's target, and the redirect's own answer left no text
    // behind either.
    EXPECT_TRUE(response.empty());
}

// A Get with a redirect check asks it for every address it is sent on to,
// and asks nothing of an address the check refuses.
TEST_F(HttpClientTest, ARedirectCheckIsAskedForEveryAddressBeforeItIsFetched)
{
    // `asked` is the number of calls to the check: none without a redirect, one for a single hop
    // even when the answer is no, and kMaxRedirects for the loop, where the client stops on its
    // own although the check keeps agreeing.
    const struct {
        const char* name;
        const char* path;
        bool allowOther;
        bool fetched;
        int asked;
    } rows[] = {
        {"to an allowed server", "/away", true, true, 1},
        {"to a refused server", "/away", false, false, 1},
        {"within the server", "/old", false, true, 1},
        {"without end", "/loop", true, false, CSHttpClient::kMaxRedirects},
        {"no redirect", "/text", false, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The server's count runs on from row to row, so only the difference belongs to this row.
        const size_t otherBefore = https.requestCount();
        std::vector<std::string> asked;
        CSHttpClient client;
        client.SetRedirectCheck([&](const std::string& url) {
            asked.push_back(url);
            // rfind with position 0 is a prefix test. The route /old redirects to the bare path
            // "/text" and its row allows no other server, so it passes only if the check is handed
            // the full address.
            return url.rfind(http.baseUrl(), 0) == 0 || row.allowOther;
        });
        std::string response = "kept:";
        std::string error;
        // The text collected must hold the final page alone, added after what was there; a refused
        // or endless redirect must leave the string untouched.
        EXPECT_EQ(client.Get(http.url(row.path).c_str(), &response, &error), row.fetched) << error;
        EXPECT_EQ(static_cast<int>(asked.size()), row.asked);
        if (row.fetched) {
            EXPECT_EQ(response, "kept:hello there");
        } else {
            EXPECT_EQ(response, "kept:") << "nothing of a redirect's answer is kept";
            EXPECT_FALSE(error.empty());
        }
        if (std::string(row.path) == "/away") {
            EXPECT_EQ(asked[0], https.url("/text"));
            EXPECT_EQ(https.requestCount() - otherBefore, row.fetched ? 1u : 0u);
        }
    }
}

// An address that redirects to itself costs a few requests, never one per
// turn until some time limit ends the loop.
TEST_F(HttpClientTest, EveryRequestFollowsAFewRedirectsAtMost)
{
    const struct {
        const char* name;
        std::function<bool(CSHttpClient&, const std::string&, std::string&, std::string&)> ask;
    } rows[] = {
        {"get", [](CSHttpClient& c, const std::string& url, std::string& out,
                   std::string& error) { return c.Get(url.c_str(), out, error); }},
        {"get with a redirect check",
         [](CSHttpClient& c, const std::string& url, std::string& out, std::string& error) {
             // A check that agrees to everything leaves the client's own count as the only thing
             // that can end the loop.
             c.SetRedirectCheck([](const std::string&) { return true; });
             return c.Get(url.c_str(), out, error);
         }},
        {"post",
         [](CSHttpClient& c, const std::string& url, std::string& out, std::string& error) {
             const std::string body = "{}";
             int code = 0;
             return c.Post(url.c_str(), &body, &out, &error, &code);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = http.requestCount();
        CSHttpClient client;
        std::string response, error;
        EXPECT_FALSE(row.ask(client, http.url("/loop"), response, error));
        EXPECT_EQ(client.GetError(nullptr), CURLE_TOO_MANY_REDIRECTS);
        // One more than kMaxRedirects because the first request isn't a redirect. Fewer are fine;
        // the bound is only an upper one.
        EXPECT_LE(http.requestCount() - before, static_cast<size_t>(CSHttpClient::kMaxRedirects + 1));
    }
}

TEST_F(HttpClientTest, GetOfDeadServerFailsWithText)
{
    int port = http.port();
    http.stop();
    CSHttpClient client;
    std::string response, error;
    // A refused connection fails at once with its own code, so it can be told from a time-out.
    EXPECT_FALSE(client.Get(("http://127.0.0.1:" + std::to_string(port) + "/text").c_str(), &response, &error));
    EXPECT_EQ(CURLE_COULDNT_CONNECT, client.GetError(nullptr));
    EXPECT_FALSE(error.empty());
}

TEST_F(HttpClientTest, StalledTransfersGiveUp)
{
    // 2000 ms to connect and 1 s without progress. The connection itself succeeds here, so it is
    // the second limit that has to end these transfers.
    CSHttpClient::SetTimeouts(2000, 1);
    std::string file = dir.file("upload.bin");
    writeAll(file, "data");
    std::vector<std::pair<const char*, std::function<bool(CSHttpClient&)>>> requests = {
        {"Get",
         [&](CSHttpClient& c) {
             std::string r, e;
             return c.Get(http.url("/stall").c_str(), &r, &e);
         }},
        {"UploadFile",
         [&](CSHttpClient& c) {
             std::string r, e;
             return c.UploadFile(http.url("/stall").c_str(), file, &r, &e);
         }},
        {"DownloadToFile",
         [&](CSHttpClient& c) {
             // The caller opens the file and also closes it: DownloadToFile only writes to it, on
             // failure as on success.
             FILE* f = std::fopen(dir.file("out.bin").c_str(), "wb");
             bool ok = c.DownloadToFile(http.url("/stall").c_str(), f);
             std::fclose(f);
             return ok;
         }},
    };
    for (auto& [name, run] : requests) {
        SCOPED_TRACE(name);
        CSHttpClient client;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(run(client));
        EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, client.GetError(nullptr));
        // The stall is measured over a few seconds of libcurl's speed samples.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
}

// A dripping answer passes every stall limit: the whole-transfer limit or
// the caller's stop check ends it, a Get without either waits on.
TEST_F(HttpClientTest, DrippingGetEndsAtTheWholeLimitOrTheStopCheck)
{
    CSHttpClient::SetTimeouts(2000, 5);
    const struct {
        const char* name;
        bool byStopCheck;
        int code;
    } rows[] = {
        {"whole limit", false, CURLE_OPERATION_TIMEDOUT},
        {"stop check", true, CURLE_ABORTED_BY_CALLBACK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CSHttpClient client;
        // Atomic because the stopper thread sets it while the client reads it from inside the
        // transfer.
        std::atomic<bool> stop{false};
        std::thread stopper;
        if (row.byStopCheck) {
            client.SetStopCheck([&] { return stop.load(); });
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                stop = true;
            });
        } else {
            client.SetTotalTimeoutMs(1500);
        }
        const auto start = std::chrono::steady_clock::now();
        std::string body, error;
        // EXPECT and not ASSERT: a return from here would destroy a thread that is still joinable,
        // which terminates the program.
        EXPECT_FALSE(client.Get(http.url("/drip").c_str(), &body, &error));
        if (stopper.joinable())
            stopper.join();
        EXPECT_EQ(client.GetError(nullptr), row.code);
        EXPECT_GT(body.size(), 0u) << "the drip had begun";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

// An upload's whole time is bounded by its size, never below the floor: a
// server that drips its answer passes the stall limit and still ends it.
TEST_F(HttpClientTest, AnUploadEndsWithinABoundThatFitsItsSize)
{
    // Up to 60 seconds' worth of bytes the floor decides; at 61 the size takes over with 61000 ms.
    // The last row pins the rate: 5242880 bytes in 640 s are 8192 bytes a second.
    const long rate = CSHttpClient::kLeastUploadBytesPerSec;
    const struct {
        long long bytes;
        long boundMs;
    } rows[] = {
        {0, CSHttpClient::kUploadFloorMs},
        {rate * 60, CSHttpClient::kUploadFloorMs},
        {rate * 61, 61000},
        {5LL * 1024 * 1024, 640000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CSHttpClient::UploadBoundMs(row.bytes), row.boundMs) << row.bytes;

    CSHttpClient::SetTimeouts(2000, 5);
    // 1000 bytes would need only about 122 ms at the least rate, so the lowered floor of 1500 ms
    // is what bounds this upload. A byte each half second stays well inside the 5 s stall limit.
    CSHttpClient::SetUploadFloorMs(1500);
    EXPECT_EQ(CSHttpClient::UploadBoundMs(0), 1500);
    const std::string file = dir.file("picture.png");
    writeAll(file, std::string(1000, 'p'));
    CSHttpClient client;
    std::string answer, error;
    EXPECT_FALSE(client.UploadFile(http.url("/drip").c_str(), file, &answer, &error));
    CSHttpClient::SetUploadFloorMs(0);
    EXPECT_EQ(client.GetError(nullptr), CURLE_OPERATION_TIMEDOUT) << error;
    EXPECT_GT(answer.size(), 0u) << "the drip had begun";
}

TEST_F(HttpClientTest, UploadSendsFileAsPartNamedFile)
{
    std::string file = dir.file("photo.jpg");
    const char raw[] = "\xff\xd8\xff\xe0 picture\0bytes";
    // The length is given because the bytes hold a NUL in the middle, where a plain conversion
    // from `raw` would stop. The 1 taken off is the literal's own terminator.
    std::string bytes(raw, sizeof raw - 1);
    writeAll(file, bytes);
    for (TestHttpServer* s : {&http, &https}) {
        SCOPED_TRACE(s->baseUrl());
        CSHttpClient client;
        std::string response, error;
        ASSERT_TRUE(client.UploadFile(s->url("/upload/upload.do?uid=42").c_str(), file, &response, &error));
        // The server is told the bare file name, without the local folder the file was read from.
        EXPECT_EQ("stored:photo.jpg", response);
        auto req = s->lastRequest();
        ASSERT_EQ(1u, req.files.count("file"));
        EXPECT_EQ(bytes, req.files.find("file")->second.content);
        EXPECT_EQ("42", req.params.find("uid")->second);
    }
}

TEST_F(HttpClientTest, UploadOfUnreadableFileFails)
{
    CSHttpClient client;
    std::string response, error;
    EXPECT_FALSE(client.UploadFile(http.url("/upload/upload.do").c_str(), dir.file("missing.jpg"), &response, &error));
    // 26 is libcurl's CURLE_READ_ERROR. The count below shows that the failure comes before a
    // request reaches the server.
    EXPECT_EQ("curl_formadd error 26", error);
    EXPECT_EQ(0u, http.requestCount());
}

TEST_F(HttpClientTest, RemoteFileSizeFromHead)
{
    CSHttpClient client;
    double size = 0;
    ASSERT_TRUE(client.GetRemoteFileSize(https.url("/blob").c_str(), &size));
    EXPECT_EQ(static_cast<double>(blob.size()), size);
    EXPECT_EQ("HEAD", https.lastRequest().method);

    int port = http.port();
    http.stop();
    EXPECT_FALSE(client.GetRemoteFileSize(("http://127.0.0.1:" + std::to_string(port) + "/blob").c_str(), &size));
    // A failure overwrites the size left by the successful call with -1, so a caller can't take an
    // old value for a new one.
    EXPECT_EQ(-1.0, size);
}

TEST_F(HttpClientTest, DownloadWritesFileAndReportsProgress)
{
    struct Case {
        const char* path;
        int announcedTotal;
    };
    // With a length announced, the total is the blob's size; the chunked route announces none, and
    // the total stays 0 to the end.
    for (Case c : {Case{"/blob", int(blob.size())}, Case{"/stream", 0}}) {
        SCOPED_TRACE(c.path);
        ProgressLog progress;
        CSHttpClient client;
        client.SetProgressListener(&progress);
        std::string path = dir.file("download.bin");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(client.DownloadToFile(https.url(c.path).c_str(), f));
        // Closing flushes what stdio still buffers; read before that, the file could lack its
        // tail.
        std::fclose(f);
        EXPECT_EQ(blob, readAll(path));
        ASSERT_FALSE(progress.calls.empty());
        int lastNow = 0;
        for (auto [total, now] : progress.calls) {
            EXPECT_GE(now, lastNow);
            lastNow = now;
            // The total is judged only once all bytes have arrived, since earlier reports may come
            // before the length is known.
            if (now == int(blob.size())) {
                EXPECT_EQ(c.announcedTotal, total);
            }
        }
        EXPECT_EQ(int(blob.size()), lastNow);
    }
}

// Every request verifies the server: a certificate from a CA the client does
// not trust is refused, with the system store and with another CA file.
TEST_F(HttpClientTest, UntrustedServerIsRefused)
{
    // A well-formed CA that didn't sign the server's certificate: a client that merely checked
    // that some CA file is set would not pass.
    TestCa other("Other CA");
    std::string file = dir.file("up.txt");
    writeAll(file, "x");
    std::vector<std::pair<const char*, std::function<bool(CSHttpClient&)>>> requests = {
        {"Post",
         [&](CSHttpClient& c) {
             std::string b = "{}", r, e;
             int code = 0;
             bool ok = c.Post(https.url("/echo").c_str(), &b, &r, &e, &code);
             EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, code);
             return ok;
         }},
        {"Get",
         [&](CSHttpClient& c) {
             std::string r, e;
             return c.Get(https.url("/text").c_str(), &r, &e);
         }},
        {"UploadFile",
         [&](CSHttpClient& c) {
             std::string r, e;
             return c.UploadFile(https.url("/upload/upload.do").c_str(), file, &r, &e);
         }},
        {"GetRemoteFileSize",
         [&](CSHttpClient& c) {
             double size = 0;
             return c.GetRemoteFileSize(https.url("/blob").c_str(), &size);
         }},
        {"DownloadToFile",
         [&](CSHttpClient& c) {
             FILE* f = std::fopen(dir.file("out.bin").c_str(), "wb");
             bool ok = c.DownloadToFile(https.url("/blob").c_str(), f);
             std::fclose(f);
             return ok;
         }},
    };
    for (std::string caFile : {std::string(), other.caFile()}) {
        // Set before the client is made, in place of the CA file from SetUp that would have let
        // these requests through.
        CSHttpClient::SetCaFile(caFile);
        for (auto& [name, run] : requests) {
            SCOPED_TRACE(std::string(name) + " with CA file '" + caFile + "'");
            CSHttpClient client;
            EXPECT_FALSE(run(client));
            EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, client.GetError(nullptr));
        }
    }
    // The handshake fails before any HTTP is sent, so not even the post body or the upload reached
    // the server.
    EXPECT_EQ(0u, https.requestCount());
}

}  // namespace
