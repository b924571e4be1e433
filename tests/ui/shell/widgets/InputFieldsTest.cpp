/*
 * Types into the sign-in style line edits and checks both the resulting text and the signals that
 * report progress: notready, already and inputEnd. The phone and code edits share a table-driven
 * runner, while the password and name edits have their own short tests. The portrait button tests
 * render the widget and sample pixels, and one of them waits for AvatarCache to deliver a picture.
 * Painting takes the user's presence from the shared currentUser, which that test creates and
 * destroys itself.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"
#include "ui/shell/logic/AvatarCache.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/widgets/NameEdit.h"
#include "ui/shell/widgets/PassWordEdit.h"
#include "ui/shell/widgets/PhoneNumEdit.h"
#include "ui/shell/widgets/PortraitButton.h"
#include "ui/shell/widgets/ValidateEdit.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// One key press: the text before and after it, and how often notready and inputEnd must fire
// because of it.
struct KeyCase {
    const char* name;
    QString before;
    Qt::Key key;
    QString after;
    int notready;
    int inputEnd;
};

// A template because the signals are taken from the concrete edit class. Every case gets its own
// edit, so no text or count passes from one row to the next.
template <typename Edit>
void runKeys(const std::vector<KeyCase>& cases)
{
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Edit edit;
        // Set before the spies exist, so only signals caused by the key are counted. It also
        // leaves the cursor at the end, where a digit is appended and Backspace removes the last
        // character.
        edit.setText(c.before);
        QSignalSpy notready(&edit, &Edit::notready);
        QSignalSpy inputEnd(&edit, &Edit::inputEnd);
        QSignalSpy returnPressed(&edit, &QLineEdit::returnPressed);
        QTest::keyClick(&edit, c.key);
        EXPECT_EQ(edit.text(), c.after);
        EXPECT_EQ(notready.count(), c.notready);
        EXPECT_EQ(inputEnd.count(), c.inputEnd);
        // Holds for the Return rows too: a complete entry reports through inputEnd instead, and an
        // incomplete one stays silent.
        EXPECT_EQ(returnPressed.count(), 0);
    }
}

// Backspace emits notready even on an empty field. Return emits inputEnd with 11 digits but not
// with 10.
TEST(PhoneNumEditTest, DigitsOnlyUpToEleven)
{
    runKeys<PhoneNumEdit>({
        {"digit", "1380000", Qt::Key_5, "13800005", 0, 0},
        {"twelfth digit", "13800001111", Qt::Key_5, "13800001111", 0, 0},
        {"letter", "138", Qt::Key_A, "138", 0, 0},
        {"backspace", "1380", Qt::Key_Backspace, "138", 1, 0},
        {"backspace when empty", "", Qt::Key_Backspace, "", 1, 0},
        {"return with 11", "13800001111", Qt::Key_Return, "13800001111", 0, 1},
        {"return with 10", "1380000111", Qt::Key_Return, "1380000111", 0, 0},
        {"delete", "138", Qt::Key_Delete, "138", 0, 0},
    });
}

TEST(PhoneNumEditTest, ElevenCharactersByAnyMeansAreAlready)
{
    PhoneNumEdit edit;
    QSignalSpy already(&edit, &PhoneNumEdit::already);
    edit.setText("1380000111");
    QTest::keyClick(&edit, Qt::Key_1);
    edit.clear();
    edit.insert("13800001111");  // as a paste does
    // The tenth character gives no signal. The typed eleventh gives the first, and inserting 11 at
    // once, without key events, gives the second.
    EXPECT_EQ(already.count(), 2);
}

TEST(ValidateEditTest, FourDigitsAndNoArrows)
{
    runKeys<ValidateEdit>({
        {"digit", "12", Qt::Key_3, "123", 0, 0},
        {"fifth digit", "1234", Qt::Key_5, "1234", 0, 0},
        {"left arrow swallowed", "12", Qt::Key_Left, "12", 0, 0},
        {"return with 4", "1234", Qt::Key_Return, "1234", 0, 1},
        {"backspace", "1234", Qt::Key_Backspace, "123", 1, 0},
    });
    ValidateEdit edit;
    QSignalSpy already(&edit, &ValidateEdit::already);
    // Setting the text from code counts as well as typing: four characters emit already once.
    edit.setText("1234");
    EXPECT_EQ(already.count(), 1);
}

// Typing a number or a code prints nothing: the console is not the log.
TEST(InputFieldsTest, TypingPrintsNothing)
{
    ::testing::internal::CaptureStderr();
    PhoneNumEdit phone;
    QTest::keyClicks(&phone, "13800138004");
    ValidateEdit code;
    QTest::keyClicks(&code, "2580");
    // The text checks show that the keys really arrived; without them an empty capture would prove
    // little.
    EXPECT_EQ(phone.text(), QStringLiteral("13800138004"));
    EXPECT_EQ(code.text(), QStringLiteral("2580"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(PassWordEditTest, ReturnIsSwallowedEnterIsNot)
{
    PassWordEdit edit;
    QSignalSpy returnPressed(&edit, &QLineEdit::returnPressed);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(returnPressed.count(), 0);
    // Return and the keypad's Enter are separate Qt keys, and only the latter gets through to
    // returnPressed.
    QTest::keyClick(&edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(returnPressed.count(), 1);
}

TEST(NameEditTest, TypingStopsAtSixteenCharacters)
{
    NameEdit edit;
    QTest::keyClicks(&edit, "abcdefghijklmnopqrst");
    // Twenty letters are typed and the last four are refused.
    EXPECT_EQ(edit.text().size(), 16);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text().size(), 16);
    // With the whole text selected, Backspace clears the field even at the full 16 characters.
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST(PortraitButtonTest, ThePictureSitsFourPixelsInAndTurnsGreyOffline)
{
    createCurrentUser();
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    PortraitButton button;
    button.resize(40, 40);
    button.setAvatarImage(&red, false);
    currentUser->setNetState(0);
    QImage colour = button.grab().toImage();
    // 40 pixels less 4 on each side leaves 32.
    EXPECT_EQ(button.avatarPixmap().size(), QSize(32, 32));
    EXPECT_EQ(colour.pixelColor(20, 20), QColor(Qt::red));
    // The image is not set again: the next grab repaints, and painting picks up the new presence.
    currentUser->setPresence(3);
    QImage grey = button.grab().toImage();
    EXPECT_EQ(grey.pixelColor(20, 20), QColor(Qt::black));
    destroyCurrentUser();
}

// A person's cached picture still on its way: the default person, then his
// picture once the cache has read it.
TEST(PortraitButtonTest, ACachedPictureStillOnItsWayIsDrawnWhenItComes)
{
    QTemporaryDir folder;
    QImage red(50, 50, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString file = folder.filePath("red.png");
    ASSERT_TRUE(red.save(file));
    // A cache without his entry yet.
    Singleton<AvatarCache>::destroyInstance();
    AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
    // Attached before the request, so the arrival cannot be missed.
    QSignalSpy arrived(cache, &AvatarCache::avatarLoaded);
    cache->getAvatar(4321, file.toStdString());
    PortraitButton button;
    button.resize(40, 40);
    button.setAvatarById(4321, false);
    // Checked straight after the request, before the event loop has run, so the default person
    // must still be showing.
    EXPECT_NE(button.grab().toImage().pixelColor(20, 20), QColor(Qt::red));
    // The limit is 120000 ms, or two minutes, but the wait ends as soon as the signal comes.
    ASSERT_TRUE(arrived.wait(120000));
    EXPECT_EQ(button.avatarPixmap().toImage().pixelColor(10, 10), QColor(Qt::red));
}

TEST(PortraitButtonTest, AMissingFileShowsTheDefaultPerson)
{
    PortraitButton button;
    button.setAvatarFile("/nonexistent/avatar.png");
    EXPECT_FALSE(button.avatarPixmap().isNull());
}

}  // namespace
