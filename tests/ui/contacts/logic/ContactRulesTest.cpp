/*
 * Checks the rules for texts and input in the contacts views by calling plain functions with
 * tables of cases, without an engine or a store. The environment supplies a QGuiApplication
 * because the width test measures text with font metrics, which need one. Each check in a loop
 * prints its own case on failure, and the loop goes on to the next.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include "../../shell/ShellTestApp.h"
#include "ui/contacts/logic/ContactRules.h"

namespace {

::testing::Environment* const app =
    ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>());

TEST(ContactRulesTest, PreviewNamesTheKindOfTheLastMessage)
{
    struct Case {
        int type;
        const char* shown;
    };
    // Several type numbers share one label. Type 13 has none and falls back to the message's own
    // text like 0 and 1, with the emoticon code left as it is.
    const Case cases[] = {{0, "你好[微笑]"}, {1, "你好[微笑]"}, {2, "[图片]"},  {5, "[图片]"},  {15, "[图片]"},
                          {3, "[声音]"},     {6, "[声音]"},     {16, "[声音]"}, {7, "[名片]"},  {10, "[名片]"},
                          {17, "[名片]"},    {18, "[名片]"},    {33, "[文件]"}, {36, "[文件]"}, {43, "[文件]"},
                          {44, "[文件]"},    {13, "你好[微笑]"}};
    for (const Case& c : cases) {
        MsgInfo msg;
        msg.msgtype = c.type;
        // The same text for every type, so a label in the result can only come from the type.
        msg.msgdata = "你好[微笑]";
        EXPECT_EQ(sessionPreviewText(msg), QString::fromUtf8(c.shown)) << "type " << c.type;
    }
}

TEST(ContactRulesTest, MemberMobileIsMaskedUnlessTheMemberShowsIt)
{
    EXPECT_EQ(maskedMobile("13812345678", 0), QStringLiteral("138****5678"));
    EXPECT_EQ(maskedMobile("13812345678", 1), QStringLiteral("13812345678"));
    // Only 0 masks the number; -1 shows it in full just as 1 does.
    EXPECT_EQ(maskedMobile("13812345678", -1), QStringLiteral("13812345678"));
    EXPECT_EQ(maskedMobile("", 0), QString());
    // The first three digits stay and the next four positions become stars. Here a single digit is
    // left for them, so there is one star and no tail.
    EXPECT_EQ(maskedMobile("1381", 0), QStringLiteral("138*")) << "a short number is masked as far as it goes";
}

TEST(ContactRulesTest, SearchRowShowsANumberOnlyWhenThereIsOne)
{
    EXPECT_EQ(searchRowNumber("13800138004"), QStringLiteral("(13800138004)"));
    EXPECT_EQ(searchRowNumber(""), QString()) << "no empty brackets";
}

TEST(ContactRulesTest, AddFriendNumberRule)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // Eleven digits are not enough: 148 and a leading 2 are refused. Spaces are not trimmed, and
    // the final newline is a case of its own because a pattern ending in $ can accept it.
    const Case cases[] = {{"13812345678", true},   {"15012345678", true},   {"18812345678", true},
                          {"138123456789", false}, {"23812345678", false},  {"14812345678", false},
                          {"1381234567", false},   {"1381234567a", false},  {"", false},
                          {" 13812345678", false}, {"13812345678\n", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isAddFriendMobile(QString::fromUtf8(c.text)), c.accepted) << c.text;
}

TEST(ContactRulesTest, OwnProfileChecksStopAtTheFirstRefusedField)
{
    struct Case {
        const char* name;
        const char* tel;
        const char* email;
        int refused;
    };
    // Checked in the order name, telephone, email, so "12ab" with "bad" gives 2 and not 3. A name
    // of blanks counts as missing, the other two may be empty, and blanks around an email are
    // ignored.
    const Case cases[] = {
        {"林晓", "", "", 0},
        {"   ", "", "", 1},
        {"", "0755-12345678", "a@b.cn", 1},
        {"林晓", "12ab", "", 2},
        {"林晓", "0755-12345678", "", 0},
        {"林晓", "", "not-an-email", 3},
        {"林晓", "", "  lin@example.com  ", 0},
        {"林晓", "12ab", "bad", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profileInputError(QString::fromUtf8(c.name), QString::fromUtf8(c.tel), QString::fromUtf8(c.email)),
                  c.refused)
            << c.name << "|" << c.tel << "|" << c.email;
    }
    EXPECT_EQ(profileInputTip(1), QStringLiteral("输入的姓名有误，请重新输入"));
    EXPECT_EQ(profileInputTip(2), QStringLiteral("输入的电话号码有误，请核对后重新输入"));
    EXPECT_EQ(profileInputTip(3), QStringLiteral("输入的邮箱地址有误，请核对后重新输入"));
}

TEST(ContactRulesTest, ShortenedTextFitsItsWidthAndEndsInDots)
{
    const QFontMetrics metrics(QFont(QStringLiteral("WenQuanYi Micro Hei"), 10));
    const QString greeting = QStringLiteral("附加消息：你好，我是刘备，想加你为好友，我们在去年的展会上见过面");
    const int width = 170;
    const QString cut = shortenToWidth(greeting, metrics, width);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("...")));
    EXPECT_LE(metrics.horizontalAdvance(cut), width);
    // Without its three dots the result has to be an unchanged beginning of the greeting.
    EXPECT_TRUE(greeting.startsWith(cut.left(cut.size() - 3)));
    // Text that already fits comes back whole, without dots.
    EXPECT_EQ(shortenToWidth(QStringLiteral("附加消息：同事"), metrics, width), QStringLiteral("附加消息：同事"));
}

}  // namespace
