/*
 * Checks how addresses and texts from a peer become local file names. MediaFolders gets its
 * directories from a FolderSource, here a fake whose avatar folder a test can empty, and a change
 * there shows in the next path it builds. Expected names use the same MD5 helper, so the tests fix
 * the naming rule rather than literal digests.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/CSMd5.h"
#include "messaging/FolderSource.h"
#include "messaging/MediaFolders.h"

namespace {

// The helper overwrites its argument with the digest; taking the text by value leaves the caller's
// string alone.
std::string md5(std::string text)
{
    md5HexLower(text);
    return text;
}

// The account folders as the engine would hand them.
class Folders : public FolderSource {
public:
    std::string GetAppearDir() override { return appear; }
    std::string GetPictDir() override { return "/acct/blob/Msg/Pict/"; }
    std::string GetCutPictDir() override { return "/acct/blob/Cut/Pict/"; }
    std::string GetVoiceDir() override { return "/acct/blob/Msg/Voice/"; }
    std::string GetFileDir() override { return "/acct/File/"; }
    std::string appear = "/acct/blob/Appear/";
};

}  // namespace

// The result is the raw text after the last dot, not a checked format: case and query stay, and an
// address without an extension can yield part of its host, as "1:80/a" does. Lower-case "jpg"
// becomes "jpeg", and only the empty address gives an empty format.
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
        {"http://127.0.0.1:80/a", "1:80/a"},
        {"http://h/a.png?x=1", "png?x=1"},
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
    // A dot, a slash, a non-ASCII character, no text at all or 65 characters each make the digest
    // of the whole text the name.
    for (const auto& row : names)
        EXPECT_EQ(MediaFolders::SafeName(row.text), row.name) << row.text;

    const struct {
        const char* ext;
        const char* safe;
    } exts[] = {{"jpg", "jpg"}, {"PNG", "png"}, {"amr", "amr"}, {"exe", "dat"}, {"", "dat"}, {"png/../x", "dat"}};
    // The extension is matched whole, ignoring case, so "png/../x" falls to "dat" although it
    // starts with a known one.
    for (const auto& row : exts)
        EXPECT_EQ(MediaFolders::SafeExtension(row.ext), row.safe) << row.ext;
}

TEST(PictureNames, CardIconLiesInTheAvatarFolder)
{
    Folders source;
    MediaFolders folders(source);
    EXPECT_EQ(folders.GetCardIconPath(""), "");
    EXPECT_EQ(folders.GetCardIconPath("http://h/i.png"), "/acct/blob/Appear/" + md5("http://h/i.png") + "card.png");
    EXPECT_EQ(folders.GetCardIconPath("http://h/i"), "/acct/blob/Appear/" + md5("http://h/i") + "card.jpeg");
    EXPECT_EQ(folders.GetCardIconPath("http://h/i.JPG"), "/acct/blob/Appear/" + md5("http://h/i.JPG") + "card.JPG");
    // A format that is no picture format does not name the file.
    EXPECT_EQ(folders.GetCardIconPath("http://h/i.php"), "/acct/blob/Appear/" + md5("http://h/i.php") + "card.jpeg");
    // After the last dot comes "/x", so the format falls back to jpeg; the slashes survive only
    // inside the digest and cannot leave the folder.
    EXPECT_EQ(folders.GetCardIconPath("http://h/i.png/../../x"),
              "/acct/blob/Appear/" + md5("http://h/i.png/../../x") + "card.jpeg");
    // No account folder yet: no path, rather than one relative to anywhere.
    source.appear = "";
    EXPECT_EQ(folders.GetCardIconPath("http://h/i.png"), "");
}
