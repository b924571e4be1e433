/*
 * Drives the directory client against a test server and checks how requests are framed, how often
 * a failing post is repeated and which answers are accepted. The server's front can break
 * connections on demand, and the tests tell attempts() from count(): the first includes tries that
 * failed, the second only requests that got through. Out parameters start with odd values, so a
 * check can see whether a failed call wrote to them. Transport failures are reported through code,
 * faults in the answer through error.
 */
#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

#include "support/TestCa.h"

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestServer;
using lumo::testing::FaultFront;

namespace {

// These numbers match libcurl's result codes for the same failures, and the client hands them to
// its caller unchanged.
const int kSslConnectError = 35;
const int kCouldNotConnect = 7;
const int kTimedOut = 28;
const int kPeerFailedVerification = 60;

class CmsRequestFrame : public CmsClientFixture {};

TEST_F(CmsRequestFrame, CheckMobilePostsTheStyledEnvelope)
{
    int exists = -1;
    std::string error;
    int code = -1;
    ASSERT_TRUE(client.CheckMobile("13800000000", &exists, &error, &code));
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.last().name, "user/check_mobile");
    // The body is compared byte for byte: members in key order, three spaces for each level, and a
    // newline at the end.
    EXPECT_EQ(server.last().body,
              "{\n"
              "   \"pv\" : \"1.0\",\n"
              "   \"rawdata\" : {\n"
              "      \"mobile\" : \"13800000000\"\n"
              "   },\n"
              "   \"subtype\" : 1,\n"
              "   \"type\" : 2\n"
              "}\n");
}

TEST_F(CmsRequestFrame, EmptyMobileSendsNothing)
{
    int exists = 5;
    std::string error = "untouched";
    int code = 9;
    EXPECT_FALSE(client.CheckMobile("", &exists, &error, &code));
    // The empty number is refused before any connection is made, and none of the out parameters is
    // written.
    EXPECT_EQ(server.attempts(), 0);
    EXPECT_EQ(exists, 5);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(code, 9);
}

TEST_F(CmsRequestFrame, OneSslFailureThenSuccessPostsTwice)
{
    // The first connection meets junk instead of a TLS handshake and the second works, which makes
    // two attempts but only one request.
    server.front().failNext(1, FaultFront::Mode::Junk);
    CmsPassport passport = Passport();
    std::string error;
    int code = -1;
    EXPECT_TRUE(client.ResetPasswd(passport, "newhash", &error, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(server.attempts(), 2);
    EXPECT_EQ(server.count(), 1u);
}

TEST_F(CmsRequestFrame, UnreachableServerGetsTwelveMobileChecks)
{
    ASSERT_TRUE(client.SetUrl(server.url()));
    server.front().setMode(FaultFront::Mode::Close);
    int exists = 0;
    std::string error = "untouched";
    int code = 0;
    EXPECT_FALSE(client.CheckMobile("13800000000", &exists, &error, &code));
    // This call repeats itself on a closed connection; the second variant of the check, tested
    // below, gives up after one attempt.
    EXPECT_EQ(server.attempts(), 12);
    EXPECT_NE(code, 0);
    EXPECT_EQ(error, "untouched");
}

TEST_F(CmsRequestFrame, SecondNumberCheckMakesOneAttempt)
{
    server.front().setMode(FaultFront::Mode::Close);
    int exists = 5;
    std::string error = "untouched";
    EXPECT_FALSE(client.CheckMobileV2("13800000000", &exists, &error));
    EXPECT_EQ(server.attempts(), 1);
    EXPECT_EQ(exists, 5);
    EXPECT_EQ(error, "untouched");
}

TEST_F(CmsRequestFrame, RefusedConnectionIsNotRepeatedBySslRetry)
{
    ASSERT_TRUE(client.SetUrl(CmsTestServer::refusedUrl()));
    std::string error;
    int code = 0;
    EXPECT_FALSE(client.ResetPasswd(Passport(), "h", &error, &code));
    // The code is set to 0 beforehand, so the value must come from this call.
    EXPECT_EQ(code, kCouldNotConnect);
}

TEST_F(CmsRequestFrame, ListenerWithoutTlsGetsElevenSignIns)
{
    server.front().setMode(FaultFront::Mode::Junk);
    CmsPswdLoginParams params;
    params.mobile = "13800000000";
    std::string error;
    int code = 0;
    EXPECT_FALSE(client.LoginV2(&params, &error, &code));
    EXPECT_EQ(code, kSslConnectError);
    // Sign-in has its own number of tries, eleven against the twelve of the mobile check, and the
    // last failure's code is the one reported.
    EXPECT_EQ(server.attempts(), 11);
    EXPECT_TRUE(error.empty());
}

TEST_F(CmsRequestFrame, SilentServerTimesOutAfterOneAttempt)
{
    // A static setting, not tied to this client, so it must be in place before the post below
    // starts waiting.
    CSHttpClient::SetLeastPostTimeout(0);
    server.front().setMode(FaultFront::Mode::Silent);
    CmsMembersQuery query;
    query.orgid = 1;
    std::string error;
    int code = 0;
    EXPECT_FALSE(client.GetMembers(&query, &error, &code));
    EXPECT_EQ(code, kTimedOut);
    // A timeout is not repeated, unlike a failed TLS handshake.
    EXPECT_EQ(server.attempts(), 1);
}

TEST_F(CmsRequestFrame, ServerWithAnUntrustedCertificateIsRefused)
{
    lumo::testing::TestCa other("Some Other CA");
    // Makes the client check against an authority that did not sign the server's certificate. The
    // handshake then fails, and no request gets through.
    CSHttpClient::SetCaFile(other.caFile());
    std::string error;
    int code = 0;
    EXPECT_FALSE(client.ResetPasswd(Passport(), "h", &error, &code));
    EXPECT_EQ(code, kPeerFailedVerification);
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(CmsRequestFrame, SetUrlRefusesAnEmptyUrl)
{
    EXPECT_FALSE(client.SetUrl(""));
    int exists = 0;
    std::string error;
    // The refused empty address must not wipe the earlier one, so a normal call still succeeds.
    EXPECT_TRUE(client.CheckMobileV2("13800000000", &exists, &error));
}

// Uses no fixture, since the client must stay without its table. Server, authority file and
// address are all set up, which leaves the failed Init as the reason that nothing is sent.
TEST(CmsRequestFrameUnbound, ClientWithoutTableSendsNothing)
{
    CSCmsClient client;
    EXPECT_FALSE(client.Init(nullptr));
    CmsTestServer server;
    CSHttpClient::SetCaFile(server.caFile());
    client.SetUrl(server.url());
    int exists = 0;
    std::string error;
    EXPECT_FALSE(client.CheckMobileV2("13800000000", &exists, &error));
    EXPECT_EQ(server.attempts(), 0);
}

// The answer's shape is checked before anything is read from it.
struct ShapeCase {
    const char* label;
    std::string body;
    bool ok;
    std::string error;  // expected error text
};

TEST_F(CmsRequestFrame, AnswerShapeChecks)
{
    // The common start of the messages for malformed answers; each case adds the part that failed,
    // such as "exists)".
    const std::string bad = "目录服务器应答无效(";
    // A nonzero result code is a proper answer, so its error is the server's msg, or empty when
    // msg is missing or no text. Only broken shapes get the prefixed message. The envelope must
    // have exactly four members, so one too many fails just like one too few.
    const ShapeCase cases[] = {
        {"four members", R"({"pv":"1","type":2,"subtype":1,"rawdata":{"result":{"code":0},"exists":1}})", true, ""},
        {"three members", R"({"pv":"1","type":2,"rawdata":{"result":{"code":0},"exists":1}})", false,
         bad + "not 4 members)"},
        {"five members", R"({"pv":"1","type":2,"subtype":1,"x":0,"rawdata":{"result":{"code":0},"exists":1}})", false,
         bad + "not 4 members)"},
        {"code as text", R"({"pv":"1","type":2,"subtype":1,"rawdata":{"result":{"code":"0"},"exists":1}})", false,
         bad + "rawdata.result.code)"},
        {"code 7 without msg", R"({"pv":"1","type":2,"subtype":1,"rawdata":{"result":{"code":7}}})", false, ""},
        {"code 7 with msg", R"({"pv":"1","type":2,"subtype":1,"rawdata":{"result":{"code":7,"msg":"号码无效"}}})",
         false, "号码无效"},
        {"msg not text", R"({"pv":"1","type":2,"subtype":1,"rawdata":{"result":{"code":7,"msg":{"a":1}}}})", false, ""},
        {"no exists", R"({"pv":"1","type":2,"subtype":1,"rawdata":{"result":{"code":0}}})", false, bad + "exists)"},
        {"exists as text", R"({"pv":"1","type":2,"subtype":1,"rawdata":{"result":{"code":0},"exists":"1"}})", false,
         bad + "exists)"},
        {"empty rawdata", R"({"pv":"1","type":2,"subtype":1,"rawdata":{}})", false, bad + "rawdata)"},
        {"not json", "<html>oops</html>", false, bad + "not JSON)"},
        {"array", "[1,2,3,4]", false, bad + "not an object)"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.label);
        server.setRawAnswer("user/check_mobile", c.body);
        // No answer here contains -7, so finding it afterwards proves that a refused answer wrote
        // nothing.
        int exists = -7;
        std::string error = "untouched";
        EXPECT_EQ(client.CheckMobileV2("13800000000", &exists, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(exists, 1);
            EXPECT_EQ(error, "untouched");
        } else {
            EXPECT_EQ(exists, -7);
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
