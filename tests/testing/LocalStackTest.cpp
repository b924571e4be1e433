#include "stack/LocalStack.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "chat/StandardXmppClient.h"
#include "directory/CmsTestServer.h"
#include "fileserver/FileServer.h"
#include "foundation/CSMd5.h"
#include "prosody/ProsodyServer.h"
#include "support/TempDir.h"

using lumo::testing::CmsTestServer;
using lumo::testing::LocalStack;
using lumo::testing::TempDir;

namespace {

// The directory's "user" requests as the client numbers them.
constexpr int kUser = 2;
constexpr int kSignup = 3;
constexpr int kLogin = 4;
constexpr int kResetPasswd = 5;

// The directory's answer ("rawdata") to one request, sent as the client does.
Json::Value ask(LocalStack& stack, int subtype, const Json::Value& raw)
{
    Json::Value request(Json::objectValue);
    request["pv"] = "1.0";
    request["type"] = kUser;
    request["subtype"] = subtype;
    request["rawdata"] = raw;
    httplib::SSLClient client("127.0.0.1", stack.directory().front().port());
    client.set_ca_cert_path(stack.caFile().c_str());
    client.enable_server_certificate_verification(true);
    auto res = client.Post("/cms", CmsTestServer::styled(request), "application/json");
    Json::Value answer;
    std::string errors;
    std::istringstream in(res ? res->body : std::string());
    if (!res || !Json::parseFromStream(Json::CharReaderBuilder(), in, &answer, &errors))
        return Json::Value();
    return answer["rawdata"];
}

Json::Value signIn(LocalStack& stack, const std::string& mobile, const std::string& passwd)
{
    Json::Value raw(Json::objectValue);
    raw["mobile"] = mobile;
    raw["passwd"] = passwd;
    return ask(stack, kLogin, raw);
}

// 孙新 signs up with the code the stack's text messages carry.
Json::Value signUpNewcomer(LocalStack& stack)
{
    Json::Value signup(Json::objectValue);
    signup["mobile"] = "13900139000";
    signup["realname"] = "孙新";
    signup["validcode"] = LocalStack::smsCode();
    signup["validid"] = 1;
    return ask(stack, kSignup, signup);
}

std::string hashed(std::string password)
{
    md5HexLowerTriple(password);
    return password;
}

// scripts/run keeps the stack's folder between runs: a stack made again on
// it has what the people did with the last one, not the demo data anew.
TEST(LocalStack, AStackOnAKeptFolderGoesOnWhereTheLastStopped)
{
    TempDir kept;
    const std::string folder = kept.file("stack");
    const std::string newPassword = hashed("neu-8002");
    std::string registeredPasswd;
    std::string offlineKey;
    std::string rosterFile;
    {
        LocalStack stack(folder);
        std::string error;
        ASSERT_TRUE(stack.start(&error)) << error;
        EXPECT_TRUE(stack.startedFromDemoData()) << "an empty folder gets the demo data";

        const Json::Value made = signUpNewcomer(stack);
        ASSERT_EQ(0, made["result"]["code"].asInt()) << made;
        registeredPasswd = made["passwd"].asString();

        const Json::Value in = signIn(stack, "13800138002", hashed("lumo8002"));
        ASSERT_EQ(0, in["result"]["code"].asInt()) << in;
        Json::Value reset(Json::objectValue);
        reset["passport"] = in["passport"];
        reset["passwd"] = newPassword;
        ASSERT_EQ(0, ask(stack, kResetPasswd, reset)["result"]["code"].asInt());

        offlineKey = stack.files().addOfflineFile("a file sent to someone offline");
        // As if 张伟 had removed every friend: the demo friendships must not
        // come back.
        rosterFile = stack.chat().dataFolder() + "/localhost/roster/2001.dat";
        std::ofstream(rosterFile, std::ios::trunc) << "return {};\n";
    }

    LocalStack stack(folder);
    std::string error;
    ASSERT_TRUE(stack.start(&error)) << error;
    EXPECT_FALSE(stack.startedFromDemoData());
    EXPECT_EQ(0, signIn(stack, "13900139000", registeredPasswd)["result"]["code"].asInt());
    EXPECT_EQ(0, signIn(stack, "13800138002", newPassword)["result"]["code"].asInt());
    EXPECT_EQ(1001, signIn(stack, "13800138002", hashed("lumo8002"))["result"]["code"].asInt());
    EXPECT_EQ("a file sent to someone offline", stack.files().offlineFile(offlineKey).bytes);
    std::ifstream roster(rosterFile);
    std::stringstream rosterText;
    rosterText << roster.rdbuf();
    EXPECT_EQ("return {};\n", rosterText.str());

    // A stack without a kept folder still starts from the demo data.
    LocalStack fresh;
    ASSERT_TRUE(fresh.start(&error)) << error;
    EXPECT_EQ(1001, signIn(fresh, "13900139000", registeredPasswd)["result"]["code"].asInt());
    EXPECT_EQ(0, signIn(fresh, "13800138002", hashed("lumo8002"))["result"]["code"].asInt());
}

// The name the chat server gives `uid`'s own roster item, as a client of
// that person reads its roster; empty when the roster has no such item.
std::string ownNameInRoster(LocalStack& stack, int uid)
{
    using modhub::xmpp::XMPPNode;
    const std::string jid = stack.chat().jid(std::to_string(uid));
    lumo::testing::StandardXmppClient client(
        {jid + "/pc_t", stack.chatCredential(uid), stack.chat().host(), stack.chat().port(), stack.caFile()},
        std::chrono::seconds(30));
    if (!client.connect())
        return "(no sign-in)";
    client.send("<iq type='get' id='r1'><query xmlns='jabber:iq:roster'/></iq>");
    const XMPPNode* answer = client.waitFor([](const XMPPNode& s) { return s.attributeOr("id") == "r1"; });
    const XMPPNode* query = answer ? answer->child("query", "jabber:iq:roster") : nullptr;
    if (!query)
        return "(no roster)";
    for (const auto& item : query->children) {
        if (item->attributeOr("jid") == jid)
            return item->attributeOr("name");
    }
    return std::string();
}

// Someone who signs up is known to the chat server by name at once, and
// still in the next run on the kept folder.
TEST(LocalStack, ThePeopleWhoSignUpAreNamedByTheChatServerInEveryRun)
{
    TempDir kept;
    const std::string folder = kept.file("stack");
    int uid = 0;
    {
        LocalStack stack(folder);
        std::string error;
        ASSERT_TRUE(stack.start(&error)) << error;
        const Json::Value made = signUpNewcomer(stack);
        ASSERT_EQ(0, made["result"]["code"].asInt()) << made;
        uid = made["uid"].asInt();
        EXPECT_EQ(ownNameInRoster(stack, uid), "孙新");
    }
    LocalStack stack(folder);
    std::string error;
    ASSERT_TRUE(stack.start(&error)) << error;
    EXPECT_EQ(ownNameInRoster(stack, uid), "孙新");
}

// scripts/run names the kept folder as it likes; the clients it starts get
// the CA file by a path that holds wherever they run.
TEST(LocalStack, TheSettingsNameKeptFilesByAbsolutePaths)
{
    TempDir kept;
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(kept.path());
    LocalStack stack("stack");
    std::string error;
    const bool started = stack.start(&error);
    std::filesystem::current_path(before);
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(kept.file("stack/ca.pem"), stack.settings()["ca_file"]);
}

}  // namespace
