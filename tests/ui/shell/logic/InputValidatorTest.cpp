/*
 * Runs InputValidator's checks over a table of sample texts, and tests Utf8ToAnsi with long, short
 * and cut texts. The samples sit close to the limits, so they also record which borderline inputs
 * are accepted.
 */
#include "ui/shell/logic/InputValidator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ui/shell/logic/Utf8ToAnsi.h"

namespace {

using Check = bool (InputValidator::*)(const std::string&) const;

// One row pairs a text with the check to run on it, held as a member pointer, so a single loop
// covers them all.
struct ValidatorCase {
    const char* name;
    Check check;
    std::string text;
    bool expected;
};

TEST(InputValidatorTest, ChecksMatchTheWholeText)
{
    // Some results are easy to get wrong: an empty text passes as an IP address, and an email with
    // a dot before the @ is refused. Passwords pass at 6 characters and fail at 5 and 17.
    const ValidatorCase cases[] = {
        {"blank empty", &InputValidator::isNotBlank, "", false},
        {"blank spaces and tabs", &InputValidator::isNotBlank, " \t  ", false},
        {"blank text", &InputValidator::isNotBlank, " a ", true},
        {"ip", &InputValidator::isIpAddress, "192.168.1.10", true},
        {"ip empty", &InputValidator::isIpAddress, "", true},
        {"ip 256", &InputValidator::isIpAddress, "256.1.1.1", false},
        {"ip three parts", &InputValidator::isIpAddress, "1.2.3", false},
        {"password 6", &InputValidator::isPassword, "abc123", true},
        {"password 5", &InputValidator::isPassword, "abc12", false},
        {"password 17", &InputValidator::isPassword, "abcdefghij1234567", false},
        {"password symbol", &InputValidator::isPassword, "abc_123", false},
        {"mobile", &InputValidator::isMobile, "13812345678", true},
        {"mobile 12 bytes", &InputValidator::isMobile, "138123456789", false},
        {"mobile prefix", &InputValidator::isMobile, "12812345678", false},
        {"telephone area", &InputValidator::isTelephone, "010-12345678", true},
        {"telephone extension", &InputValidator::isTelephone, "0755-1234567-88", true},
        {"telephone letters", &InputValidator::isTelephone, "010-1234abcd", false},
        {"email", &InputValidator::isEmail, "li.si@example.com", false},
        {"email plain", &InputValidator::isEmail, "lisi@example.com", true},
        {"email without at", &InputValidator::isEmail, "lisi.example.com", false},
    };
    InputValidator validator;
    for (const ValidatorCase& c : cases)
        EXPECT_EQ((validator.*(c.check))(c.text), c.expected) << c.name;
}

TEST(Utf8ToAnsiTest, LongTextsGrowTheBuffersInsteadOfOverflowing)
{
    Utf8ToAnsi converter;
    // Each round adds two characters of three UTF-8 bytes, so the text reaches 2400 bytes.
    std::string longText;
    for (int i = 0; i < 400; ++i)
        longText += "表情";
    const char* out = converter.convert(longText.c_str(), -1);
    EXPECT_EQ(std::strlen(out), longText.size());
    EXPECT_EQ(std::string(out), longText);
    // The same converter is used again, so nothing of the long text may trail the short one.
    EXPECT_STREQ(converter.convert("微笑", -1), "微笑");
    EXPECT_STREQ(converter.convert("abcdef", 3), "abc");
}

}  // namespace
