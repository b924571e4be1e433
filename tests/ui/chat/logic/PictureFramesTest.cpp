/*
 * Builds a small document with two images named "a.png" around one named "b.png", edits it, and
 * checks that PictureFrames still reaches the right ones. Images are registered by name and
 * position before the edit, then sized and replaced by name after it, so a position gone stale
 * shows up as a wrong size or count. The outcome is read from the document itself through
 * imagesNamed, not from the frames under test.
 */
#include "ui/chat/logic/PictureFrames.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../../shell/ShellTestApp.h"

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>);

namespace {

// The sizes of the images named `name`, in document order.
std::vector<QSize> imagesNamed(const QTextDocument& document, const QString& name)
{
    std::vector<QSize> sizes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() && format.toImageFormat().name() == name) {
                // Neighbouring images of the same format share one fragment, one character each,
                // so its length says how many there are.
                for (int i = 0; i < it.fragment().length(); ++i)
                    sizes.emplace_back(int(format.toImageFormat().width()), int(format.toImageFormat().height()));
            }
        }
    }
    return sizes;
}

// Inserts an image named `name` at the end; its position.
int appendImage(QTextDocument& document, PictureFrames& frames, const QString& name)
{
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(160);
    format.setHeight(120);
    end.insertImage(format);
    // The cursor stands just after the image's single character, so the image is one position
    // back.
    frames.add(name, end.position() - 1);
    end.insertBlock();
    // The new block has moved the cursor one further: in an empty document the image is at 0 and
    // the cursor now at 2.
    return end.position() - 2;
}

// Each picture's images are sized and replaced wherever the edits since
// have moved them, and an image removed or replaced since is left alone.
TEST(PictureFrames, ImagesAreFoundWhereverEditsMovedThem)
{
    const struct {
        const char* name;
        std::function<void(QTextDocument&, int firstImage)> edit;
        std::vector<QSize> afterSizing;  // the images of "a.png"
    } rows[] = {
        {"nothing changed", [](QTextDocument&, int) {}, {{300, 200}, {300, 200}}},
        {"text inserted before them",
         [](QTextDocument& document, int) {
             // Nine characters and a block break go in front, so the images move from 0, 2 and 4
             // to 10, 12 and 14.
             QTextCursor start(&document);
             start.insertText("一条消息\n再来一条");
             start.insertBlock();
         },
         {{300, 200}, {300, 200}}},
        {"the first removed",
         [](QTextDocument& document, int first) {
             QTextCursor image(&document);
             image.setPosition(first);
             image.setPosition(first + 1, QTextCursor::KeepAnchor);
             image.removeSelectedText();
         },
         {{300, 200}}},
        {"the first replaced by words",
         [](QTextDocument& document, int first) {
             QTextCursor image(&document);
             image.setPosition(first);
             image.setPosition(first + 1, QTextCursor::KeepAnchor);
             image.insertText("[图片无法显示]");
         },
         {{300, 200}}},
        {"the document cleared", [](QTextDocument& document, int) { document.clear(); }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTextDocument document;
        PictureFrames frames(document);
        const int first = appendImage(document, frames, "a.png");
        appendImage(document, frames, "b.png");
        appendImage(document, frames, "a.png");
        row.edit(document, first);
        frames.size("a.png", {300, 200});
        EXPECT_EQ(imagesNamed(document, "a.png"), row.afterSizing);
        // The size is kept by name: it is still answered when the document was cleared.
        EXPECT_EQ(frames.shownSize("a.png"), QSize(300, 200));
        // Clearing takes "b.png" away as well, so it is checked only while images remain.
        if (!row.afterSizing.empty()) {
            EXPECT_EQ(imagesNamed(document, "b.png"), std::vector<QSize>{QSize(160, 120)}) << "another's untouched";
        }
        int replaced = 0;
        // The callback edits the document while the walk goes on. With nothing edited before, the
        // first replacement puts eight characters where one was, so the second "a.png", at 4 until
        // then, has to be found at 11.
        frames.forEach("a.png", [&replaced](QTextCursor& image) {
            image.insertText("[图片无法显示]");
            ++replaced;
        });
        EXPECT_EQ(replaced, int(row.afterSizing.size()));
        EXPECT_TRUE(imagesNamed(document, "a.png").empty());
    }
}

}  // namespace
