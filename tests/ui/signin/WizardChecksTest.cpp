/*
 * Checks the rules for mobile numbers, names and passwords as plain functions, with tables of
 * inputs around each limit and no window or server.
 */
#include <gtest/gtest.h>

#include "ui/signin/logic/WizardChecks.h"

namespace {

TEST(WizardChecks, MobileNumbers)
{
    struct Case {
        const char* number;
        bool valid;
        bool pattern;
    };
    // The two checks differ in strength: 14012345678 is a valid number but misses the stricter
    // pattern, while 17012345678 fails both. Ten or twelve digits fail both too.
    const Case cases[] = {
        {"13800000000", true, true},  {"14712345678", true, true},    {"14012345678", true, false},
        {"15412345678", true, false}, {"15912345678", true, true},    {"18412345678", true, false},
        {"18512345678", true, true},  {"12345678901", false, false},  {"17012345678", false, false},
        {"1380000000", false, false}, {"138000000001", false, false}, {"1380000000a", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(WizardChecks::isMobileNumber(c.number), c.valid);
        EXPECT_EQ(WizardChecks::matchesMobilePattern(c.number), c.pattern);
    }
}

TEST(WizardChecks, NamesAndPasswords)
{
    using F = WizardChecks::NameFault;
    struct NameCase {
        const char* name;
        F fault;
    };
    // The limit is 16 characters, so the name ending in p passes and the one ending in q does not.
    const NameCase names[] = {
        {"张三", F::None},
        {"  Li Si  ", F::None},
        {"   ", F::Blank},
        {"", F::Blank},
        {"张三!", F::BadCharacters},
        {"a/b", F::BadCharacters},
        {"abcdefghijklmnop", F::None},
        {"abcdefghijklmnopq", F::TooLong},
        {"O'Neil", F::BadCharacters},
        {"a-b.c_d(e)", F::None},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WizardChecks::checkName(QString::fromUtf8(c.name)), c.fault);
    }
    struct PasswordCase {
        const char* password;
        bool registration;
        bool reset;
    };
    // Both rules want 6 to 16 characters, and the reset rule asks nothing more. The Chinese
    // password counts as 6 characters, although it takes 18 bytes in UTF-8.
    const PasswordCase passwords[] = {
        {"abc123", true, true},
        {"abc 12", false, true},
        {"abc12", false, false},
        {"abcdefgh12345678", true, true},
        {"abcdefgh123456789", false, false},
        {"密码密码密码", false, true},
    };
    for (const PasswordCase& c : passwords) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(WizardChecks::isRegistrationPassword(QString::fromUtf8(c.password)), c.registration);
        EXPECT_EQ(WizardChecks::isResetPasswordLength(QString::fromUtf8(c.password)), c.reset);
    }
}

}  // namespace
