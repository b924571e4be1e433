#include <gtest/gtest.h>

#include <string>

#include "foundation/CSMd5.h"
#include "foundation/PathUtil.h"
#include "messaging/ContactDirectory.h"
#include "messaging/MediaFolders.h"

namespace {

std::string md5(std::string text)
{
    md5HexLower(text);
    return text;
}

// Only the avatar folder is asked for.
class AppearFolder : public ContactDirectory {
public:
    bool FillContactInfo(const std::string&, RoomUserInfo&) override { return false; }
    bool GetUidAppear(int, UidAppearInfo&) override { return false; }
    bool RequestUidAppear(int) override { return false; }
    std::string GetAppearDir() override { return "/acct/blob/Appear/"; }
    std::string GetFileDir() override { return "/acct/File/"; }
    std::string DownloadMsgPict(const std::string&, const std::string&, const std::string&) override { return ""; }
    std::string DownloadAppearPict(const std::string&) override { return ""; }
};

}  // namespace

TEST(PictureNames, FormatOfAnAddress)
{
    const struct {
        const char* address;
        const char* format;
    } rows[] = {
        {"", ""},
        {"http://h/a.png", "png"},
        {"http://h/a.jpg", "jpeg"},
        {"http://h/a.JPG", "JPG"},
        {"http://h/noext", "jpeg"},
        {"http://h/a.", "jpeg"},
        {"a.b.gif", "gif"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MediaFolders::GetPictFormat(row.address), row.format) << row.address;
}

TEST(PictureNames, PeerTextsBecomePlainNamesAndKnownExtensions)
{
    const struct {
        std::string text;
        std::string name;
    } names[] = {
        {"abc-DEF_123", "abc-DEF_123"},
        {"../../etc/passwd", md5("../../etc/passwd")},
        {"a/b", md5("a/b")},
        {"a.b", md5("a.b")},
        {"", md5("")},
        {"名字", md5("名字")},
        {std::string(65, 'a'), md5(std::string(65, 'a'))},
    };
    for (const auto& row : names)
        EXPECT_EQ(MediaFolders::SafeName(row.text), row.name) << row.text;

    const struct {
        const char* ext;
        const char* safe;
    } exts[] = {{"jpg", "jpg"}, {"PNG", "png"}, {"amr", "amr"}, {"exe", "dat"}, {"", "dat"}, {"png/../x", "dat"}};
    for (const auto& row : exts)
        EXPECT_EQ(MediaFolders::SafeExtension(row.ext), row.safe) << row.ext;
}

TEST(PictureNames, CardIconLiesInTheAvatarFolder)
{
    AppearFolder contacts;
    MediaFolders folders([] { return std::string("13800000000"); }, contacts);
    EXPECT_EQ(folders.GetCardIconPath(""), "");
    EXPECT_EQ(folders.GetCardIconPath("http://h/i.png"), "/acct/blob/Appear/" + md5("http://h/i.png") + "card.png");
    EXPECT_EQ(folders.GetCardIconPath("http://h/i"), "/acct/blob/Appear/" + md5("http://h/i") + "card.jpeg");
    EXPECT_EQ(folders.GetCardIconPath("http://h/i.php"), "/acct/blob/Appear/" + md5("http://h/i.php") + "card.dat");
}

TEST(PictureNames, FoldersAreComputedOnceAndRetriedAfterAFailedLookup)
{
    AppearFolder contacts;
    int asked = 0;
    MediaFolders folders([&] { ++asked; return std::string("13800000000"); }, contacts);
    const std::string home = getenv("HOME");
    setenv("HOME", "", 1);
    std::string documents;
    const bool lookupFails = !getMyDocumentsPath(&documents);
    if (lookupFails)
        EXPECT_EQ(folders.GetPictDir(), "");
    setenv("HOME", home.c_str(), 1);
    const std::string first = folders.GetPictDir();
    EXPECT_NE(first, "");
    EXPECT_EQ(first.substr(first.size() - 27), "/13800000000/blob/Msg/Pict/");
    EXPECT_EQ(folders.GetPictDir(), first);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(folders.CreatePictDir());
}
