/*
 * Checks how chat texts become HTML for the view, when a message gets a new header, how header
 * times are written and read back, and which file is shown for a picture message. The emoticon
 * cases need a loaded FaceTable, so the small XML table is first written to a temporary directory
 * and read from there. The other functions work on their arguments, with the picture choice also
 * depending on which files exist.
 */
#include "ui/chat/logic/ChatText.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ChatTestFaces.h"
#include "platform/SystemTime.h"
#include "support/TempDir.h"
#include "ui/chat/logic/FaceTable.h"

using lumo::testing::TempDir;

namespace {
// The entry named 微笑 has id 1 in the test table, and that id becomes the image's file name.
const char* const smile = "<img src=\":/Res/FaceMgr/em/1.png\"/>";
}

TEST(ChatTextToHtml, ConvertsTheViewsMarkupAndEmoticons)
{
    TempDir dir;
    ASSERT_TRUE(chattest::writeFile(dir.file("face.xml"), chattest::faceXml()));
    FaceTable faces;
    ASSERT_TRUE(faces.load(QString::fromStdString(dir.file("face.xml"))));
    struct Case {
        const char* name;
        std::string text;
        std::string html;
    };
    // A bracketed name is looked up in the table and replaced by its image, or dropped if unknown.
    // An opening bracket with no valid name behind it stays as text, as in "[a[微笑]", where the
    // search starts again at the second bracket. References already in the text are not escaped a
    // second time.
    const Case cases[] = {
        {"spaces", "a b", "a&nbsp;b"},
        {"line breaks", "one\ntwo", "one<br>two"},
        {"markup typed by a peer", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"references pass", "&amp; &apos;\"", "&amp;&nbsp;&apos;\""},
        {"emoticon", "hi[微笑]!", std::string("hi") + smile + "!"},
        {"two emoticons", "[微笑][微笑]", std::string(smile) + smile},
        {"unknown name vanishes", "[不知道]x", "x"},
        {"later bracket wins", "[a[微笑]", std::string("[a") + smile},
        {"bracket broken by a space", "[a b]", "[a&nbsp;b]"},
        {"lone closing bracket", "a]b", "a]b"},
        {"script tag", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"Chinese text", "你好 世界", "你好&nbsp;世界"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chatTextToHtml(c.text, faces).toStdString(), c.html) << c.name;
}

TEST(EchoTextToHtml, EscapesLikeTheView)
{
    EXPECT_EQ(echoTextToHtml("a <i>b</i> & c").toStdString(), "a&nbsp;&lt;i&gt;b&lt;/i&gt;&nbsp;&&nbsp;c");
}

TEST(Headers, OneHeaderPerRunOfASenderWithinAMinute)
{
    struct Case {
        const char* name;
        const char* lastSender;
        double lastTime;
        const char* sender;
        double time;
        bool due;
    };
    // Times are OLE dates counted in days, so a second is 1 / 86400.
    const double t = 46000.5;
    // The limit is inclusive: 60 seconds after the last message still needs no header, 61 does. A
    // change of sender needs one even at the same time, while an earlier time from the same sender
    // does not.
    const Case cases[] = {
        {"same sender 30 s later", "1", t, "1", t + 30.0 / 86400, false},
        {"same sender 60 s later", "1", t, "1", t + 60.0 / 86400, false},
        {"same sender 61 s later", "1", t, "1", t + 61.0 / 86400, true},
        {"other sender at once", "1", t, "2", t, true},
        {"same sender, earlier time", "1", t, "1", t - 1, false},
        {"first message", "", 0, "1", t, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(headerDue(c.lastSender, c.lastTime, c.sender, c.time), c.due) << c.name;
}

TEST(Headers, TimeTexts)
{
    SYSTEMTIME st;
    st.wYear = 2026;
    st.wMonth = 12;
    st.wDay = 13;
    st.wHour = 9;
    st.wMinute = 5;
    st.wSecond = 7;
    double ole = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &ole));
    // The hour is padded with spaces, not zeros, and the parser below accepts a single-digit hour
    // too.
    EXPECT_EQ(headerTimeOfDay(ole).toStdString(), "  9:05:07");
    EXPECT_DOUBLE_EQ(headerTextToOle("2026-12-13 9:05:07"), ole);
    EXPECT_EQ(headerTimePart("2026-12-13 09:05:07", false), "09:05:07");
    EXPECT_EQ(headerTimePart("2026-12-13 09:05:07", true), "2026-12-13 09:05:07");
    // A text without a date part comes back whole.
    EXPECT_EQ(headerTimePart("09:05:07", false), "09:05:07");
}

// A picture the user sent keeps its Base64 preview where a received one keeps
// its file: the preview file beside it shows instead.
TEST(ShownPictureFile, TheStoredFileElseThePreviewFile)
{
    TempDir dir;
    const std::string full = dir.file("full.png");
    const std::string preview = dir.file("preview.png");
    // Both files must really exist, since the case with the missing preview differs from the one
    // before it only in that.
    for (const std::string& path : {full, preview})
        ASSERT_TRUE(std::ofstream(path) << "png");
    const std::string base64 = "iVBORw0KGgoAAAANSUhEUgAAAKAAAABg";
    const std::string missing = dir.file("gone.png");
    struct Case {
        const char* name;
        std::string voicepath, pictpath, shown;
    };
    const Case cases[] = {
        {"a received picture", full, preview, full},
        {"a sent picture", base64, preview, preview},
        {"a sent picture without its preview", base64, missing, base64},
        {"nothing stored", "", "", ""},
        {"a preview only", "", preview, preview},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownPictureFile(c.voicepath, c.pictpath), c.shown) << c.name;
}
