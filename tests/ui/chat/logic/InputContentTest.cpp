/*
 * Checks how the input box's document is cut into messages, what is left in the box after a
 * partial send, and how pasted pictures travel. Each test fills a QTextDocument through a cursor,
 * passes it with the loaded FaceTable to splitInputContent, and compares the parts in order. A
 * part carries the content to send, the HTML echo for the view, and a refusal text that is empty
 * when it can go. The begin position of a part and the part itself then tell takeOutSent what to
 * remove and what to keep.
 */
#include "ui/chat/logic/InputContent.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../../shell/ShellTestApp.h"
#include "ChatTestFaces.h"
#include "support/TempDir.h"
#include "ui/chat/logic/FaceTable.h"
#include "ui/shell/logic/PictureChoice.h"

using lumo::testing::TempDir;

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>);

namespace {

// An emoticon in the box is just an image whose name is its resource path, so the number must be
// an id from the test table to be recognised. No image data is needed for that.
void face(QTextCursor& c, int number, int times = 1)
{
    for (int i = 0; i < times; ++i)
        c.insertImage(QString(":/Res/FaceMgr/em/%1.png").arg(number));
}

// What one message is expected to hold: its kind, the text or path that is sent, and the HTML
// shown in the view.
struct Part {
    int code;
    std::string content;
    std::string echo;
};

// The fill function types into an empty document; parts lists the expected messages in the box's
// order, and is empty when nothing should be sent.
struct Case {
    const char* name;
    std::function<void(QTextCursor&)> fill;
    std::vector<Part> parts;
};

const char* const img1 = "<img src=\":/Res/FaceMgr/em/1.png\"/>";
const char* const img4 = "<img src=\":/Res/FaceMgr/em/4.png\"/>";

// No file is made at this path, because splitting is expected to pass a picture's path on without
// a refusal.
std::string picture(int n)
{
    return "/tmp/照片" + std::to_string(n) + ".png";
}

std::string pictureTag(int n)
{
    return "<img src=\"" + picture(n) + "\"/>";
}

void insertPicture(QTextCursor& c, int n)
{
    c.insertImage(QString::fromStdString(picture(n)));
}

Part pictureSent(int n)
{
    return {InputPictureFile, picture(n), pictureTag(n)};
}

// Gives each test its own table loaded from a freshly written file. The assertions in SetUp stop a
// test whose table could not be loaded, before its body runs.
class InputContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(chattest::writeFile(dir.file("face.xml"), chattest::faceXml()));
        ASSERT_TRUE(faces.load(QString::fromStdString(dir.file("face.xml"))));
    }

    TempDir dir;
    FaceTable faces;
};

}  // namespace

TEST_F(InputContentTest, EachPictureAndSecondGroupEmoticonIsAMessageOfItsOwnInTheBoxsOrder)
{
    // Blocks of the document become "\n" in the content and <br> in the echo. Classic emoticons
    // stay inside the text as their bracketed names, while those of the second group and pictures
    // cut the text and form parts of their own.
    const Case cases[] = {
        {"empty box", [](QTextCursor&) {}, {}},
        {"only empty lines",
         [](QTextCursor& c) {
             // Breaks alone make no message, unlike the case of two spaces further down, which is
             // sent as text.
             c.insertBlock();
             c.insertBlock();
         },
         {}},
        {"two lines",
         [](QTextCursor& c) {
             c.insertText("第一行");
             c.insertBlock();
             c.insertText("second");
         },
         {{InputText, "第一行\nsecond", "第一行<br>second"}}},
        {"an empty line inside the text",
         [](QTextCursor& c) {
             c.insertText("a");
             c.insertBlock();
             c.insertBlock();
             c.insertText("b");
         },
         {{InputText, "a\n\nb", "a<br><br>b"}}},
        {"spaces and markup",
         [](QTextCursor& c) { c.insertText("a <b>&"); },
         {{InputText, "a <b>&", "a&nbsp;&lt;b&gt;&"}}},
        {"nothing but spaces", [](QTextCursor& c) { c.insertText("  "); }, {{InputText, "  ", "&nbsp;&nbsp;"}}},
        {"classic emoticon then text",
         [](QTextCursor& c) {
             face(c, 1);
             c.insertText("好");
         },
         {{InputText, "[微笑]好", std::string(img1) + "好"}}},
        {"two identical emoticons",
         [](QTextCursor& c) { face(c, 1, 2); },
         {{InputText, "[微笑][微笑]", std::string(img1) + img1}}},
        {"second-group emoticon first",
         [](QTextCursor& c) {
             face(c, 4);
             c.insertText("x");
         },
         {{InputEmotion, "[玫瑰]", img4}, {InputText, "x", "x"}}},
        {"second-group emoticon after text",
         [](QTextCursor& c) {
             c.insertText("x");
             face(c, 4);
         },
         {{InputText, "x", "x"}, {InputEmotion, "[玫瑰]", img4}}},
        {"two second-group emoticons side by side",
         [](QTextCursor& c) { face(c, 4, 2); },
         {{InputEmotion, "[玫瑰]", img4}, {InputEmotion, "[玫瑰]", img4}}},
        {"unknown emoticon",
         [](QTextCursor& c) {
             // No entry has this id, so the image disappears and only the text after it is sent.
             face(c, 99);
             c.insertText("y");
         },
         {{InputText, "y", "y"}}},
        {"picture first, two lines after it",
         [](QTextCursor& c) {
             insertPicture(c, 1);
             c.insertText("t");
             c.insertBlock();
             c.insertText("u");
         },
         {pictureSent(1), {InputText, "t\nu", "t<br>u"}}},
        {"text then picture",
         [](QTextCursor& c) {
             c.insertText("t");
             insertPicture(c, 1);
         },
         {{InputText, "t", "t"}, pictureSent(1)}},
        {"four pictures",
         [](QTextCursor& c) {
             for (int n = 1; n <= 4; ++n)
                 insertPicture(c, n);
         },
         {pictureSent(1), pictureSent(2), pictureSent(3), pictureSent(4)}},
        {"four pictures apart by spaces and lines",
         [](QTextCursor& c) {
             // Spaces, tabs and breaks that stand alone between pictures are dropped, so no blank
             // messages appear among the four.
             insertPicture(c, 1);
             c.insertText(" ");
             insertPicture(c, 2);
             c.insertBlock();
             insertPicture(c, 3);
             c.insertBlock();
             c.insertText(" \t");
             c.insertBlock();
             insertPicture(c, 4);
             c.insertBlock();
         },
         {pictureSent(1), pictureSent(2), pictureSent(3), pictureSent(4)}},
        {"the same picture twice",
         [](QTextCursor& c) {
             // Identical neighbours are not merged; each image in the box is one message.
             insertPicture(c, 1);
             insertPicture(c, 1);
         },
         {pictureSent(1), pictureSent(1)}},
        {"lines around a picture split there and go with it",
         [](QTextCursor& c) {
             // The breaks next to the picture end up in neither text: the first part is "上" and
             // not "上\n".
             c.insertText("上");
             c.insertBlock();
             insertPicture(c, 2);
             c.insertBlock();
             c.insertText("下");
             face(c, 1);
         },
         {{InputText, "上", "上"}, pictureSent(2), {InputText, "下[微笑]", std::string("下") + img1}}},
    };
    for (const Case& c : cases) {
        // A new document for each case, so nothing typed by an earlier one is left in it.
        QTextDocument doc;
        QTextCursor cursor(&doc);
        c.fill(cursor);
        const std::vector<InputPart> parts = splitInputContent(doc, faces);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(parts.size(), c.parts.size()) << c.name;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].code, c.parts[i].code) << c.name << " #" << i;
            EXPECT_EQ(parts[i].content, c.parts[i].content) << c.name << " #" << i;
            EXPECT_EQ(parts[i].echo.toStdString(), c.parts[i].echo) << c.name << " #" << i;
            EXPECT_TRUE(parts[i].refusal.isEmpty()) << c.name << " #" << i;
        }
    }
}

// A picture still being read stays in the box with the reason, and so do
// the parts after the one the engine stopped at; everything sent goes, the
// breaks between included.
TEST_F(InputContentTest, WhatStaysInTheBoxIsWhatWasNotSent)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText("前");
    insertPicture(c, 1);
    c.insertBlock();
    c.insertText("中");
    insertPicture(c, 2);
    c.insertText("后");
    const QString waiting = QString::fromStdString(picture(1));
    // The callback gets an image's name and says whether that picture is still being read. The
    // five parts are 前, picture 1, 中, picture 2 and 后, and only picture 1 is refused; the refusal
    // does not hold up the parts behind it.
    const std::vector<InputPart> parts =
        splitInputContent(doc, faces, [&](const QString& name) { return name == waiting; });
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_TRUE(parts[0].refusal.isEmpty());
    EXPECT_EQ(parts[1].refusal, pictureStillReadingText());
    EXPECT_TRUE(parts[3].refusal.isEmpty());

    // Sent: 前 and 中; stopped at the second picture.
    takeOutSent(doc, parts[3].begin, {&parts[1]});
    // The removal shifts the text, so the parts are worked out again instead of using the old
    // positions.
    const std::vector<InputPart> left = splitInputContent(doc, faces);
    ASSERT_EQ(left.size(), 3u) << doc.toPlainText().toStdString();
    EXPECT_EQ(left[0].content, picture(1));
    EXPECT_EQ(left[1].content, picture(2));
    EXPECT_EQ(left[2].content, "后");
    EXPECT_EQ(doc.blockCount(), 1) << "the line break went with 中";

    // Everything sent but the waiting picture.
    takeOutSent(doc, doc.characterCount() - 1, {&left[0]});
    const std::vector<InputPart> last = splitInputContent(doc, faces);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].content, picture(1));
}

TEST_F(InputContentTest, APastedPictureTravelsAsPngAndShowsInTheView)
{
    QTextDocument doc;
    QTextDocument view;
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // A pasted picture has no file: its pixels are held by the document under a name, and the
    // inserted image refers to that name. The second name inserted below has no such resource.
    doc.addResource(QTextDocument::ImageResource, QUrl("pasted-1"), image);
    QTextCursor cursor(&doc);
    cursor.insertImage("pasted-1");
    cursor.insertImage("pasted-none");
    const std::vector<InputPart> parts = splitInputContent(doc, faces);
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(parts[0].code, InputPictureData);
    QImage back;
    // The content is the PNG file's bytes rather than a path, so it is decoded again to compare
    // the size.
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(parts[0].content.data()), int(parts[0].content.size()),
                                  "PNG"));
    EXPECT_EQ(back.size(), QSize(30, 20));
    EXPECT_EQ(parts[0].echo.toStdString(), "<img src=\"pasted-1\"/>");
    // The echo refers to the picture by name only, so the view's document needs the image under
    // the same name before it can draw it.
    showPartImageIn(parts[0], doc, view);
    EXPECT_EQ(view.resource(QTextDocument::ImageResource, QUrl("pasted-1")).value<QImage>().size(), QSize(30, 20));
    // The unreadable picture is still listed as a part, so the caller can tell the user why it was
    // not sent.
    EXPECT_EQ(parts[1].refusal, unreadablePictureText()) << "no picture held under its name";
}

// Why a picture the engine would not take was not sent, as its answer says.
TEST_F(InputContentTest, APictureTheEngineRefusedSaysWhy)
{
    EXPECT_EQ(pictureNotSentText(kSendPictureTooLarge), QStringLiteral("图片文件太大，请选择不超过32 MB的图片。"));
    EXPECT_EQ(pictureNotSentText(kSendPictureUnreadable), unreadablePictureText());
    EXPECT_EQ(pictureNotSentText(kSendPictureNotNow), QStringLiteral("图片暂时无法发送，请稍后重新发送。"));
    // An empty text means there is no reason to show for this one picture.
    EXPECT_TRUE(pictureNotSentText(kSendOffline).isEmpty()) << "the send stops instead";
}
