/*
 * Drives the engine's account calls (password, SMS code and registration sign-in, number check,
 * password reset) against a directory double over HTTPS, and checks what comes out at each end. A
 * call returns at once and its work runs on the engine's pool; the answer comes back as an event,
 * which the listener flattens into a list. Tests wait for a running total of events, then compare
 * the newest entry with the request the directory received, the account row on disk and the
 * engine's passport. The account database outlives a single test, so the fixture empties it before
 * each one and lifts any write refusal afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "chat/RecordingIMClient.h"
#include "directory/CSGroupVersionsJson.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSMd5.h"
#include "foundation/CppSQLite3DB.h"
#include "store/CSCmsDB.h"
#include "EngineTestSupport.h"

namespace {

using namespace enginetest;

// Copies every sign-in event it gets (they arrive on pool workers).
class LoginEvents : public CIMEventListener {
public:
    // One flat record for five event types, so the meaning of a field depends on kind. Fields an
    // event has no value for keep neutral values: exists is -1 except for a number check, which
    // puts its answer there, and an SMS request, which puts the code's expiry there.
    struct Seen {
        int kind;
        bool result;
        std::string message;
        int code;
        int type;
        int exists;
        int number = 0;     // validid, or the new account's uid
        std::string extra;  // the generated password
    };
    void OnMsg(CMsgBase* msg) override
    {
        // The organisation synchronisation after a sign-in has its own event.
        if (msg->category == CMsgOrgChange::kCategory) {
            // The listener releases each message it is handed, so this early return needs its own
            // release.
            msg->Release();
            return;
        }
        // Stands as it is for an event that none of the casts below match: the kind is still
        // recorded, with result false, so an unexpected event shows up in the count.
        Seen seen{msg->kind, false, "", 0, 0, -1, 0, ""};
        if (auto* login = dynamic_cast<CMsgLogin*>(msg)) {
            seen = {msg->kind, login->result, login->message, login->code, login->type, -1, 0, ""};
        } else if (auto* check = dynamic_cast<CMsgCheckMobile*>(msg)) {
            seen = {msg->kind, false, check->message, check->code, check->purpose, check->exists, 0, ""};
        } else if (auto* sms = dynamic_cast<CMsgApplyDynamicAccess*>(msg)) {
            // This event has no result of its own; a validid other than 0 counts as success.
            seen = {msg->kind, sms->validid != 0, sms->message, sms->code, 0, sms->expires, sms->validid, ""};
        } else if (auto* signup = dynamic_cast<CMsgSignup*>(msg)) {
            // The result tells only whether the server made an account. A registration that failed
            // to be stored locally has uid 5000 and code -1 and so reads as true here; tests of
            // that case must look at code.
            seen = {msg->kind, signup->params.uid != 0, signup->message,      signup->code, 0,
                    -1,        signup->params.uid,      signup->params.passwd};
        } else if (auto* reset = dynamic_cast<CMsgResetPswd*>(msg)) {
            seen = {msg->kind, reset->result, reset->message, reset->code, 0, -1, 0, ""};
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen_.push_back(seen);
        }
        // Comes after the strings were copied into the record, since the message may not be used
        // once released.
        msg->Release();
    }
    // Returns a copy taken under the lock, so a test can index it while pool workers go on adding
    // events.
    std::vector<Seen> seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen_;
    }
    // The number is the total since the test began, not the number of new events: after two calls
    // a test waits for 2 and reads index 1. More events than asked for also satisfy it.
    bool waitCount(size_t n)
    {
        return waitFor([&] { return seen().size() >= n; });
    }

private:
    std::mutex mutex;
    std::vector<Seen> seen_;
};

// Takes the password by value because md5HexLowerTriple rewrites its argument in place; the
// caller's string stays as typed.
std::string hashOf(std::string password)
{
    md5HexLowerTriple(password);
    return password;
}

// Members are destroyed in reverse order, so events goes before engine, and engine before server
// and factory. The listener therefore has to be taken off the engine in TearDown, while both still
// exist.
class SignIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory account holds the hash, not the typed text, so a sign-in succeeds only if
        // the engine sends exactly this hash.
        server.fixture().accounts[0].passwd = hashOf("secret-1");
        CSHttpClient::SetCaFile(server.caFile());
        // The RPC table has to be loaded and parsed before the directory client is initialised
        // with it, and the client takes its address only after that.
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(server.url()));
        engine.Account().SetImDomain("localhost");
        engine.TaskPool().SetOwner(&engine);
        // With two workers, events of calls that overlap can arrive in either order; the tests
        // wait for one answer before they make the next call if they read events by index.
        ASSERT_TRUE(engine.TaskPool().Start(2));
        engine.AddEventListener(&events);
        ASSERT_TRUE(engine.SetPhone(kMobile));
        ASSERT_TRUE(cmsDB->DeleteRegCmsInfo(0, ""));  // rows of earlier tests in this process
    }
    void TearDown() override
    {
        // The triggers live in the database file, so one left behind would make account writes
        // fail in later tests too.
        allowAccountWrites();
        // The stop comes first because it cuts running directory requests short, which lets Join
        // return soon. The listener is removed last, when no pool worker is left that could be
        // calling it.
        engine.StopThreads();
        engine.TaskPool().Join();
        engine.RemoveEventListener(&events);
    }

    // Makes every later write of that kind to the account table fail, as a
    // full disk or a broken file would, on the store's real file.
    void refuseAccountWrites(const char* operation)
    {
        // Opens a second connection to the file the store uses. SQLite keeps a trigger in the
        // database itself, so it also acts on the engine's own connection. With "insert" the
        // trigger is named refuse_insert, and each insert into the account table aborts with the
        // error "disk full" while updates still work.
        std::string folder;
        ASSERT_TRUE(cmsDB->GetDbFolder(folder));
        CppSQLite3DB db;
        db.open(folder + "/cms.db");
        db.execute(std::string("create trigger refuse_") + operation + " before " + operation +
                   " on LumoRegCmsInfo begin select raise(abort, 'disk full'); end;");
    }
    void allowAccountWrites()
    {
        std::string folder;
        ASSERT_TRUE(cmsDB->GetDbFolder(folder));
        CppSQLite3DB db;
        db.open(folder + "/cms.db");
        // Dropping with "if exists" lets TearDown call this after tests that refused nothing, and
        // lets a test call it halfway and TearDown again.
        db.execute("drop trigger if exists refuse_insert; drop trigger if exists refuse_update;");
    }

    // The newest sign-in request: the organisation sync a sign-in starts
    // sends requests of its own after it.
    lumo::testing::CmsTestServer::Received lastLogin()
    {
        // Walks a snapshot from the newest request back to the first one whose rawdata has a
        // passwd field. A password reset has that field too, so after a reset this would return
        // the reset instead of the sign-in. With no match the result is an empty record.
        const auto all = server.received();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->json["rawdata"].isMember("passwd"))
                return *it;
        }
        return {};
    }

    // Reads the table itself rather than the engine's copy in memory, with the same arguments
    // SetUp uses to clear it.
    std::list<RegCmsInfo> rows()
    {
        std::list<RegCmsInfo> out;
        cmsDB->SelectRegCmsInfo(0, "", out);
        return out;
    }

    // Has to be the number of the directory's first account, whose password SetUp sets.
    static constexpr const char* kMobile = "13800000000";
    lumo::testing::RecordingClientFactory factory;
    lumo::testing::CmsTestServer server;
    CSLMWork engine;
    LoginEvents events;
};

}  // namespace

TEST_F(SignIn, PasswordRoadKeepsIdentityRowAndPassportThenSyncs)
{
    ASSERT_TRUE(engine.AsyncLoginPswd(kMobile, "secret-1"));
    ASSERT_TRUE(events.waitCount(1));
    // One snapshot serves all the checks on the event, so they look at the same state.
    const auto seen = events.seen();
    EXPECT_EQ(seen[0].kind, CMsgLogin::kKind);
    EXPECT_TRUE(seen[0].result) << seen[0].message;
    EXPECT_EQ(seen[0].code, 0);
    EXPECT_EQ(seen[0].type, 0);

    const auto last = lastLogin();
    EXPECT_EQ(last.name, "user/login");
    EXPECT_EQ(last.json["rawdata"]["passwd"].asString(), hashOf("secret-1"));
    EXPECT_EQ(last.body.find("secret-1"), std::string::npos) << "the typed password never travels";

    LoginPassport passport;
    engine.GetLoginPassport(passport);
    EXPECT_EQ(passport.uid, "1001");
    EXPECT_EQ(passport.token, "tok-1001");
    EXPECT_EQ(passport.expires, "86400");
    EXPECT_EQ(passport.mobile, kMobile);
    // The JID is built from the uid the directory gave and the domain set in SetUp: 1001 and
    // localhost.
    EXPECT_EQ(engine.Account().GetOwnJid(), "1001@localhost");
    const UserInfo own = engine.Account().GetOwnInfo();
    EXPECT_EQ(own.phone, kMobile);
    EXPECT_EQ(own.uid, "1001");
    EXPECT_EQ(own.jid, "1001@localhost");
    // The session's own record must not hold the typed password either.
    EXPECT_NE(own.userPswd, "secret-1");

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().mobile, kMobile);
    EXPECT_EQ(stored.front().uid, 1001);
    EXPECT_EQ(stored.front().token, "tok-1001");
    EXPECT_EQ(stored.front().imjid, "1001@localhost");
    EXPECT_EQ(stored.front().imrosterver, "0");
    // Both password columns get the hash that was sent, which is what a later sign-in without
    // typing relies on.
    EXPECT_EQ(stored.front().cms_make_pswd, hashOf("secret-1"));
    EXPECT_EQ(stored.front().user_pswd, hashOf("secret-1"));

    // The servers the answer allocates, by their resource types; file
    // traffic goes over the deployment's scheme, https unless it says else.
    EXPECT_EQ(engine.Account().GetChatServer().host, "127.0.0.1");
    EXPECT_EQ(engine.Account().GetChatServer().port, 5222);
    EXPECT_EQ(engine.Account().GetFileServer().port, 8080);
    EXPECT_EQ(engine.Account().GetUploadUrl(), "https://127.0.0.1:8080/upload/upload.do?uid=");
    EXPECT_EQ(engine.Account().GetAvatarUploadUrl(), "https://127.0.0.1:8080/upload/upload.do?type=avatar&uid=");
    EXPECT_EQ(engine.Account().GetOfflineFileServer().host, "127.0.0.1");
    EXPECT_EQ(engine.Account().GetOfflineFileServer().port, 8081);

    EXPECT_EQ(engine.Caches().LoadCount(), 1);
    // The organisations the synchronisation compares, as the answer lists
    // them; it follows the event once the members are in.
    ASSERT_TRUE(waitFor([&] { return engine.Organisations().SignInSyncCount() == 1; }));
    CSGroupVersionsJson orgs(engine.Organisations().LastSignInOrgs());
    ASSERT_TRUE(orgs.Parse());
    std::list<GroupVersionInfo> versions;
    ASSERT_TRUE(orgs.GetList(&versions));
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions.front().grpid, 10);
    EXPECT_EQ(versions.front().version, 3u);
    EXPECT_TRUE(waitFor([&] { return engine.Organisations().SignInSyncCount() == 1; }));

    // A second sign-in of the same uid updates the row instead of adding one.
    ASSERT_TRUE(engine.AsyncLoginPswd(kMobile, "secret-1"));
    // This waits for the second event of the test, so the result is read at index 1. The row count
    // stays at 1 because the row for uid 1001 is already there.
    ASSERT_TRUE(events.waitCount(2));
    EXPECT_TRUE(events.seen()[1].result);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(SignIn, RememberedHashGoesOutUnchanged)
{
    // Only the hash is set in the engine's account data, and the call below passes an empty
    // password, so the hash the directory receives can only have come from here.
    RegCmsInfo remembered;
    remembered.cms_make_pswd = hashOf("secret-1");
    engine.Account().SetRegCmsInfo(remembered);
    ASSERT_TRUE(engine.AsyncLoginSavedPswd(kMobile, "", CmsDeviceInfo(), CmsAppInfo(), "zh", "cn"));
    ASSERT_TRUE(events.waitCount(1));
    EXPECT_TRUE(events.seen()[0].result);
    EXPECT_EQ(lastLogin().json["rawdata"]["passwd"].asString(), hashOf("secret-1"));

    // The re-sign-in after a remote login hands the stored hash to the
    // password road: it is not hashed a second time.
    ASSERT_TRUE(engine.AsyncLoginPswd(kMobile, hashOf("secret-1")));
    ASSERT_TRUE(events.waitCount(2));
    EXPECT_TRUE(events.seen()[1].result);
    EXPECT_EQ(lastLogin().json["rawdata"]["passwd"].asString(), hashOf("secret-1"));
}

TEST_F(SignIn, ATypedPasswordThatLooksLikeAHashIsHashedAllTheSame)
{
    // These are 32 lowercase hex digits, the shape of an MD5 in hex. An engine that recognised
    // hashes by their shape would send this unchanged, and the directory, which holds its hash,
    // would refuse it. What counts is whether the text equals the stored hash, as the second
    // sign-in shows.
    const std::string typed = "00112233445566778899aabbccddeeff";
    server.fixture().accounts[0].passwd = hashOf(typed);
    ASSERT_TRUE(engine.AsyncLoginPswd(kMobile, typed));
    ASSERT_TRUE(events.waitCount(1));
    EXPECT_TRUE(events.seen()[0].result) << events.seen()[0].message;
    EXPECT_EQ(lastLogin().json["rawdata"]["passwd"].asString(), hashOf(typed));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().user_pswd, hashOf(typed));

    // The session's re-sign-in hands in the hash the row keeps: as it is.
    ASSERT_TRUE(engine.AsyncLoginPswd(kMobile, hashOf(typed)));
    ASSERT_TRUE(events.waitCount(2));
    EXPECT_TRUE(events.seen()[1].result) << events.seen()[1].message;
    EXPECT_EQ(lastLogin().json["rawdata"]["passwd"].asString(), hashOf(typed));

    // A new password of that shape is stored hashed.
    const std::string next = "ffeeddccbbaa99887766554433221100";
    ASSERT_TRUE(engine.AsyncResetPswd(kMobile, next));
    ASSERT_TRUE(events.waitCount(3));
    EXPECT_TRUE(events.seen()[2].result) << events.seen()[2].message;
    std::string sent;
    // Other requests leave the value alone, so it ends as the password of the latest reset, or
    // empty if none was sent.
    for (const auto& request : server.received())
        sent = request.name == "user/reset_passwd" ? request.json["rawdata"]["passwd"].asString() : sent;
    EXPECT_EQ(sent, hashOf(next));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().cms_make_pswd, hashOf(next));
    EXPECT_EQ(rows().front().user_pswd, hashOf(next));
}

TEST_F(SignIn, TheStoredPasswordLastsTheSessionUnlessRemembered)
{
    // A failed ASSERT inside a lambda leaves only the lambda: the failure is recorded, but the
    // test body carries on. The argument is the running total of events, which is why the later
    // call passes 3.
    auto signIn = [&](size_t n) {
        ASSERT_TRUE(engine.AsyncLoginPswd(kMobile, "secret-1"));
        ASSERT_TRUE(events.waitCount(n));
        ASSERT_TRUE(events.seen()[n - 1].result) << events.seen()[n - 1].message;
    };
    // The lookup is expected to succeed even when no password is kept; an empty hash, not a false
    // return, says that it was removed.
    auto saved = [&] {
        std::string hash;
        EXPECT_TRUE(engine.GetSavedPassword(kMobile, &hash));
        return hash;
    };
    signIn(1);
    // Going offline keeps it: the session signs in again with it.
    engine.Logout(LogoutKind::GoOffline);
    EXPECT_EQ(saved(), hashOf("secret-1"));
    ASSERT_TRUE(engine.GetLoginOptions(kMobile, nullptr, nullptr));
    ASSERT_TRUE(engine.AsyncLoginSavedPswd(kMobile, saved(), CmsDeviceInfo(), CmsAppInfo(), "zh", "cn"));
    ASSERT_TRUE(events.waitCount(2));
    EXPECT_TRUE(events.seen()[1].result) << events.seen()[1].message;

    // The end of the session takes it, unless the user chose to keep it.
    engine.Logout(LogoutKind::SwitchUser);
    engine.Account().Session().AwaitFilesFree();  // written off the caller's thread
    EXPECT_EQ(saved(), "");
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().cms_make_pswd, "");
    EXPECT_EQ(rows().front().token, "tok-1001") << "the rest of the row stays";

    signIn(3);
    // This choice is the only difference from the SwitchUser case above: the flag makes the hash
    // outlive the end of the session.
    EXPECT_EQ(engine.SetSavePassword(kMobile, 1), 1);
    engine.Logout(LogoutKind::Quit);
    engine.Account().Session().AwaitFilesFree();
    EXPECT_EQ(saved(), hashOf("secret-1"));
    EXPECT_EQ(rows().front().cms_make_pswd, hashOf("secret-1"));
}

TEST_F(SignIn, FailuresGiveTheirCodesAndLeaveTheStoreAlone)
{
    // Empty input is refused by the return value and must queue no event. The loop below counts
    // from zero, so a stray event would shift its indexes.
    EXPECT_FALSE(engine.AsyncLoginPswd("", "secret-1"));
    EXPECT_FALSE(engine.AsyncLoginPswd(kMobile, ""));

    // A refusal by the directory comes with code 0 and the server's text, so code 0 alone does not
    // mean success. A connection failure comes with code 7 and no text. The unreachable case
    // stands last because the client keeps the refused URL from then on.
    const struct {
        const char* name;
        const char* mobile;
        const char* password;
        bool refused;  // directory unreachable
        int code;
        bool serverText;
    } cases[] = {
        {"wrong password", kMobile, "other", false, 0, true},
        {"unknown number", "13999999999", "secret-1", false, 0, true},
        {"directory unreachable", kMobile, "secret-1", true, 7, false},
    };
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            ASSERT_TRUE(engine.CmsClient().SetUrl(lumo::testing::CmsTestServer::refusedUrl()));
        }
        ASSERT_TRUE(engine.AsyncLoginPswd(c.mobile, c.password));
        ASSERT_TRUE(events.waitCount(++n));
        const auto seen = events.seen()[n - 1];
        EXPECT_FALSE(seen.result);
        EXPECT_EQ(seen.code, c.code);
        EXPECT_EQ(!seen.message.empty(), c.serverText) << seen.message;
        EXPECT_TRUE(rows().empty());
        LoginPassport passport;
        engine.GetLoginPassport(passport);
        EXPECT_TRUE(passport.token.empty());
    }
    // The organisation synchronisation belongs to a successful sign-in; none of the failures may
    // start it.
    EXPECT_EQ(engine.Organisations().SignInSyncCount(), 0);
}

TEST_F(SignIn, NumberCheckAnswersOrFailsAsASignInEvent)
{
    ASSERT_TRUE(engine.AsyncCheckMobile(kMobile, 1));
    ASSERT_TRUE(events.waitCount(1));
    EXPECT_EQ(events.seen()[0].kind, CMsgCheckMobile::kKind);
    EXPECT_EQ(events.seen()[0].exists, 1);
    EXPECT_EQ(events.seen()[0].type, 1) << "the purpose comes back";
    ASSERT_TRUE(engine.AsyncCheckMobile("13999999999", 0));
    ASSERT_TRUE(events.waitCount(2));
    EXPECT_EQ(events.seen()[1].exists, 0);
    EXPECT_FALSE(engine.AsyncCheckMobile("", 0));

    // An unreadable answer to a number check is reported as a failed sign-in event, not as a check
    // event, so a listener that waits for the check's kind alone would not hear of it.
    server.setRawAnswer("user/check_mobile", "not json");
    ASSERT_TRUE(engine.AsyncCheckMobile(kMobile, 1));
    ASSERT_TRUE(events.waitCount(3));
    const auto failed = events.seen()[2];
    EXPECT_EQ(failed.kind, CMsgLogin::kKind);
    EXPECT_FALSE(failed.result);
    EXPECT_EQ(failed.message, "登录CMS失败,请检查网络!");
    EXPECT_EQ(failed.type, 0) << "origin 0 even when the wizard asked";
}

TEST_F(SignIn, SmsCodeRoadAnswersTheWizard)
{
    // The code's id 57 is passed directly here, without asking for a code first. Type 1 marks the
    // answer as the wizard's, where the password road has type 0.
    ASSERT_TRUE(engine.AsyncLoginDynamic(kMobile, "123456", 57, CmsDeviceInfo(), CmsAppInfo(), "zh", "cn"));
    ASSERT_TRUE(events.waitCount(1));
    EXPECT_TRUE(events.seen()[0].result) << events.seen()[0].message;
    EXPECT_EQ(events.seen()[0].type, 1);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().uid, 1001);

    ASSERT_TRUE(engine.AsyncLoginDynamic(kMobile, "000000", 57, CmsDeviceInfo(), CmsAppInfo(), "zh", "cn"));
    ASSERT_TRUE(events.waitCount(2));
    EXPECT_FALSE(events.seen()[1].result);
    EXPECT_EQ(events.seen()[1].type, 1);
}

// The engine gives the windows the mark 1 and keeps the server's real id, 57, to itself. When the
// signing-in number is the one the code was sent to, 1 is replaced by 57 in the request; otherwise
// the 1 goes out as it is and the directory refuses it.
TEST_F(SignIn, SmsCodeSignInSendsTheServersIdOfTheCode)
{
    ASSERT_TRUE(engine.AsyncApplyDynamicAccess(kMobile, "cn", "SMS"));
    ASSERT_TRUE(events.waitCount(1));
    const int mark = events.seen()[0].number;
    EXPECT_EQ(mark, 1) << "the windows' mark of a sent code";
    ASSERT_TRUE(engine.AsyncLoginDynamic(kMobile, "123456", mark, CmsDeviceInfo(), CmsAppInfo(), "zh", "cn"));
    ASSERT_TRUE(events.waitCount(2));
    EXPECT_TRUE(events.seen()[1].result) << events.seen()[1].message;
    EXPECT_EQ(lastLogin().json["rawdata"]["validid"].asInt(), 57);

    // A code sent to another number is not this one's.
    ASSERT_TRUE(engine.AsyncApplyDynamicAccess("13900000009", "cn", "SMS"));
    ASSERT_TRUE(events.waitCount(3));
    ASSERT_TRUE(engine.AsyncLoginDynamic(kMobile, "123456", mark, CmsDeviceInfo(), CmsAppInfo(), "zh", "cn"));
    ASSERT_TRUE(events.waitCount(4));
    EXPECT_FALSE(events.seen()[3].result);
    EXPECT_EQ(lastLogin().json["rawdata"]["validid"].asInt(), 1);
}

TEST_F(SignIn, RegistrationRoadNeedsTheAccountRow)
{
    // SetUp emptied the table, so there is no row for this number and the call is refused before
    // anything is queued.
    EXPECT_FALSE(engine.AsyncLogin(kMobile, "secret-1", CmsDeviceInfo(), CmsAppInfo(), 1));
}

TEST_F(SignIn, RegistrationThenSignInThenNewPassword)
{
    const std::string mobile = "13900000009";
    EXPECT_FALSE(engine.AsyncApplyDynamicAccess(mobile, "", "SMS"));
    ASSERT_TRUE(engine.AsyncApplyDynamicAccess(mobile, "cn", "SMS"));
    ASSERT_TRUE(events.waitCount(1));
    EXPECT_EQ(events.seen()[0].kind, CMsgApplyDynamicAccess::kKind);
    EXPECT_EQ(events.seen()[0].number, 1) << "the directory client's \"sent\" mark";
    EXPECT_EQ(events.seen()[0].exists, 300) << "the code's expiry";

    CmsLoginParams params;
    params.mobile = mobile;
    params.country = "cn";
    params.language = "zh";
    params.validcode = "123456";
    // validid has not been set yet, and a registration without a code id is refused on the spot.
    EXPECT_FALSE(engine.AsyncSignup(params)) << "validid 0";
    // The wizard hands back what the event gave it; the request carries the
    // server's own id of the code.
    params.validid = events.seen()[0].number;
    ASSERT_TRUE(engine.AsyncSignup(params));
    ASSERT_TRUE(events.waitCount(2));
    const auto signup = events.seen()[1];
    EXPECT_EQ(signup.kind, CMsgSignup::kKind);
    EXPECT_EQ(signup.code, 0) << signup.message;
    EXPECT_EQ(signup.number, 5000);
    EXPECT_EQ(signup.extra, "generated-5000");
    EXPECT_EQ(server.last().json["rawdata"]["realname"].asString(), "匿名信");
    EXPECT_EQ(server.last().json["rawdata"]["validid"].asInt(), 57);
    RegCmsInfo row;
    ASSERT_TRUE(engine.GetRegCmsInfo(mobile, row));
    EXPECT_EQ(row.uid, 5000);
    // The row keeps the server's id 57, not the mark 1 that the wizard passed in.
    EXPECT_EQ(row.validid, 57);
    // The password the server generated is stored as it came, unlike a typed one, which is stored
    // as its hash, as the reset further down shows.
    EXPECT_EQ(row.cms_make_pswd, "generated-5000");
    EXPECT_EQ(row.validid_expires, 300);
    EXPECT_EQ(row.imjid, "5000@localhost");

    // The wizard signs the new account in with the generated password.
    ASSERT_TRUE(engine.AsyncLogin(mobile, "", CmsDeviceInfo(), CmsAppInfo(), 1));
    ASSERT_TRUE(events.waitCount(3));
    EXPECT_TRUE(events.seen()[2].result) << events.seen()[2].message;
    EXPECT_EQ(events.seen()[2].type, 1);
    UserInfo self;
    engine.GetSelfInfo(self);
    EXPECT_EQ(self.displayName, "匿名信") << "the name given at registration";
    EXPECT_EQ(self.uid, "5000");

    ASSERT_TRUE(engine.AsyncResetPswd(mobile, "new-secret"));
    ASSERT_TRUE(events.waitCount(4));
    EXPECT_EQ(events.seen()[3].kind, CMsgResetPswd::kKind);
    EXPECT_TRUE(events.seen()[3].result) << events.seen()[3].message;
    ASSERT_TRUE(engine.GetRegCmsInfo(mobile, row));
    EXPECT_EQ(row.cms_make_pswd, hashOf("new-secret"));
    EXPECT_EQ(row.user_pswd, hashOf("new-secret"));

    // A number already registered is refused by the server: uid 0.
    ASSERT_TRUE(engine.AsyncSignup(params));
    ASSERT_TRUE(events.waitCount(5));
    EXPECT_EQ(events.seen()[4].number, 0);
    EXPECT_NE(events.seen()[4].code, 0);

    // A refused sign-in by the registration's password tells the directory's
    // own text, as the other sign-ins do.
    server.setRawAnswer("user/login", lumo::testing::CmsTestServer::styled(
                                          lumo::testing::CmsTestServer::envelope(Json::Value(), 1001, "帐号已停用")));
    // The 1001 set in the answer above is the directory's error code, not the uid used elsewhere,
    // and it has to reach the event unchanged along with the text.
    ASSERT_TRUE(engine.AsyncLogin(mobile, "", CmsDeviceInfo(), CmsAppInfo(), 1));
    ASSERT_TRUE(events.waitCount(6));
    EXPECT_FALSE(events.seen()[5].result);
    EXPECT_EQ(events.seen()[5].message, "帐号已停用");
    EXPECT_EQ(events.seen()[5].code, 1001);
}

TEST_F(SignIn, HostileAnswersFailTheSignInAndKeepNothing)
{
    // The answers go from no JSON at all, through JSON without rawdata and an array as the root,
    // to two that report code 0 but carry a broken passport: a string in place of an object, then
    // a uid of 1e300, beyond any integer type, with a number as token. The last two show that a
    // success code alone must not sign anyone in.
    const char* const answers[] = {
        "not json",
        "{\"result\" : 0}",
        "[1, 2, 3]",
        "{\"pv\":1,\"type\":1,\"subtype\":2,\"rawdata\":{\"result\":{\"code\":0},\"passport\":\"x\"}}",
        "{\"pv\":1,\"rawdata\":{\"result\":{\"code\":0},\"passport\":{\"uid\":1e300,\"token\":7}}}",
    };
    size_t n = 0;
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        server.setRawAnswer("user/login", answer);
        ASSERT_TRUE(engine.AsyncLoginPswd(kMobile, "secret-1"));
        ASSERT_TRUE(events.waitCount(++n));
        EXPECT_FALSE(events.seen()[n - 1].result);
        EXPECT_TRUE(rows().empty());
        LoginPassport passport;
        engine.GetLoginPassport(passport);
        EXPECT_TRUE(passport.token.empty());
    }
    EXPECT_EQ(engine.Organisations().SignInSyncCount(), 0);
}

TEST_F(SignIn, ServerAcceptedButNotStoredTellsTheWizardAFailure)
{
    const std::string mobile = "13900000009";
    CmsLoginParams params;
    params.mobile = mobile;
    params.country = "cn";
    params.language = "zh";
    params.validcode = "123456";
    // No code was requested in this test, so the server's id is given directly.
    params.validid = 57;
    // Set before the registration, whose row would be a new one, so the insert is what fails.
    refuseAccountWrites("insert");
    ASSERT_TRUE(engine.AsyncSignup(params));
    ASSERT_TRUE(events.waitCount(1));
    const auto signup = events.seen()[0];
    EXPECT_EQ(signup.kind, CMsgSignup::kKind);
    // The event carries both facts: uid 5000, because the account exists on the server, and code
    // -1, because the local row does not.
    EXPECT_EQ(signup.number, 5000) << "the server made the account";
    EXPECT_EQ(signup.code, -1);
    EXPECT_EQ(signup.message, "本地保存失败!");
    RegCmsInfo row;
    EXPECT_FALSE(engine.GetRegCmsInfo(mobile, row));
    // The sign-in that follows has to insert its own row, so the refusal must be lifted first.
    allowAccountWrites();

    // A reset the server takes but the account row cannot keep: the old
    // password stays and the window hears a failure.
    ASSERT_TRUE(engine.AsyncLoginPswd(kMobile, "secret-1"));
    ASSERT_TRUE(events.waitCount(2));
    ASSERT_TRUE(events.seen()[1].result) << events.seen()[1].message;
    // Refused only after the sign-in, since the reset needs an existing row whose update can fail.
    refuseAccountWrites("update");
    ASSERT_TRUE(engine.AsyncResetPswd(kMobile, "new-secret"));
    ASSERT_TRUE(events.waitCount(3));
    const auto reset = events.seen()[2];
    EXPECT_EQ(reset.kind, CMsgResetPswd::kKind);
    EXPECT_FALSE(reset.result);
    EXPECT_EQ(reset.code, -1);
    EXPECT_EQ(reset.message, "本地保存失败!");
    // Proves that the reset reached the directory, so the failure told comes from the local write
    // and not from a request that was never made.
    bool sent = false;
    for (const auto& request : server.received())
        sent = sent || request.name == "user/reset_passwd";
    EXPECT_TRUE(sent) << "the server took the new password";
    ASSERT_TRUE(engine.GetRegCmsInfo(kMobile, row));
    EXPECT_EQ(row.cms_make_pswd, hashOf("secret-1"));
    EXPECT_EQ(row.user_pswd, hashOf("secret-1"));
    // The session's copy in memory must not hold the typed new password.
    EXPECT_NE(engine.Account().GetOwnInfo().userPswd, "new-secret");
}

// The engine's stop ends the directory requests under way and those still
// queued at once, whatever the directory does: five number checks, each
// repeated up to 12 times 3 s against a directory that answers nothing,
// held a stopping engine for half a minute and more.
TEST_F(SignIn, StopCutsNumberChecksShortWhenTheDirectoryDoesNotAnswer)
{
    // Holds the first check inside the server. The pool has two workers for five checks, so at
    // most two run and the others are still queued when the stop comes; both sorts have to end.
    server.holdNext("user/check_mobile");
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(engine.AsyncCheckMobile(kMobile, 1));
    // Without this wait the stop could come before any request was under way, and the test would
    // not cover cutting one short.
    ASSERT_TRUE(server.waitHeld());
    // Every later attempt waits far beyond a post's 3 s as well.
    server.setAnswerDelay(std::chrono::minutes(1));

    const auto start = std::chrono::steady_clock::now();
    // The measured time covers both the stop and the join, because only the join shows that the
    // workers have really ended. TearDown makes both calls again, so they have to bear being
    // repeated.
    engine.StopThreads();
    engine.TaskPool().Join();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // A stopped client sends nothing more, to a directory that answers.
    server.setAnswerDelay(std::chrono::milliseconds(0));
    server.release();
    int exists = -1;
    std::string error;
    int code = 0;
    const size_t sentBefore = server.count();
    // Calls the client directly on the test's thread, since the pool has ended. The false return
    // alone could also mean a failed request; the unchanged request count shows that none was
    // sent.
    EXPECT_FALSE(engine.CmsClient().CheckMobile(kMobile, &exists, &error, &code));
    EXPECT_EQ(server.count(), sentBefore);
}
