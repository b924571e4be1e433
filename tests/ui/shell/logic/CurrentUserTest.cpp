/*
 * Exercises the global currentUser through the free functions that create and destroy it: its
 * starting state, when its picture is read again, which hot keys a send key writes, and when a new
 * message sounds. The fixture makes a new user for each test, while the fake engine records hot
 * key writes in saved and supplies hotKeys and self to loadProfile. Pictures arrive through the
 * shared PictureLoader, so a test waits on its decoded signal before it looks at avatarPixmap.
 */
#include "ui/shell/logic/CurrentUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QSound>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../ShellTestApp.h"
#include "../FakeShellEngine.h"
#include "../PictureWaits.h"
#include "ui/shell/logic/PictureLoader.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(new shelltest::AppEnvironment<QGuiApplication>);

class CurrentUserTest : public ::testing::Test {
protected:
    void SetUp() override { createCurrentUser(); }
    void TearDown() override { destroyCurrentUser(); }

    std::string picture(const char* name, QColor colour)
    {
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(colour);
        QString path = folder.filePath(name);
        image.save(path);
        return path.toStdString();
    }

    // The members are built before SetUp and destroyed after TearDown, so the user made there
    // lives wholly within the life of the engine and the folder.
    FakeShellEngine engine;
    QTemporaryDir folder;
};

TEST_F(CurrentUserTest, StartsSignedOutOnlineWithCtrlEnter)
{
    ASSERT_NE(currentUser, nullptr);
    CurrentUser* same = currentUser;
    createCurrentUser();
    EXPECT_EQ(currentUser, same);
    EXPECT_EQ(currentUser->netState(), -1);
    EXPECT_EQ(currentUser->offlineReason(), 0);
    EXPECT_EQ(currentUser->presence(), 0);
    EXPECT_EQ(currentUser->sendKey(), 0);
    EXPECT_TRUE(currentUser->avatarPixmap().isNull());
}

TEST_F(CurrentUserTest, TheAvatarReloadsOnlyWhenItsPathChanges)
{
    UserInfo profile;
    profile.displayName = "张三";
    profile.photolocal = picture("a.png", Qt::red);
    // The spy exists before setUserInfo asks for the picture, so the decode cannot slip by unseen.
    QSignalSpy decoded(PictureLoader::shared(), &PictureLoader::decoded);
    currentUser->setUserInfo(profile);
    ASSERT_TRUE(shelltest::waitForDecodes(decoded, QString::fromStdString(profile.photolocal)));
    ASSERT_FALSE(currentUser->avatarPixmap().isNull());
    EXPECT_EQ(currentUser->userInfo().displayName, "张三");

    // Same path, new file content: not reloaded.
    picture("a.png", Qt::blue);
    // Changing another field shows that the second call is taken over even though the picture is
    // left alone. A red pixel right after it could also mean a reload still on its way, so the
    // decode count at the end is checked too.
    profile.signature = "新签名";
    currentUser->setUserInfo(profile);
    EXPECT_EQ(currentUser->avatarPixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(currentUser->userInfo().signature, "新签名");

    // A new path, even to a missing file, reloads (and gives a null picture).
    const QString first = QString::fromStdString(profile.photolocal);
    profile.photolocal = folder.filePath("missing.png").toStdString();
    currentUser->setUserInfo(profile);
    // A missing file is also answered with a decoded signal, which is what lets this wait end.
    ASSERT_TRUE(shelltest::waitForDecodes(decoded, QString::fromStdString(profile.photolocal)));
    EXPECT_TRUE(currentUser->avatarPixmap().isNull());
    EXPECT_EQ(shelltest::decodesOf(decoded, first), 1) << "the same path was not read again";
}

struct SendKeyCase {
    int key;
    std::vector<std::pair<std::string, int>> writes;
};

TEST_F(CurrentUserTest, SettingTheSendKeyWritesTheActiveHotKeyFirst)
{
    // Key 7 expects the same writes as key 1, so of these keys only 0 makes CTRL+ENTER the active
    // one. The key itself is kept as given: sendKey returns 7, not 1.
    const SendKeyCase cases[] = {
        {0, {{"CTRL+ENTER", 1}, {"ENTER", 0}}},
        {1, {{"ENTER", 1}, {"CTRL+ENTER", 0}}},
        {7, {{"ENTER", 1}, {"CTRL+ENTER", 0}}},
    };
    for (const SendKeyCase& c : cases) {
        // The engine appends its writes to saved; without clearing, the second row would compare
        // four writes with two.
        engine.saved.clear();
        currentUser->setSendKey(c.key);
        EXPECT_EQ(currentUser->sendKey(), c.key);
        EXPECT_EQ(engine.saved, c.writes) << "key " << c.key;
    }
}

struct LoadCase {
    const char* name;
    std::map<std::string, int> stored;
    int expectedKey;
};

TEST_F(CurrentUserTest, LoadProfileTakesTheEngineProfileAndEnterOnlyWhenOne)
{
    const LoadCase cases[] = {
        {"enter is 1", {{"ENTER", 1}}, 1},
        {"enter is 2", {{"ENTER", 2}}, 0},
        {"enter is 0", {{"ENTER", 0}, {"CTRL+ENTER", 1}}, 0},
        {"nothing stored", {}, 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new user for each row keeps the first row's send key of 1 from carrying over into the
        // rows that expect 0.
        destroyCurrentUser();
        createCurrentUser();
        engine.hotKeys = c.stored;
        engine.self.phone = "13800000000";
        currentUser->loadProfile();
        EXPECT_EQ(currentUser->sendKey(), c.expectedKey);
        EXPECT_EQ(currentUser->userInfo().phone, "13800000000");
    }
}

TEST_F(CurrentUserTest, DoNotDisturbAndSilentMessagesPlayNothing)
{
    // The sound file lies beside the test binary.
    ASSERT_FALSE(newMsgSoundFile(0).isEmpty());
    const std::pair<int, bool> presences[] = {{0, true}, {1, true}, {2, false}, {3, true}};
    for (const auto& p : presences) {
        currentUser->setPresence(p.first);
        EXPECT_EQ(!newMsgSoundFile(0).isEmpty(), p.second) << "presence " << p.first;
        EXPECT_TRUE(newMsgSoundFile(1).isEmpty());
    }
}

TEST_F(CurrentUserTest, NewMessageSoundsAreAtMostOneASecond)
{
    struct Case {
        qint64 atMs;
        bool due;
    };
    // Far from any time the other tests may have played at.
    const qint64 base = 1000000000;
    // The rows run in order because the time of the last sound is kept between calls. The sound at
    // base blocks base + 999 but not base + 1000, a full second later; base + 1500 is then only
    // 500 ms after that one. A refused call must not move the mark, or base + 1000 would be 1 ms
    // after the last and be refused.
    const Case cases[] = {{base, true},         {base + 1, false},   {base + 999, false}, {base + 1000, true},
                          {base + 1500, false}, {base + 5000, true}, {base + 5000, false}};
    for (const Case& c : cases)
        EXPECT_EQ(newMsgSoundDue(c.atMs), c.due) << "at " << c.atMs - base;
}

TEST_F(CurrentUserTest, ABurstOfTextsUsesOneSoundPlayer)
{
    ASSERT_FALSE(newMsgSoundFile(0).isEmpty());
    for (int i = 0; i < 5000; ++i)
        playNewMsgSound(0);
    // The player is found below the application object, so a second one made anywhere in the burst
    // would raise this count.
    EXPECT_EQ(QCoreApplication::instance()->findChildren<QSound*>().size(), 1);
    // It ends with the user, before the application does: a sound still
    // loading at the program's exit hangs or crashes Qt Multimedia's end.
    destroyCurrentUser();
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QSound*>().isEmpty());
}

}  // namespace
