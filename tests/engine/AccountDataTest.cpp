#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/AccountData.h"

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

}  // namespace

TEST(AccountData, PassportTextsBecomeTheRequestPassport)
{
    AccountData account;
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
    AccountData account;
    const CmsAllocation server = account.GetOfflineFileServer();
    EXPECT_FALSE(server.host.empty());
    EXPECT_EQ(server.port, 8080);
    EXPECT_TRUE(account.GetChatServer().host.empty());
}

TEST(AccountData, RacingSignInsNeverMixTheirPassports)
{
    AccountData account;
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
