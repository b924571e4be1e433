/*
 * Runs the account requests of the CMS client against a test server: access codes, sign-up,
 * password recovery and reset, version check, feedback and the device id. A test calls the client,
 * then checks the returned values and the JSON body of the last request the server received. Where
 * a refusal or an odd reply is needed, the answer for that one path is replaced first. The client
 * keeps state between calls, such as the cached device id and the server address, so the order of
 * calls within a test matters.
 */
#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

#include "directory/CSWorkEx.h"

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestServer;

namespace {

class CmsAccount : public CmsClientFixture {};

// Stores each event's caption and text at the same index, so the number of entries is also the
// number of times the client reported to its owner.
struct RecordingOwner : CSWorkEx {
    void OnCmsEvent(std::string caption, std::string text) override
    {
        captions.push_back(caption);
        texts.push_back(text);
    }
    std::vector<std::string> captions;
    std::vector<std::string> texts;
};

TEST_F(CmsAccount, ApplyDynamicAccessSendsTheBareCachedDeviceId)
{
    int sent = -1;
    int expires = 0;
    std::string error;
    int code = -1;
    ASSERT_TRUE(client.ApplyDynamicAccess("13800000000", "cn", &sent, &expires, &error, &code, "SMS"));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(expires, 300);
    // Nothing has asked for the device id yet, so the cache is still empty.
    EXPECT_EQ(server.last().json["rawdata"]["deviceid"].asString(), "");
    // This call fills the cache, so it has to come between the two requests: the first must show
    // an empty device id and the second the real one.
    const std::string deviceId = client.GetDeviceId();
    ASSERT_TRUE(client.ApplyDynamicAccess("13800000000", "cn", &sent, &expires, &error, &code, "SMS"));
    const Json::Value raw = server.last().json["rawdata"];
    EXPECT_EQ(raw["deviceid"].asString(), deviceId);
    EXPECT_EQ(raw["mobile"].asString(), "13800000000");
    EXPECT_EQ(raw["country"].asString(), "cn");  // "country" here, "cuntry" elsewhere
    EXPECT_EQ(raw["type"].asString(), "SMS");
}

TEST_F(CmsAccount, ApplyDynamicAccessRefusedOrIncomplete)
{
    // The reply is a well-formed envelope with result code 2 and a message. The call must then
    // return false, pass the message on and set the first output to 0, which is why it starts at
    // 9.
    server.setRawAnswer("user/apply_dynamic_access",
                        CmsTestServer::styled(CmsTestServer::envelope(Json::Value(), 2, "太频繁")));
    int sent = 9;
    int expires = 0;
    std::string error;
    int code = -1;
    EXPECT_FALSE(client.ApplyDynamicAccess("13800000000", "cn", &sent, &expires, &error, &code, "SMS"));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(error, "太频繁");

    Json::Value rawdata;
    // This reply reports success but lacks "expires". The output is already 57 when the call
    // fails, so callers have to go by the return value and not by the outputs.
    rawdata["validid"] = 57;
    server.setRawAnswer("user/apply_dynamic_access", CmsTestServer::styled(CmsTestServer::envelope(rawdata)));
    EXPECT_FALSE(client.ApplyDynamicAccess("13800000000", "cn", &sent, &expires, &error, &code, "SMS"));
    EXPECT_EQ(sent, 57);  // the validid read before "expires" was found missing
}

TEST_F(CmsAccount, SignupSendsTheNameAndReturnsTheAccount)
{
    CmsLoginParams params;
    params.mobile = "13900000000";
    params.realname = "王小明";
    params.validid = 57;
    params.validcode = "123456";
    params.country = "cn";
    params.language = "zh";
    params.app_provider = "lumo";
    params.deviceid = "PC|X";
    unsigned uid = 0;
    std::string passwd;
    std::string error;
    int code = -1;
    ASSERT_TRUE(client.Signup(params, &uid, &passwd, &error, &code)) << error;
    EXPECT_EQ(uid, 5000u);
    EXPECT_EQ(passwd, "generated-5000");
    const Json::Value raw = server.last().json["rawdata"];
    EXPECT_EQ(raw["realname"].asString(), "王小明");
    // The request key really is spelled "cuntry" here; correcting it in the client would change
    // what the server receives.
    EXPECT_EQ(raw["cuntry"].asString(), "cn");
    EXPECT_EQ(raw["validid"].asInt(), 57);
    // For these keys only their presence is checked, not their values.
    for (const char* key : {"validcode", "deviceid", "mobile", "language", "app_provider", "deviceinfo", "appinfo"})
        EXPECT_TRUE(raw.isMember(key)) << key;
    // The caller's parameters must come out of the call unchanged.
    EXPECT_EQ(params.realname, "王小明");

    // A second sign-up of the same number is refused with the server's code.
    EXPECT_FALSE(client.Signup(params, &uid, &passwd, &error, &code));
    EXPECT_EQ(error, "手机号已注册");
    EXPECT_EQ(code, 1002);
}

TEST_F(CmsAccount, GuardsSendNothing)
{
    // Each call below lacks one required value: a token, a mobile number, a device id, a code
    // type, a code, or a validid that is not 0. All must be refused before a request is made. The
    // error text stays as it was, so a caller cannot expect an explanation for this kind of
    // refusal.
    std::string error = "untouched";
    int code = 0;
    int a = 0, b = 0;
    unsigned uid = 0;
    std::string text;
    CmsPassport noToken = Passport();
    noToken.token.clear();
    EXPECT_FALSE(client.ResetPasswd(noToken, "h", &error, &code));
    EXPECT_FALSE(client.ApplyDynamicAccess("", "cn", &a, &b, &error, &code, "SMS"));
    EXPECT_FALSE(client.Signup(CmsLoginParams(), &uid, &text, &error, &code));
    EXPECT_FALSE(client.ApplyFindPasswd("", "1", "SMS", &a, &b, &error));
    EXPECT_FALSE(client.ApplyFindPasswd("d", "1", "", &a, &b, &error));
    EXPECT_FALSE(client.ConfirmFindPasswd("d", "1", "c", 0, &text, &a, &error));
    EXPECT_FALSE(client.ConfirmFindPasswd("d", "1", "", 5, &text, &a, &error));
    EXPECT_EQ(server.attempts(), 0);
    EXPECT_EQ(error, "untouched");
}

TEST_F(CmsAccount, PasswordRecovery)
{
    int validid = 0;
    int expires = 0;
    std::string error;
    // Recovery takes two steps: the validid returned here, 57, has to be handed to the
    // confirmation together with the code the user received.
    ASSERT_TRUE(client.ApplyFindPasswd("dev", "13800000000", "SMS", &validid, &expires, &error));
    EXPECT_EQ(validid, 57);
    std::string passwd;
    int uid = 0;
    ASSERT_TRUE(client.ConfirmFindPasswd("dev", "13800000000", "123456", validid, &passwd, &uid, &error));
    EXPECT_EQ(uid, 1001);
    EXPECT_EQ(passwd, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(server.last().json["rawdata"]["validid"].asInt(), 57);
}

TEST_F(CmsAccount, ResetPasswdCarriesThePassport)
{
    std::string error;
    int code = -1;
    ASSERT_TRUE(client.ResetPasswd(Passport(), "newhash", &error, &code));
    const Json::Value raw = server.last().json["rawdata"];
    // The password value is sent exactly as given, and the passport travels as a nested object
    // beside it.
    EXPECT_EQ(raw["passwd"].asString(), "newhash");
    EXPECT_EQ(raw["passport"]["uid"].asInt(), 1001);
    EXPECT_EQ(raw["passport"]["token"].asString(), "tok-1001");
    EXPECT_EQ(raw["passport"]["expires"].asInt(), 86400);
}

TEST_F(CmsAccount, VersionCheckTellsTheOwnerAndReturnsTheNotice)
{
    RecordingOwner owner;
    // The owner is told after every check, whatever its outcome, so the three checks in this test
    // leave three entries.
    client.SetOwner(&owner);
    CmsVersionCheck check;
    check.deviceinfo.hardwareindentifier = "pc";
    check.appinfo.application = "Lumo";
    std::string error;
    ASSERT_TRUE(client.CheckAppVersion(&check, &error));
    // The notice is returned as JSON text, not as separate fields.
    EXPECT_NE(check.upgrade.find("\"update_url\""), std::string::npos);
    ASSERT_EQ(owner.captions.size(), 1u);
    EXPECT_EQ(owner.captions[0], "升级请求返回信息");
    EXPECT_NE(owner.texts[0].find("\"upgrade\""), std::string::npos);
    EXPECT_EQ(server.last().json["rawdata"]["appinfo"]["application"].asString(), "Lumo");

    // A notice that is no object is ignored; an unreachable server still tells the owner.
    Json::Value rawdata;
    // A plain string in place of the object still counts as a successful check, but upgrade stays
    // empty.
    rawdata["upgrade"] = "soon";
    server.setRawdata("sys/check_app_version", rawdata);
    CmsVersionCheck again;
    EXPECT_TRUE(client.CheckAppVersion(&again, &error));
    EXPECT_TRUE(again.upgrade.empty());
    // From here on the client talks to an address that refuses connections. The check returns
    // false, and the owner's third text is empty because there was no reply to show.
    ASSERT_TRUE(client.SetUrl(CmsTestServer::refusedUrl()));
    EXPECT_FALSE(client.CheckAppVersion(&again, &error));
    ASSERT_EQ(owner.texts.size(), 3u);
    EXPECT_EQ(owner.texts[2], "");
}

TEST_F(CmsAccount, FeedbackConvertsTheCallersText)
{
    std::string content = "很好用";
    std::string error;
    int code = 0;
    // Several neighbouring arguments are plain strings and easy to swap. The checks tie each to
    // its key: "PC|6.1" goes to osidentifier and "Windows 7" to hardwareindentifier.
    ASSERT_TRUE(client.CommitFeedback(Passport(), "dev", "PC|6.1", "Windows 7", "1.6.3", content, &error, &code));
    // The text is converted for the request without altering the caller's own string.
    EXPECT_EQ(content, "很好用");
    const Json::Value raw = server.last().json["rawdata"];
    EXPECT_EQ(raw["content"].asString(), "很好用");
    EXPECT_EQ(raw["app_version"].asString(), "1.6.3");
    EXPECT_EQ(raw["osidentifier"].asString(), "PC|6.1");
    EXPECT_EQ(raw["hardwareindentifier"].asString(), "Windows 7");
    EXPECT_EQ(raw["deviceid"].asString(), "dev");
    EXPECT_TRUE(raw.isMember("passport"));
}

TEST_F(CmsAccount, DeviceIdIsStable)
{
    const std::string first = client.GetDeviceId();
    EXPECT_EQ(client.GetDeviceId(), first);
    // The id may be empty, and then only its stability is checked. Otherwise it must be 32
    // hexadecimal digits with capital letters.
    if (!first.empty()) {
        EXPECT_EQ(first.size(), 32u);
        EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

}  // namespace
