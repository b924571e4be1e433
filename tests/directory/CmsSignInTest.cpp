/*
 * Tests the two sign-in calls, LoginV2 with a password and Login with an SMS code, against the
 * server double. A test fills a parameter record, makes the call and then reads the results from
 * that same record, since it serves as both input and output. Some tests first replace the
 * double's answer to see how refusals and incomplete answers are handled. The two calls report
 * errors differently, and several tests exist to keep those differences.
 */
#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestServer;

namespace {

// Extends the fixture with one helper that prepares a record the double accepts.
class CmsSignIn : public CmsClientFixture {
protected:
    // A template because the two parameter types are filled through the same field names. It sets
    // inputs only; validid, validcode and the result fields keep their defaults. Tests that need
    // something else, such as an empty password, must override it after this call.
    template <typename Params>
    static void Fill(Params* p)
    {
        p->mobile = "13800000000";
        p->passwd = "0123456789abcdef0123456789abcdef";
        p->deviceid = "PC|ABC";
        p->country = "cn";
        p->language = "zh";
        p->app_provider = "lumo";
        p->deviceinfo.hardwareindentifier = "pc";
        p->deviceinfo.osidentifier = "pc|6.1.7601";
        p->deviceinfo.deviceid = "ABC";
        p->appinfo.version_major = 1;
        p->appinfo.version_minor = 6;
        p->appinfo.version_patch = 3;
        p->appinfo.application = "Lumo";
    }
};

TEST_F(CmsSignIn, PasswordSignInFillsTheRecord)
{
    CmsPswdLoginParams p;
    Fill(&p);
    std::string error;
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int code = -1;
    ASSERT_TRUE(client.LoginV2(&p, &error, &code)) << error;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(p.uid, 1001);
    EXPECT_EQ(p.token, "tok-1001");
    EXPECT_EQ(p.expires, 86400);
    EXPECT_EQ(p.passwd_chg_count, 0);
    EXPECT_EQ(p.realname, "张三");
    // Has to stop the test on failure, because front() on an empty list is undefined. The same
    // goes for the attributes below.
    ASSERT_EQ(p.allocationList.size(), 3u);
    const CmsAllocation& chat = p.allocationList.front();
    EXPECT_EQ(chat.resource_type, "com.lumo.resource.im");
    EXPECT_EQ(chat.protocal, "xmpp");
    EXPECT_EQ(chat.host, "127.0.0.1");
    EXPECT_EQ(chat.port, 5222);
    EXPECT_EQ(chat.expiration, 3600);
    ASSERT_EQ(chat.attributes.size(), 1u);
    EXPECT_EQ(chat.attributes.front().first, "domain");
    EXPECT_EQ(chat.attributes.front().second, "lumo.local");
    // The upgrade, userinfo and orgs parts are kept as styled JSON text, not as parsed fields,
    // which is why the searched text has blanks around the colon.
    EXPECT_NE(p.upgrade.find("\"update_url\" : \"https://127.0.0.1/update.zip\""), std::string::npos);
    EXPECT_NE(p.userinfo.find("\"realname\" : \"张三\""), std::string::npos);
    EXPECT_EQ(p.orgs, "[\n   {\n      \"grpid\" : 10,\n      \"version\" : 3\n   }\n]\n");

    // The body carries every key, with the second version's fixed SMS fields.
    const Json::Value raw = server.last().json["rawdata"];
    EXPECT_EQ(raw["passwd"].asString(), p.passwd);
    EXPECT_EQ(raw["validid"].asInt(), 0);
    EXPECT_EQ(raw["validcode"].asString(), "");
    EXPECT_EQ(raw["deviceid"].asString(), "PC|ABC");
    EXPECT_EQ(raw["mobile"].asString(), "13800000000");
    EXPECT_EQ(raw["cuntry"].asString(), "cn");
    EXPECT_EQ(raw["language"].asString(), "zh");
    EXPECT_EQ(raw["app_provider"].asString(), "lumo");
    EXPECT_EQ(raw["deviceinfo"]["hardwareindentifier"].asString(), "pc");
    EXPECT_EQ(raw["deviceinfo"]["osidentifier"].asString(), "pc|6.1.7601");
    EXPECT_EQ(raw["deviceinfo"]["deviceid"].asString(), "ABC");
    EXPECT_EQ(raw["appinfo"]["version_major"].asInt(), 1);
    EXPECT_EQ(raw["appinfo"]["version_minor"].asInt(), 6);
    EXPECT_EQ(raw["appinfo"]["version_patch"].asInt(), 3);
    EXPECT_EQ(raw["appinfo"]["application"].asString(), "Lumo");
    EXPECT_FALSE(raw.isMember("passport"));
}

TEST_F(CmsSignIn, CodeSignInSendsTheSmsCode)
{
    CmsCodeLoginParams p;
    Fill(&p);
    // Undoes the password set by Fill, leaving the code as the only proof of identity in the
    // request.
    p.passwd = "";
    p.validid = 57;
    p.validcode = "123456";
    std::string error;
    int code = -1;
    ASSERT_TRUE(client.Login(&p, &error, &code)) << error;
    EXPECT_EQ(p.uid, 1001);
    EXPECT_EQ(server.last().json["rawdata"]["validid"].asInt(), 57);
    EXPECT_EQ(server.last().json["rawdata"]["validcode"].asString(), "123456");
}

// Both calls refuse an empty number without sending, but only LoginV2 writes a message. Neither
// touches the code, which keeps its 5.
TEST_F(CmsSignIn, EmptyMobile)
{
    CmsPswdLoginParams v2;
    std::string error;
    int code = 5;
    EXPECT_FALSE(client.LoginV2(&v2, &error, &code));
    EXPECT_EQ(error, "电话号码为空!");
    CmsCodeLoginParams v1;
    // LoginV2 has just written its message here, so the string is reset before checking that Login
    // leaves it alone.
    error = "untouched";
    EXPECT_FALSE(client.Login(&v1, &error, &code));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(code, 5);
    EXPECT_EQ(server.attempts(), 0);
}

TEST_F(CmsSignIn, RefusalCodes)
{
    server.setRawdata("user/login", Json::Value());
    // Replaces the whole answer with an envelope that carries result code 1001 and message "x".
    // This 1001 is a result code and has nothing to do with the uid 1001 used elsewhere.
    server.setRawAnswer("user/login", CmsTestServer::styled(CmsTestServer::envelope(Json::Value(), 1001, "x")));
    CmsCodeLoginParams v1;
    Fill(&v1);
    std::string error;
    int code = 0;
    EXPECT_FALSE(client.Login(&v1, &error, &code));
    EXPECT_EQ(error, "x");
    EXPECT_EQ(code, 1001);  // the first version hands back the server's code

    CmsPswdLoginParams v2;
    Fill(&v2);
    error.clear();
    code = -1;
    EXPECT_FALSE(client.LoginV2(&v2, &error, &code));
    EXPECT_EQ(error, "x");
    // LoginV2 returns false here although the code is 0, so its callers must go by the return
    // value and not by the code.
    EXPECT_EQ(code, 0);  // the second keeps the transport code
}

// The double itself rejects the password; its message reaches the caller unchanged and the
// record's uid stays 0.
TEST_F(CmsSignIn, WrongPasswordIsRefused)
{
    CmsPswdLoginParams p;
    Fill(&p);
    p.passwd = "wrong";
    std::string error;
    int code = -1;
    EXPECT_FALSE(client.LoginV2(&p, &error, &code));
    EXPECT_EQ(error, "用户名或密码错误");
    EXPECT_EQ(p.uid, 0);
}

// Init and SetUrl accept an empty table, so the gap shows only when a request is looked up, and
// then before anything is sent. The table is declared before the client that is given its address,
// and so outlives it.
TEST_F(CmsSignIn, MissingRequestNameInTheTable)
{
    CSCmsRpcTable empty;
    CSCmsClient bare;
    ASSERT_TRUE(bare.Init(&empty));
    ASSERT_TRUE(bare.SetUrl(server.url()));
    CmsPswdLoginParams p;
    Fill(&p);
    std::string error;
    int code = 0;
    EXPECT_FALSE(bare.LoginV2(&p, &error, &code));
    EXPECT_EQ(error, "配置类型没有找到");
    EXPECT_EQ(server.attempts(), 0);
}

// Answers with result code 0 whose fields are missing or of the wrong kind.
TEST_F(CmsSignIn, BrokenSuccessAnswers)
{
    // Parts of the answer are stored as they are read, so a failure can leave a half-filled
    // record: without a token the call fails, yet uid is already 7. A uid sent as text is not
    // converted and stays 0.
    struct Case {
        const char* label;
        const char* rawdata;
        bool ok;
        int uid;  // what the record holds afterwards
    } cases[] = {
        {"minimal", R"({"passport": {"uid": 7, "token": "t", "expires": 1}, "passwd_chg_count": 2})", true, 7},
        {"no passport", R"({"passwd_chg_count": 2})", false, 0},
        {"passport empty", R"({"passport": {}, "passwd_chg_count": 2})", false, 0},
        {"passport an array", R"({"passport": [1], "passwd_chg_count": 2})", false, 0},
        {"uid as text", R"({"passport": {"uid": "7", "token": "t", "expires": 1}, "passwd_chg_count": 2})", false, 0},
        {"no token", R"({"passport": {"uid": 7, "expires": 1}, "passwd_chg_count": 2})", false, 7},
        {"count as text", R"({"passport": {"uid": 7, "token": "t", "expires": 1}, "passwd_chg_count": "2"})", false, 7},
        {"allocations not objects",
         R"({"passport": {"uid": 7, "token": "t", "expires": 1}, "passwd_chg_count": 2,
             "provisioninfo": {"allocations": [1]}})",
         false, 7},
        {"upgrade a text",
         R"({"passport": {"uid": 7, "token": "t", "expires": 1}, "passwd_chg_count": 2,
             "provisioninfo": {"upgrade": "soon"}})",
         true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Json::Value rawdata;
        ASSERT_TRUE(Json::Reader().parse(c.rawdata, rawdata));
        server.setRawdata("user/login", rawdata);
        // A new record for each case; otherwise the uid from an earlier case could pass for one
        // stored by this one.
        CmsPswdLoginParams p;
        Fill(&p);
        std::string error;
        int code = -1;
        EXPECT_EQ(client.LoginV2(&p, &error, &code), c.ok);
        EXPECT_EQ(p.uid, c.uid);
        EXPECT_EQ(error.empty(), c.ok);
        // Holds for the successful cases too: an upgrade that is plain text is ignored without
        // failing the sign-in.
        EXPECT_TRUE(p.upgrade.empty());
        EXPECT_TRUE(p.allocationList.empty());
    }
}

// What the answer leaves out, the record keeps; an empty allocation object
// is a resource with empty texts and zero numbers.
TEST_F(CmsSignIn, OptionalAnswerPartsLeaveTheRecordAlone)
{
    Json::Value rawdata;
    ASSERT_TRUE(Json::Reader().parse(R"({"passport": {"uid": 7, "token": "t", "expires": 1}, "passwd_chg_count": 2})",
                                     rawdata));
    server.setRawdata("user/login", rawdata);
    CmsPswdLoginParams p;
    Fill(&p);
    // Marker texts show whether a part missing from the answer clears the field or leaves it. They
    // stay, so a record used again may still hold parts of an earlier sign-in.
    p.orgs = "orgs before";
    p.upgrade = "upgrade before";
    p.userinfo = "userinfo before";
    p.realname = "realname before";
    std::string error;
    int code = -1;
    ASSERT_TRUE(client.LoginV2(&p, &error, &code)) << error;
    EXPECT_EQ(p.orgs, "orgs before");
    EXPECT_EQ(p.upgrade, "upgrade before");
    EXPECT_EQ(p.userinfo, "userinfo before");
    EXPECT_EQ(p.realname, "realname before");
    EXPECT_TRUE(p.allocationList.empty());
    EXPECT_EQ(p.passwd_chg_count, 2);

    // The type is given explicitly because a default Json::Value is null, which would not be the
    // empty object meant here.
    rawdata["provisioninfo"]["allocations"].append(Json::Value(Json::objectValue));
    server.setRawdata("user/login", rawdata);
    ASSERT_TRUE(client.LoginV2(&p, &error, &code)) << error;
    ASSERT_EQ(p.allocationList.size(), 1u);
    const CmsAllocation& empty = p.allocationList.front();
    EXPECT_EQ(empty.resource_type, "");
    EXPECT_EQ(empty.protocal, "");
    EXPECT_EQ(empty.host, "");
    EXPECT_EQ(empty.port, 0);
    EXPECT_EQ(empty.expiration, 0);
    EXPECT_TRUE(empty.attributes.empty());
}

}  // namespace
