/*
 * Checks that CSHttpClient stops reading an answer at its maximum size, over HTTPS against a local
 * server. The request's query tells the server how long the answer shall be, and the path whether
 * that length is announced or the body comes in chunks. The tests then compare the call's result,
 * the AnswerTooLarge flag, the error text and the bytes kept. The certificate file and the least
 * post timeout belong to the whole process, so each test sets them and puts them back.
 */
#include "foundation/CSHttpClient.h"

#include "support/TempDir.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

using lumo::testing::TempDir;
using lumo::testing::TestCa;
using lumo::testing::TestHttpServer;

namespace {

// Set well below the default maximum, so that the many cases stay quick.
const size_t kLimit = 256 * 1024;

// An HTTPS server whose answers are as long as the test asks: announced
// (Content-Length) or streamed in chunks at full speed, without end when
// asked for "endless".
class HttpClientBounds : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CSHttpClient::GlobalInit(); }

    void SetUp() override
    {
        auto sized = [](const httplib::Request& req, httplib::Response& res) {
            // The whole body is handed over at once, so its length goes out in the header.
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain");
        };
        auto streamed = [](const httplib::Request& req, httplib::Response& res) {
            const bool endless = req.has_param("endless");
            const size_t total = endless ? 0 : std::stoul(req.get_param_value("n"));
            // The server calls this again and again with the number of bytes sent so far, until
            // done() is called or a write fails.
            res.set_chunked_content_provider("text/plain", [endless, total](size_t offset, httplib::DataSink& sink) {
                static const std::string chunk(16 * 1024, 'y');
                if (!endless && offset >= total) {
                    sink.done();
                    return true;
                }
                // The last chunk is cut to fit, so the total is exact: the limit plus one is 16
                // chunks of 16384 bytes and then a single byte.
                const size_t n = endless ? chunk.size() : std::min(chunk.size(), total - offset);
                // When the client hangs up the write fails, and that is what ends an endless
                // answer.
                return sink.write(chunk.data(), n);
            });
        };
        server.server().Get("/sized", sized);
        server.server().Post("/sized", sized);
        server.server().Get("/streamed", streamed);
        server.server().Post("/streamed", streamed);
        server.server().Post("/upload", sized);
        server.start();
        CSHttpClient::SetCaFile(ca.caFile());
        // A post's connect limit is 3 s, short for a TLS handshake on a loaded machine.
        CSHttpClient::SetLeastPostTimeout(120000);
    }

    void TearDown() override
    {
        CSHttpClient::SetCaFile("");
        CSHttpClient::SetLeastPostTimeout(0);
    }

    // Declared before the server, which is built from it.
    TestCa ca;
    TestHttpServer server{ca};
};

// Each way of keeping an answer in memory stops at the client's maximum,
// whether the length is announced or the body streams without end; an
// answer of exactly the maximum is taken whole.
TEST_F(HttpClientBounds, AnswersPastTheMaximumAreCutOff)
{
    TempDir dir;
    const std::string upload = dir.path() + "/part.txt";
    std::ofstream(upload) << "part";
    using Send = std::function<bool(CSHttpClient&, const std::string&, std::string*)>;
    // Each way is wrapped to the same signature, so that every answer below can be tried with
    // both.
    const struct {
        const char* label;
        Send send;
    } ways[] = {
        {"post",
         [](CSHttpClient& c, const std::string& url, std::string* out) {
             std::string body = "{}", error;
             int code = 0;
             return c.Post(url.c_str(), &body, out, &error, &code, 20000);
         }},
        {"get",
         [](CSHttpClient& c, const std::string& url, std::string* out) {
             std::string error;
             return c.Get(url.c_str(), out, &error);
         }},
    };
    // Exactly the maximum is taken and one byte more is refused, which pins the edge in both
    // forms. The endless answer shows that the client stops by itself, since the server never
    // would.
    const struct {
        const char* label;
        std::string target;
        bool taken;
    } answers[] = {
        {"announced at the maximum", "/sized?n=" + std::to_string(kLimit), true},
        {"announced past it", "/sized?n=" + std::to_string(kLimit + 1), false},
        {"streamed to the maximum", "/streamed?n=" + std::to_string(kLimit), true},
        {"streamed past it", "/streamed?n=" + std::to_string(kLimit + 1), false},
        {"streamed without end", "/streamed?endless=1", false},
    };
    for (const auto& way : ways) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string(way.label) + ", " + answer.label);
            // A new client for each pair, so no flag or error text carries over from the one
            // before.
            CSHttpClient client;
            client.SetMaxAnswerBytes(kLimit);
            std::string response;
            EXPECT_EQ(way.send(client, server.url(answer.target), &response), answer.taken);
            EXPECT_EQ(client.AnswerTooLarge(), !answer.taken);
            // Holds for refused answers too: what was kept before the stop never passes the
            // maximum.
            EXPECT_LE(response.size(), kLimit);
            if (answer.taken) {
                EXPECT_EQ(response.size(), kLimit);
            }
            std::string error;
            client.GetError(&error);
            if (!answer.taken) {
                EXPECT_EQ(error, "answer larger than " + std::to_string(kLimit) + " bytes");
            }
        }
    }

    CSHttpClient client;
    client.SetMaxAnswerBytes(kLimit);
    std::string response, error;
    // The uploaded file is only four bytes long; it is the answer to it that is one byte too
    // large.
    EXPECT_FALSE(
        client.UploadFile(server.url("/upload?n=" + std::to_string(kLimit + 1)).c_str(), upload, &response, &error));
    EXPECT_TRUE(client.AnswerTooLarge());
}

TEST_F(HttpClientBounds, DefaultMaximumIsFourMegabytes)
{
    CSHttpClient client;
    EXPECT_EQ(client.GetMaxAnswerBytes(), CSHttpClient::kDefaultMaxAnswerBytes);
    std::string response, error;
    EXPECT_TRUE(client.Get(server.url("/sized?n=" + std::to_string(CSHttpClient::kDefaultMaxAnswerBytes)).c_str(),
                           &response, &error));
    // Emptied so that the size checked below comes from the second answer alone.
    response.clear();
    EXPECT_FALSE(client.Get(server.url("/streamed?endless=1").c_str(), &response, &error));
    EXPECT_TRUE(client.AnswerTooLarge());
    // The endless answer is kept up to the last byte allowed, although the call fails.
    EXPECT_EQ(response.size(), CSHttpClient::kDefaultMaxAnswerBytes);
}

}  // namespace
