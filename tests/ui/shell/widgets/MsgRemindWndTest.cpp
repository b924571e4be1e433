/*
 * Drives the reminder window the way the shell does: conversations go in through addRemind,
 * showTipWnd puts the window up, and clicks, buttons or removeRemind take rows out again. Each
 * test gets a new window from the singleton holder, and the fixture destroys it afterwards. What
 * the window asks of the rest of the shell ends up in the two fakes, so a test compares recorded
 * calls and does not need real chat windows. Rows are identified by the room id kept in each list
 * item's Qt::UserRole data.
 */
#include "ui/shell/widgets/MsgRemindWnd.h"

#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "../FakeShellEngine.h"
#include "WidgetTestApp.h"
#include "ui/shell/logic/AvatarCache.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// Fills the six fields these tests vary and leaves the rest of RoomInfo at its defaults. The type
// decides what a click opens: 2 a single chat, 3 a group chat, 5 a bulletin.
RoomInfo room(const std::string& id, int type, const std::string& name, int unread, int msgtype,
              const std::string& text)
{
    RoomInfo r;
    r.roomid = id;
    r.roomtype = type;
    r.roomname = name;
    r.unread = unread;
    r.lastmsg.msgtype = msgtype;
    r.lastmsg.msgdata = text;
    return r;
}

class MsgRemindWndTest : public ::testing::Test {
protected:
    MsgRemindWndTest() : wnd(Singleton<MsgRemindWnd>::getInstance(true)) {}
    // The destructor body runs before the members are destroyed, so the window goes while both
    // fakes still exist.
    ~MsgRemindWndTest() override { Singleton<MsgRemindWnd>::destroyInstance(); }

    // Reads the room ids from the top row to the bottom one, so a comparison checks order as well
    // as content.
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < wnd->list()->count(); ++i)
            out << wnd->list()->item(i)->data(Qt::UserRole).toString();
        return out;
    }

    MsgRemindWnd* wnd;
    FakeShellEngine engine;
    shelltest::FakeShellWindows windows;
};

TEST_F(MsgRemindWndTest, ASecondMessageKeepsOneRowMovedToTheTop)
{
    QSignalSpy newMsg(wnd, &MsgRemindWnd::signalNewMsg);
    wnd->addRemind(room("a", 2, "张三", 1, 1, "你好"), QImage(), false);
    wnd->addRemind(room("b", 3, "项目组", 2, 1, "开会"), QImage(), false);
    // Repeats id "a" with a newer state: the entry's unread count goes from 1 to 2 and no third
    // row appears. The signal counts messages, not rows, hence 3 emissions for 2 rows.
    wnd->addRemind(room("a", 2, "张三", 2, 3, ""), QImage(), false);
    EXPECT_EQ(rows(), QStringList({"a", "b"}));
    EXPECT_EQ(wnd->entry("a")->room.unread, 2);
    EXPECT_EQ(newMsg.count(), 3);
    EXPECT_FALSE(wnd->isVisible()) << "adding neither shows nor sizes the window";
}

// A row reported before its peer's face was read takes the face once the
// avatar cache has it; nobody else's row does.
TEST_F(MsgRemindWndTest, AFaceReadAfterTheRowIsDrawnInIt)
{
    QTemporaryDir folder;
    QImage red(50, 50, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString file = folder.filePath("red.png");
    // The cache is given a file path, so the picture has to exist on disk first. QTemporaryDir
    // removes it when the test ends.
    ASSERT_TRUE(red.save(file));
    wnd->addRemind(room("7301", 2, "张三", 1, 1, "你好"), QImage(), true);
    wnd->addRemind(room("7302", 2, "李四", 1, 1, "在吗"), QImage(), true);
    AvatarCache* cache = Singleton<AvatarCache>::getInstance(true);
    QSignalSpy arrived(cache, &AvatarCache::avatarLoaded);
    // The cache takes a number while the row has a string id; 7301 has to reach the row "7301" and
    // leave "7302" without a picture.
    cache->getAvatar(7301, file.toStdString());
    // The spy is checked before each wait, so a signal that has already come is not waited for
    // again, and one for another id does not end the loop. A wait that times out fails the test
    // instead of looping on.
    while (!arrived.contains(QList<QVariant>{7301}))
        ASSERT_TRUE(arrived.wait(120000));
    ASSERT_FALSE(wnd->entry("7301")->picture.isNull());
    EXPECT_EQ(wnd->entry("7301")->picture.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_TRUE(wnd->entry("7302")->picture.isNull()) << "nobody else's row";
}

TEST_F(MsgRemindWndTest, SevenConversationsShowSixRowsWithoutScrollBar)
{
    for (int i = 0; i < 7; ++i)
        wnd->addRemind(room("r" + std::to_string(i), 2, "会话", 1, 1, "x"), QImage(), true);
    wnd->showTipWnd();
    EXPECT_TRUE(wnd->isVisible());
    // Six rows of 45 pixels make 270, and 72 more for the rest of the window give 342. The seventh
    // row adds no height.
    EXPECT_EQ(wnd->list()->height(), 270);
    EXPECT_EQ(wnd->size(), QSize(260, 342));
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is left + width - 1. On an available area 1920 wide starting at 0, x is 1919
    // - 266 = 1653.
    EXPECT_EQ(wnd->pos(), QPoint(screen.right() - 266, screen.bottom() - 342));
    EXPECT_EQ(wnd->list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(MsgRemindWndTest, RemovingTheLastRowHidesTheWindowAndResetsTheTray)
{
    QSignalSpy noMsg(wnd, &MsgRemindWnd::signalNoNewMsg);
    // With no rows the window stays hidden and reports signalNoNewMsg, which is the first of the
    // two counted here. Removing "a" later gives the second.
    wnd->showTipWnd();
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_EQ(noMsg.count(), 1);
    wnd->addRemind(room("a", 2, "张三", 1, 1, "你好"), QImage(), true);
    wnd->showTipWnd();
    // An unknown id is ignored: the row "a" stays and so does the window.
    wnd->removeRemind("missing");
    EXPECT_TRUE(wnd->isVisible());
    wnd->removeRemind("a");
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_EQ(noMsg.count(), 2);
    EXPECT_EQ(wnd->entry("a"), nullptr);
}

// One clicked row with the shell calls expected in order, and the ids the engine should be told
// are read.
struct ClickCase {
    const char* name;
    RoomInfo room;
    std::vector<std::string> calls;
    std::vector<std::string> markedRead;
};

TEST_F(MsgRemindWndTest, ClickingARowOpensItsConversationAndRemovesTheRow)
{
    // Only the bulletin with unread messages is marked read; the one with 0 unread just opens.
    // Type 9 opens nothing, yet the session list is refreshed and the row still goes.
    const ClickCase cases[] = {
        {"one-to-one", room("p1", 2, "王五", 3, 1, "hi"), {"single p1", "refresh"}, {}},
        {"room", room("g1", 3, "群", 3, 1, "hi"), {"group g1", "refresh"}, {}},
        {"bulletin", room("n1", 5, "公告", 2, 1, "通知"), {"bulletin n1", "refresh"}, {"n1"}},
        {"read bulletin", room("n2", 5, "公告", 0, 1, "通知"), {"bulletin n2", "refresh"}, {}},
        {"other type", room("x1", 9, "?", 1, 1, "?"), {"refresh"}, {}},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes live for the whole test, so the records of the previous case must be dropped.
        windows.calls.clear();
        engine.markedRead.clear();
        wnd->addRemind(c.room, QImage(), true);
        // This row goes in below the one under test, so item(0) is still c.room. It also shows
        // that a click removes just its own row.
        wnd->addRemind(room("stay", 2, "留下", 1, 1, "x"), QImage(), false);
        wnd->showTipWnd();
        QListWidgetItem* item = wnd->list()->item(0);
        // An item view takes its mouse events on the viewport, and visualItemRect answers in
        // viewport coordinates, so the two belong together.
        QTest::mouseClick(wnd->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          wnd->list()->visualItemRect(item).center());
        EXPECT_EQ(windows.calls, c.calls);
        EXPECT_EQ(engine.markedRead, c.markedRead);
        EXPECT_EQ(rows(), QStringList({"stay"}));
        // Empties the list, so that item(0) is the right row in the next case.
        wnd->removeRemind("stay");
    }
}

TEST_F(MsgRemindWndTest, ViewAllOpensEveryRowAndIgnoreAllClearsUnread)
{
    QSignalSpy noMsg(wnd, &MsgRemindWnd::signalNoNewMsg);
    wnd->addRemind(room("a", 2, "甲", 1, 1, "x"), QImage(), false);
    wnd->addRemind(room("b", 3, "乙", 1, 1, "x"), QImage(), false);
    wnd->showTipWnd();
    wnd->findChild<QPushButton*>("btnViewReminds")->click();
    // Rows are opened from the top down, and unlike a click on a single row this records no
    // "refresh".
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"single a", "group b"}));
    EXPECT_FALSE(wnd->isVisible());
    EXPECT_EQ(wnd->list()->count(), 0);
    EXPECT_EQ(noMsg.count(), 1);

    windows.calls.clear();
    wnd->addRemind(room("c", 2, "丙", 1, 1, "x"), QImage(), false);
    wnd->showTipWnd();
    wnd->findChild<QPushButton*>("btnIgnoreReminds")->click();
    // Ignoring makes one call for all conversations and opens none of them.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"clearAllUnread"}));
    EXPECT_EQ(wnd->list()->count(), 0);
    EXPECT_EQ(noMsg.count(), 2);
}

TEST_F(MsgRemindWndTest, TheWindowStaysWhileTheMouseIsOnTheIconOrInside)
{
    wnd->addRemind(room("a", 2, "甲", 1, 1, "x"), QImage(), false);
    wnd->showTipWnd();
    // Showing the window counts as the mouse being on the tray icon, so this request to hide is
    // refused until slotMouseLeave ends that state.
    wnd->hideTipWnd();
    EXPECT_TRUE(wnd->isVisible()) << "the tray reported the mouse on the icon";
    wnd->slotMouseLeave();
    QEvent enter(QEvent::Enter);
    // sendEvent delivers the event before it returns, so the window knows the mouse is inside by
    // the time hideTipWnd asks. No real pointer is involved.
    QApplication::sendEvent(wnd, &enter);
    wnd->hideTipWnd();
    EXPECT_TRUE(wnd->isVisible()) << "the mouse is inside";
    QSignalSpy left(wnd, &MsgRemindWnd::signalMouseLeave);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(wnd, &leave);
    EXPECT_EQ(left.count(), 1);
    // Half a second after the leave the window hides itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wnd->isVisible(); }, 5000));
}

TEST_F(MsgRemindWndTest, DeletingTheWindowReleasesItsHolder)
{
    // Bypasses destroyInstance on purpose: the holder must forget the pointer, or
    // getInstance(false) would hand out a deleted window.
    delete wnd;
    EXPECT_EQ(Singleton<MsgRemindWnd>::getInstance(false), nullptr);
    // Gives the fixture a live window again in place of the dangling pointer.
    wnd = Singleton<MsgRemindWnd>::getInstance(true);
    EXPECT_EQ(wnd->list()->count(), 0);
}

}  // namespace
