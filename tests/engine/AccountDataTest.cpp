#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <list>

#include "engine/AccountData.h"
#include "foundation/CSLogger.h"
#include "store/CSAppDB.h"
#include "store/CSCmsDB.h"
#include "store/CSRstDB.h"
#include "EngineTestSupport.h"

namespace {

LoginPassport passportOf(const std::string& uid)
{
    LoginPassport passport;
    passport.uid = uid;
    passport.token = "tok-" + uid;
    passport.expires = uid + "0";
    passport.mobile = "138" + uid;
    return passport;
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

TEST(AccountData, PassportTextsBecomeTheRequestPassport)
{
    AccountData account{EngineStores::Process()};
    account.SetLoginPassport(passportOf("1001"));
    const CmsPassport passport = account.MakePassport();
    EXPECT_EQ(passport.uid, 1001);
    EXPECT_EQ(passport.expires, 10010);
    EXPECT_EQ(passport.token, "tok-1001");
    EXPECT_EQ(passport.mobile, "1381001");

    std::string token;
    std::string expires;
    account.GetToken(token, expires);
    EXPECT_EQ(token, "tok-1001");
    EXPECT_EQ(expires, "10010");

    // Texts that are not numbers count as 0, as the directory requests expect.
    LoginPassport odd;
    odd.uid = "x";
    account.SetLoginPassport(odd);
    EXPECT_EQ(account.MakePassport().uid, 0);
}

TEST(AccountData, OfflineFileServerHasItsDefaultUntilSignIn)
{
    AccountData account{EngineStores::Process()};
    const CmsAllocation server = account.GetOfflineFileServer();
    EXPECT_FALSE(server.host.empty());
    EXPECT_EQ(server.port, 8080);
    EXPECT_TRUE(account.GetChatServer().host.empty());
}

TEST(AccountData, RacingSignInsNeverMixTheirPassports)
{
    AccountData account{EngineStores::Process()};
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!stop) {
            const CmsPassport passport = account.MakePassport();
            if (passport.uid != 0 && passport.token != "tok-" + std::to_string(passport.uid))
                ++mixed;
        }
    });
    std::thread first([&] {
        for (int i = 0; i < 2000; ++i)
            account.SetLoginPassport(passportOf("1001"));
    });
    std::thread second([&] {
        for (int i = 0; i < 2000; ++i)
            account.SetLoginPassport(passportOf("2002"));
    });
    first.join();
    second.join();
    stop = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
}

TEST(AccountDataStores, SetPhoneOpensTheAccountsStoresAndFolders)
{
    ASSERT_TRUE(logger->Open("lumo"));
    AccountData account{EngineStores::Process()};
    EXPECT_FALSE(account.SetPhone(""));
    EXPECT_TRUE(enginetest::logHas("SetPhone", "DBG_WRN", "手机号为空"));
    EXPECT_FALSE(account.SetPhone("../13800000000")) << "the number names a folder";

    ASSERT_TRUE(account.SetPhone("13800000000"));
    EXPECT_EQ(account.GetAccountMobile(), "13800000000");
    const std::string folder = account.GetAccountFolder();
    for (const char* sub : {"/blob/Appear", "/blob/Msg/Pict", "/blob/Msg/Voice", "/File", "/blob/Cut/Pict"})
        EXPECT_TRUE(isDirectory(folder + sub)) << sub;
    std::list<RegCmsInfo> rows;
    EXPECT_TRUE(cmsDB->SelectRegCmsInfo(0, "", rows)) << "cms.db is open";
}

TEST(AccountDataStores, RememberedAccountsAndTheirOptions)
{
    ASSERT_TRUE(appDB->Init());
    AccountData account{EngineStores::Process()};
    ASSERT_TRUE(account.SetPhone("13800000000"));
    ASSERT_TRUE(cmsDB->DeleteRegCmsInfo(0, ""));
    std::list<LastLoginInfo> history;
    ASSERT_TRUE(account.GetLoginHistory(history));
    for (const LastLoginInfo& entry : history)
        account.DeleteLoginHistory(entry.mobile);
    ASSERT_TRUE(account.SaveLoginHistory());
    std::string mobile;
    ASSERT_TRUE(account.GetLastLoginMobile(mobile));
    EXPECT_EQ(mobile, "13800000000");
    EXPECT_TRUE(account.DeleteLoginHistory("13800000000"));
    EXPECT_FALSE(account.GetLastLoginMobile(mobile));

    RegCmsInfo row;
    row.mobile = "13800000000";
    row.uid = 1001;
    row.cms_make_pswd = "0123456789abcdef0123456789abcdef";
    row.user_pswd = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(cmsDB->InsertRegCmsInfo(row));
    EXPECT_EQ(account.SetSavePassword("13800000000", 1), 1);
    EXPECT_EQ(account.SetAutoLogin("13800000000", 1), 1);
    int save = -1;
    int autoLogin = -1;
    ASSERT_TRUE(account.GetLoginOptions("13800000000", &save, &autoLogin));
    EXPECT_EQ(save, 1);
    EXPECT_EQ(autoLogin, 1);
    EXPECT_EQ(account.GetRegCmsInfo().cms_make_pswd, row.cms_make_pswd) << "kept for the remembered sign-in";
    std::string saved;
    ASSERT_TRUE(account.GetSavedPassword("13800000000", &saved));
    EXPECT_EQ(saved, row.user_pswd);
    EXPECT_FALSE(account.GetSavedPassword("", &saved));
    EXPECT_FALSE(account.GetLoginOptions("13999999999", &save, &autoLogin));
}

TEST(AccountDataStores, ServerResourcesByTypeAndTheMissingOnesLogged)
{
    ASSERT_TRUE(logger->Open("lumo"));
    enginetest::clearLog();
    AccountData account{EngineStores::Process()};
    int handed = 0;
    account.SetOfflineFileHandler([&](const CmsAllocation& server) {
        ++handed;
        EXPECT_EQ(server.port, 9090);
    });
    CmsAllocation im;
    im.resource_type = "com.lumo.resource.im";
    im.host = "127.0.0.1";
    im.port = 5222;
    CmsAllocation offline = im;
    offline.resource_type = "com.lumo.resource.offlinefile";
    offline.port = 9090;
    CmsAllocation other = im;
    other.resource_type = "im";
    other.port = 1;
    account.SetServerResources({im, offline, other});
    EXPECT_EQ(account.GetChatServer().port, 5222);
    EXPECT_EQ(account.GetOfflineFileServer().port, 9090);
    EXPECT_EQ(handed, 1);
    EXPECT_TRUE(account.GetUploadUrl().empty());
    EXPECT_TRUE(enginetest::logHas("文件服务器地址为空", "DBG_ERR", "文件服务器地址为空"));
    EXPECT_FALSE(enginetest::logHas("IM服务器地址为空", "DBG_ERR", "IM服务器地址为空"));

    CmsAllocation file = im;
    file.resource_type = "com.lumo.resource.file";
    file.port = 8443;
    account.SetServerResources({file});
    EXPECT_EQ(account.GetUploadUrl(), "https://127.0.0.1:8443/upload/upload.do?uid=");
    EXPECT_EQ(account.GetChatServer().port, 5222) << "kept from before";
}

// Received pictures and voices are fetched on arrival only from the file
// servers of the sign-in: the same host and port, nothing looser.
TEST(AccountData, FileServerAddressesAreTheSignInsHostsAndPorts)
{
    AccountData account{EngineStores::Process()};
    EXPECT_FALSE(account.IsFileServerUrl("https://files.example:8443/f/a.png")) << "before sign-in";
    CmsAllocation file;
    file.resource_type = "com.lumo.resource.file";
    file.host = "Files.Example";
    file.port = 8443;
    CmsAllocation offline;
    offline.resource_type = "com.lumo.resource.offlinefile";
    offline.host = "offline.example";
    offline.port = 443;
    account.SetServerResources({file, offline});
    const struct {
        const char* url;
        bool fileServer;
    } rows[] = {
        {"https://files.example:8443/f/a.png", true},
        {"HTTP://FILES.EXAMPLE:8443/f/a.png", true},
        {"https://files.example:8443", true},
        {"https://offline.example/v/1.amr", true},
        {"https://offline.example:443?x", true},
        {"https://files.example/f/a.png", false},
        {"https://files.example:8444/f/a.png", false},
        {"https://files.example.evil:8443/a.png", false},
        {"https://files.example:8443@127.0.0.1:8443/a.png", false},
        {"https://user@files.example:8443/a.png", false},
        {"http://127.0.0.1:8443/x.png", false},
        {"http://offline.example/v/1.amr", false},
        {"ftp://files.example:8443/a.png", false},
        {"files.example:8443/a.png", false},
        {"https://files.example:84x3/a.png", false},
        {"https://[::1]:8443/a.png", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(account.IsFileServerUrl(row.url), row.fileServer) << row.url;
}

TEST(AccountDataStores, HotKeysAndTheAccountPicture)
{
    AccountData account{EngineStores::Process()};
    ASSERT_TRUE(account.SetPhone("13800000000"));
    EXPECT_FALSE(account.SaveHotKeys("", 1));
    ASSERT_TRUE(account.SaveHotKeys("ENTER", 1));
    HotKeyInfo key;
    key.hkname = "ENTER";
    EXPECT_EQ(account.LoadHotKeys(key), 0);
    EXPECT_EQ(key.hkval, 1);
    HotKeyInfo unnamed;
    EXPECT_EQ(account.LoadHotKeys(unnamed), -1);

    std::string path = "stale";
    EXPECT_FALSE(account.GetAccountPhoto("", path));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(account.GetAccountPhoto("13800000000", path));
    EXPECT_TRUE(path.empty()) << "no picture stored";
}

// A remembered account's picture comes from that account's own roster store,
// whichever account the stores are bound to; a number with no store here has
// none.
TEST(AccountDataStores, AccountPictureOfEachRememberedAccount)
{
    AccountData account{EngineStores::Process()};
    ASSERT_TRUE(account.SetPhone("13800000005"));
    const std::string picture = account.GetAccountFolder() + "/blob/Appear/own.png";
    ASSERT_TRUE(writeFileBytes(picture, "png", 3));
    UserInfo card;
    card.uid = "1005";
    card.phone = "13800000005";
    card.photolocal = picture;
    ASSERT_TRUE(rstDB->DeleteUserInfoBy("", 0));
    ASSERT_TRUE(rstDB->InsertUserInfos({card}));
    ASSERT_TRUE(account.SetPhone("13800000006"));  // another account signs in

    const struct {
        const char* name;
        const char* mobile;
        bool found;
        std::string path;
    } cases[] = {
        {"remembered account with a picture", "13800000005", true, picture},
        {"bound account without one", "13800000006", true, ""},
        {"number never used here", "13999999990", false, ""},
        {"number that cannot name a folder", "../13800000005", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "stale";
        EXPECT_EQ(account.GetAccountPhoto(c.mobile, path), c.found);
        EXPECT_EQ(path, c.path);
    }
    std::string documents;
    getMyDocumentsPath(&documents);
    EXPECT_FALSE(isDirectory(documents + "/Lumo/13999999990")) << "asking makes no folder";
}
