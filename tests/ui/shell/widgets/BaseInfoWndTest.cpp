/*
 * Checks which avatar a profile card shows by taking its picture and reading the pixel under the
 * middle of a transparent button. Pictures are decoded through the shared PictureLoader, and the
 * result arrives later as a signal, so the test waits for that signal between setting a file and
 * looking at the card.
 */
#include "ui/shell/widgets/BaseInfoWnd.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../PictureWaits.h"
#include "WidgetTestApp.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// A profile card over a form whose transparent "btnAvatar" lets the card's
// own painting show.
class BaseInfoWndTest : public ::testing::Test {
protected:
    BaseInfoWndTest()
    {
        write("card.ui",
              "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"card\">"
              "<property name=\"minimumSize\"><size><width>200</width><height>120</height></size></property>"
              "<widget class=\"QPushButton\" name=\"btnAvatar\">"
              "<property name=\"geometry\"><rect><x>20</x><y>10</y><width>60</width><height>60</height></rect>"
              "</property><property name=\"styleSheet\"><string>border: none; background: transparent;</string>"
              "</property></widget></widget></ui>");
        // The XML names the form by its full path, so both files have to be written before
        // initWnd() reads them.
        write("card.xml", QString("<window><layout file=\"%1\"/></window>").arg(folder.filePath("card.ui")).toUtf8());
        // The card is a member of the fixture, so closing it must not delete it.
        card.setAttribute(Qt::WA_DeleteOnClose, false);
        card.initWnd(folder.filePath("card.xml").toUtf8().constData());
        card.show();
    }
    void write(const char* name, const QByteArray& text)
    {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    std::string picture(const char* name, QColor colour)
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(folder.filePath(name));
        return folder.filePath(name).toStdString();
    }
    // The colour at the middle of the avatar button.
    QColor avatarColour()
    {
        // The button's centre is converted to the card's coordinates because the grab covers the
        // whole card.
        auto* button = card.findChild<QPushButton*>("btnAvatar");
        QPoint centre = button->mapTo(&card, button->rect().center());
        return card.grab().toImage().pixelColor(centre);
    }
    // Declared before the card, so the folder exists when the card loads and is removed only after
    // the card is destroyed.
    QTemporaryDir folder;
    BaseInfoWnd card;
};

TEST_F(BaseInfoWndTest, TheDefaultPersonUntilAPictureIsSetAndMissingFilesKeepIt)
{
    // The default picture's colour is recorded, not assumed; the test needs only that it is not
    // red.
    QColor person = avatarColour();
    EXPECT_NE(person, QColor(Qt::red));
    card.setAvatarFile("");
    EXPECT_EQ(avatarColour(), person);
    // The spy must be connected before the first file is set, or the signal could be missed.
    QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
    const std::string red = picture("red.png", Qt::red);
    card.setAvatarFile(red);
    ASSERT_TRUE(shelltest::waitForDecodes(decoded, QString::fromStdString(red)));
    EXPECT_EQ(avatarColour(), QColor(Qt::red));
    card.setAvatarFile(folder.filePath("missing.png").toStdString());
    // A missing file also ends in a decoded signal. Waiting for it makes the next check
    // meaningful, since the avatar would still be red before the loader had answered.
    ASSERT_TRUE(shelltest::waitForDecodes(decoded, folder.filePath("missing.png")));
    EXPECT_EQ(avatarColour(), QColor(Qt::red));
}

}  // namespace
