#include "ui/shell/logic/PictureChoice.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include "foundation/PathUtil.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

namespace {

// The answer checkPictureChoice gives for `path`, waited for; the timer only
// guards against a hang.
QString refusalOf(const std::string& path)
{
    QObject asker;
    QEventLoop loop;
    bool answered = false;
    QString said;
    checkPictureChoice(QString::fromStdString(path), &asker, [&](const QString& refusal, const QSize&) {
        answered = true;
        said = refusal;
        loop.quit();
    });
    if (!answered) {
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(answered) << "no answer about " << path;
    return said;
}

}  // namespace

// The one answer every window that takes a picture file gives: empty for a
// picture it can take, else the words of its box, read from the header alone, beside the window thread.
TEST(PictureChoice, AChosenPictureIsTakenOrRefusedWithItsReason)
{
    lumo::testing::TempDir dir;
    struct Row {
        const char* name;
        std::string bytes;
        const char* refusal;
    };
    const Row rows[] = {
        {"photo.png", lumo::testing::pngPicture(4000, 3000), ""},
        {"bound.png", lumo::testing::pngPicture(16384, 3000), ""},
        {"bomb.png", lumo::testing::pngPicture(lumo::testing::kBombSide, lumo::testing::kBombSide),
         "图片太大（30000×30000像素），请选择每边不超过16384像素、共不超过5000万像素的图片。"},
        {"wide.png", lumo::testing::pngPicture(16385, 10),
         "图片太大（16385×10像素），请选择每边不超过16384像素、共不超过5000万像素的图片。"},
        {"many.png", lumo::testing::pngPicture(10000, 5001),
         "图片太大（10000×5001像素），请选择每边不超过16384像素、共不超过5000万像素的图片。"},
        {"notes.png", "这不是图片", "无法读取这个文件中的图片，请选择其他图片。"},
        {"comments.jpg", lumo::testing::jpegOfEmptyComments(100, 100, 262144),
         "无法读取这个文件中的图片，请选择其他图片。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file(row.name);
        ASSERT_TRUE(writeFileBytes(path, row.bytes.data(), row.bytes.size()));
        EXPECT_EQ(refusalOf(path).toStdString(), row.refusal);
    }
    EXPECT_EQ(refusalOf(dir.file("missing.png")), unreadablePictureText());
}
