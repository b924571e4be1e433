#include <QImage>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "../../shell/PictureWaits.h"
#include "ChatTestApp.h"
#include "ViewBlocks.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "ui/chat/logic/ChatGeometry.h"
#include "ui/chat/widgets/ChatBrowser.h"
#include "ui/chat/widgets/NotDeliveredMark.h"
#include "ui/shell/logic/PictureChoice.h"
#include "ui/shell/logic/PictureLoader.h"

namespace {

namespace pics = lumo::testing;
using chattest::imagesNamed;

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(chattest::chatEnvironment());

QColor heldColour(const QTextDocument* document, const QString& path, const QSize& size)
{
    const QImage held = document->resource(QTextDocument::ImageResource, QUrl(path)).value<QImage>();
    return held.isNull() ? QColor() : held.pixelColor(size.width() / 2, size.height() / 2);
}

// A received picture shows a frame at once, at the size its header
// announces fitted to the view once a worker has read that, and the picture
// when the picture loader (never the window thread) has read it; one that
// cannot be read says so in its place.
TEST(ChatViewPictures, AFrameFirstThenThePictureOrTheWordsThatItCannotBeShown)
{
    pics::TempDir dir;
    const auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeFileBytes(path, bytes.data(), bytes.size()));
        return path;
    };
    const auto solid = [&](const char* name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        const std::string path = dir.file(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    };
    const struct {
        const char* name;
        std::string path;
        QSize announced;  // the size the view draws it at when shown
        bool shown;
    } rows[] = {
        {"ordinary, larger than the view", solid("wide.png", {1600, 800}), {1600, 800}, true},
        {"ordinary, small", solid("small.png", {120, 90}), {120, 90}, true},
        {"header whole, pixels missing", write("cut.png", pics::pngPicture(640, 480).substr(0, 33)), {640, 480}, false},
        {"announces too much", write("bomb.gif", pics::gifPicture(pics::kBombSide, pics::kBombSide)), {}, false},
        {"no picture", write("notes.png", "这不是图片"), {}, false},
        {"missing", dir.file("missing.png"), {}, false},
    };
    const QSize viewSize(600, 500);
    const QSize box = viewPictureBox(viewSize);

    std::mutex lock;
    std::vector<QThread*> decodeThreads;
    const QMetaObject::Connection watching = QObject::connect(
        PictureLoader::shared(), &PictureLoader::decodeStarted, PictureLoader::shared(),
        [&](const QString&, const QSize&) {
            std::lock_guard<std::mutex> guard(lock);
            decodeThreads.push_back(QThread::currentThread());
        },
        Qt::DirectConnection);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QString::fromStdString(row.path);
        ChatBrowser view;
        view.resize(viewSize);
        view.show();
        MsgInfo msg;
        msg.msgid = row.name;
        msg.voicepath = row.path;
        QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
        view.appendPicture(msg);
        view.endMessage();
        const QString caption = refusedPictureText();
        const std::vector<QSize> frame = imagesNamed(view.document(), path);
        ASSERT_EQ(frame.size(), 1u) << "a frame at once";
        EXPECT_EQ(heldColour(view.document(), path, frame[0]), QColor(0xf2, 0xf2, 0xf2)) << "the frame is drawn";
        EXPECT_FALSE(view.document()->toPlainText().contains(caption));
        if (row.shown && row.announced.width() > box.width())
            chattest::saveGrab(&view, "chat_picture_frame");
        ASSERT_TRUE(shelltest::waitForDecodes(decoded, path));
        QSize shown = row.announced;
        if (shown.width() > box.width() || shown.height() > box.height())
            shown = shown.scaled(box, Qt::KeepAspectRatio);
        if (row.shown) {
            EXPECT_EQ(imagesNamed(view.document(), path), std::vector<QSize>{shown});
            EXPECT_EQ(heldColour(view.document(), path, shown), QColor(30, 120, 200)) << "the picture itself";
            EXPECT_FALSE(view.document()->toPlainText().contains(caption));
        } else {
            EXPECT_TRUE(imagesNamed(view.document(), path).empty());
            EXPECT_EQ(view.document()->toPlainText().count(caption), 1) << "told where the frame was";
        }
        if (row.announced.width() > box.width() || !row.shown)
            chattest::saveGrab(&view, row.shown ? "chat_picture_filled" : "chat_picture_refused");
    }
    QObject::disconnect(watching);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(decodeThreads.size(), std::size(rows));
    for (QThread* thread : decodeThreads)
        EXPECT_NE(thread, QThread::currentThread()) << "decoded off the window thread";
}

// A picture whose decode was answered "not now" (its decoder died, none was
// free) keeps its frame, never the words that it cannot be shown, and is
// shown once decoded again: here as soon as the view shows it once more.
TEST(ChatViewPictures, APictureNotDecodedNowKeepsItsFrameUntilItIsShown)
{
    pics::TempDir dir;
    QImage image(QSize(300, 200), QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    const QString path = QString::fromStdString(dir.file("later.png"));
    ASSERT_TRUE(image.save(path));
    PictureLoader* loader = PictureLoader::shared();
    // Its rest outlasts the test: only being shown again brings its turn.
    loader->setRests(3600 * 1000, 3600 * 1000);
    loader->answerNotNowAtNext(1);
    ChatBrowser view;
    view.resize(600, 500);
    view.show();
    QSignalSpy resting(loader, &PictureLoader::resting);
    QSignalSpy decoded(loader, &PictureLoader::decoded);
    MsgInfo msg;
    msg.msgid = "first";
    msg.voicepath = path.toStdString();
    view.appendPicture(msg);
    view.endMessage();
    while (resting.isEmpty())
        ASSERT_TRUE(resting.wait(shelltest::kPictureHangGuardMs));
    QCoreApplication::processEvents();
    const std::vector<QSize> frame = imagesNamed(view.document(), path);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(heldColour(view.document(), path, frame[0]), QColor(0xf2, 0xf2, 0xf2)) << "still its frame";
    EXPECT_FALSE(view.document()->toPlainText().contains(refusedPictureText()));
    msg.msgid = "again";
    view.appendPicture(msg);
    view.endMessage();
    ASSERT_TRUE(shelltest::waitForDecodes(decoded, path));
    QCoreApplication::processEvents();
    EXPECT_EQ(imagesNamed(view.document(), path), (std::vector<QSize>{{300, 200}, {300, 200}}));
    EXPECT_EQ(heldColour(view.document(), path, {300, 200}), QColor(30, 120, 200));
    EXPECT_FALSE(view.document()->toPlainText().contains(refusedPictureText()));
    loader->setRests(250, 8000);
}

// An own picture that cannot be shown: its words take the frame's place
// before its "未送达" mark, whether the mark came before the decode or after,
// and its receipt takes the mark and nothing else.
TEST(ChatViewPictures, AnOwnPictureNotShownKeepsItsMarkAfterItsWords)
{
    pics::TempDir dir;
    const std::string path = dir.file("notes.png");
    ASSERT_TRUE(writeFileBytes(path, "不是图片", 12));
    const QString caption = refusedPictureText();
    const QString mark = NotDeliveredMark::words();
    for (const bool markFirst : {true, false}) {
        SCOPED_TRACE(markFirst ? "marked before the decode" : "marked after the decode");
        ChatBrowser view;
        view.resize(600, 500);
        view.show();
        MsgInfo msg;
        msg.msgid = "own";
        msg.voicepath = path;
        QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
        view.appendPicture(msg);
        view.noteOwnMessage(msg.msgid);
        view.endMessage();
        if (markFirst)
            view.showDelivery(msg.msgid, false);
        ASSERT_TRUE(shelltest::waitForDecodes(decoded, QString::fromStdString(path)));
        QCoreApplication::processEvents();
        if (!markFirst)
            view.showDelivery(msg.msgid, false);
        const QString marked = chattest::shownText(&view);
        ASSERT_EQ(marked.count(caption), 1) << marked.toStdString();
        ASSERT_EQ(marked.count(mark), 1) << marked.toStdString();
        EXPECT_LT(marked.indexOf(caption), marked.indexOf(mark)) << marked.toStdString();
        view.showDelivery(msg.msgid, true);
        const QString delivered = chattest::shownText(&view);
        EXPECT_EQ(delivered.count(caption), 1) << delivered.toStdString();
        EXPECT_FALSE(delivered.contains(mark)) << delivered.toStdString();
    }
}

}  // namespace
