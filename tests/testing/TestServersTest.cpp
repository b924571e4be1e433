/*
 * Drives two local HTTPS servers with httplib clients that verify certificates. One test asks the
 * same server for a page under two different CAs and counts what got through. The other uploads a
 * picture, compares the stored copy and the downloaded one with what was sent, then provokes two
 * refusals.
 */
#include "fileserver/FileServer.h"
#include "support/TestCa.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

using lumo::testing::FileServer;
using lumo::testing::TestCa;
using lumo::testing::TestHttpServer;

namespace {

// The CA made at test time is what a verifying client needs, and nothing else
// will do.
TEST(TestServers, TlsServerIsTrustedThroughItsTestCaOnly)
{
    TestCa ca;
    // This CA did not issue the server's certificate, so a client trusting it must fail the
    // handshake.
    TestCa other("Other CA");
    TestHttpServer https(ca);
    https.server().Get("/",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    https.start();

    for (const TestCa* trusted : {&ca, &other}) {
        httplib::SSLClient client("127.0.0.1", https.port());
        client.set_ca_cert_path(trusted->caFile().c_str());
        client.enable_server_certificate_verification(true);
        auto res = client.Get("/");
        if (trusted == &ca) {
            ASSERT_TRUE(res);
            EXPECT_EQ("ok", res->body);
        } else {
            EXPECT_FALSE(res);
        }
    }
    // The client trusting the other CA gives up before sending its request, so one of the two
    // attempts is counted.
    EXPECT_EQ(1u, https.requestCount());
    EXPECT_EQ("GET", https.lastRequest().method);
}

TEST(TestServers, FileServerStoresAndServesPictures)
{
    FileServer server;
    httplib::SSLClient client("127.0.0.1", server.port());
    client.set_ca_cert_path(server.caFile().c_str());
    client.enable_server_certificate_verification(true);
    httplib::MultipartFormDataItems items = {{"file", "\x89PNG picture", "face.png", "image/png"}};
    auto res = client.Post("/upload/upload.do?uid=42&type=avatar", items);
    ASSERT_TRUE(res);
    ASSERT_EQ(200, res->status);
    std::string prefix = server.baseUrl() + "/files/";
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // address begins with the prefix.
    ASSERT_EQ(0u, res->body.rfind(prefix, 0)) << res->body;
    std::string name = res->body.substr(prefix.size());
    EXPECT_EQ(".png", name.substr(name.size() - 4));
    FileServer::StoredFile stored = server.picture(name);
    EXPECT_EQ("\x89PNG picture", stored.bytes);
    EXPECT_EQ("42", stored.uid);
    EXPECT_EQ("avatar", stored.type);

    auto got = client.Get("/files/" + name);
    ASSERT_TRUE(got);
    EXPECT_EQ("\x89PNG picture", got->body);

    EXPECT_EQ(
        400,
        client.Post("/upload/upload.do?uid=42", httplib::MultipartFormDataItems{{"other", "x", "a.png", ""}})->status);
    server.failWith(500);
    EXPECT_EQ(500, client.Post("/upload/upload.do?uid=42", items)->status);
    // Neither the upload without a "file" part nor the one answered with 500 was stored.
    EXPECT_EQ(1u, server.pictureCount());
}

}  // namespace
