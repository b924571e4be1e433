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

#include "../../shell/ShellTestApp.h"
#include "ChatTestFaces.h"
#include "support/TempDir.h"
#include "ui/chat/logic/FaceTable.h"

using lumo::testing::TempDir;

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>);

namespace {

void face(QTextCursor& c, int number, int times = 1)
{
    for (int i = 0; i < times; ++i)
        c.insertImage(QString(":/Res/FaceMgr/em/%1.png").arg(number));
}

struct Case {
    const char* name;
    std::function<void(QTextDocument&, QTextCursor&)> fill;
    int code;
    std::string content;
    std::string echo;
};

const char* const img1 = "<img src=\":/Res/FaceMgr/em/1.png\"/>";
const char* const img4 = "<img src=\":/Res/FaceMgr/em/4.png\"/>";

}  // namespace

TEST(ReadInputContent, OneKindOfContentPerSendAndTheWholeBoxEchoed)
{
    TempDir dir;
    ASSERT_TRUE(chattest::writeFile(dir.file("face.xml"), chattest::faceXml()));
    FaceTable faces;
    ASSERT_TRUE(faces.load(QString::fromStdString(dir.file("face.xml"))));
    const std::string pic = "/tmp/照片.png";
    const std::string picTag = "<img src=\"" + pic + "\"/>";

    const Case cases[] = {
        {"empty box", [](QTextDocument&, QTextCursor&) {}, InputNothing, "", ""},
        {"only empty lines",
         [](QTextDocument&, QTextCursor& c) {
             c.insertBlock();
             c.insertBlock();
         },
         InputNothing, "", ""},
        {"two lines",
         [](QTextDocument&, QTextCursor& c) {
             c.insertText("第一行");
             c.insertBlock();
             c.insertText("second");
         },
         InputText, "第一行\nsecond", "第一行<br>second"},
        {"spaces and markup", [](QTextDocument&, QTextCursor& c) { c.insertText("a <b>&"); }, InputText, "a <b>&",
         "a&nbsp;&lt;b&gt;&"},
        {"classic emoticon then text",
         [](QTextDocument&, QTextCursor& c) {
             face(c, 1);
             c.insertText("好");
         },
         InputText, "[微笑]好", std::string(img1) + "好"},
        {"two identical emoticons", [](QTextDocument&, QTextCursor& c) { face(c, 1, 2); }, InputText, "[微笑][微笑]",
         std::string(img1) + img1},
        {"second-group emoticon first",
         [](QTextDocument&, QTextCursor& c) {
             face(c, 4);
             c.insertText("x");
         },
         InputEmotion, "[玫瑰]", std::string(img4) + "x"},
        {"second-group emoticon after text",
         [](QTextDocument&, QTextCursor& c) {
             c.insertText("x");
             face(c, 4);
         },
         InputText, "x[玫瑰]", std::string("x") + img4},
        {"unknown emoticon",
         [](QTextDocument&, QTextCursor& c) {
             face(c, 99);
             c.insertText("y");
         },
         InputText, "y", "y"},
        {"picture first",
         [&](QTextDocument&, QTextCursor& c) {
             c.insertImage(QString::fromStdString(pic));
             c.insertText("t");
             c.insertBlock();
             c.insertText("u");
         },
         InputPictureFile, pic + "\n", picTag + "t<br>u"},
        {"text then picture",
         [&](QTextDocument&, QTextCursor& c) {
             c.insertText("t");
             c.insertImage(QString::fromStdString(pic));
         },
         InputText, "t", "t" + picTag},
    };
    for (const Case& c : cases) {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        c.fill(doc, cursor);
        std::string content;
        QString echo;
        EXPECT_EQ(readInputContent(doc, nullptr, faces, content, echo), c.code) << c.name;
        EXPECT_EQ(content, c.content) << c.name;
        EXPECT_EQ(echo.toStdString(), c.echo) << c.name;
    }
}

TEST(ReadInputContent, APastedPictureTravelsAsPngAndShowsInTheView)
{
    FaceTable faces;
    QTextDocument doc;
    QTextDocument view;
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    doc.addResource(QTextDocument::ImageResource, QUrl("pasted-1"), image);
    QTextCursor cursor(&doc);
    cursor.insertImage("pasted-1");
    std::string content;
    QString echo;
    ASSERT_EQ(readInputContent(doc, &view, faces, content, echo), InputPictureData);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(content.data()), int(content.size()), "PNG"));
    EXPECT_EQ(back.size(), QSize(30, 20));
    EXPECT_EQ(echo.toStdString(), "<img src=\"pasted-1\"/>");
    EXPECT_EQ(view.resource(QTextDocument::ImageResource, QUrl("pasted-1")).value<QImage>().size(), QSize(30, 20));
}
