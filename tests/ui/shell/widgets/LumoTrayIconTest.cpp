/*
 * Checks the tray icon's menus, picture, tooltip and hover behaviour against the signed-in user's
 * state. Tests set connection and presence on the shared currentUser, call updateTrayIcon to apply
 * them, and use checkMouse in place of a real pointer. A waiting-message flag, set and reset
 * through slots, changes both the picture and what hovering does.
 */
#include "ui/shell/widgets/LumoTrayIcon.h"

#include <QAction>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "WidgetTestApp.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/widgets/Menu.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// The icon depends on currentUser, so the user is created and filled in before it and destroyed
// after it.
class LumoTrayIconTest : public ::testing::Test {
protected:
    LumoTrayIconTest()
    {
        createCurrentUser();
        currentUser->userInfo().displayName = "李四";
        currentUser->userInfo().phone = "13800001111";
        tray = std::make_unique<LumoTrayIcon>();
    }
    ~LumoTrayIconTest() override
    {
        // Must come before destroyCurrentUser; left to the member's own destructor, the icon would
        // outlive the user.
        tray.reset();
        destroyCurrentUser();
    }
    // In the tables below, net 0 and 1 behave as connected, 2 is a network error and -1 is signed
    // out. Presence runs 0 online, 1 busy, 2 do not disturb, 3 offline.
    void state(int net, int presence)
    {
        currentUser->setNetState(net);
        currentUser->setPresence(presence);
    }
    std::unique_ptr<LumoTrayIcon> tray;
};

// Separators are kept as "-", so a position in the list equals the index in the menu's actions.
QStringList texts(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QString("-") : action->text());
    return out;
}

TEST_F(LumoTrayIconTest, MenusBeforeAndAfterSignIn)
{
    EXPECT_EQ(texts(tray->signInContextMenu()), QStringList({"关于Lumo", "-", "打开主面板", "退出"}));
    EXPECT_EQ(texts(tray->mainContextMenu()), QStringList({"在线", "忙碌", "请勿打扰", "离线", "-", "打开主面板", "-",
                                                           "关于Lumo", "-", "切换用户", "退出"}));
    EXPECT_EQ(tray->iconPath(), ":/Res/TrayIcon/ICON_16_Hui.png");
    // Neither menu is attached until one of the two use calls selects it.
    EXPECT_EQ(tray->contextMenu(), nullptr);
    tray->useSignInMenu();
    EXPECT_EQ(tray->contextMenu(), tray->signInContextMenu());
    tray->useMainMenu();
    EXPECT_EQ(tray->contextMenu(), tray->mainContextMenu());
}

// The index counts separators as well, and the signal is held as a member pointer so that one loop
// can spy on each entry.
struct EntryCase {
    int index;
    void (LumoTrayIcon::*signal)();
};

TEST_F(LumoTrayIconTest, EachEntryEmitsItsSignalAndQuitIsOneActionInBothMenus)
{
    // Indexes 4, 6 and 8 are left out because they are separators.
    const EntryCase cases[] = {
        {0, &LumoTrayIcon::signalOnline},     {1, &LumoTrayIcon::signalBusy},       {2, &LumoTrayIcon::signalDND},
        {3, &LumoTrayIcon::signalOffline},    {5, &LumoTrayIcon::signalShowWindow}, {7, &LumoTrayIcon::signalAbout},
        {9, &LumoTrayIcon::signalSwitchUser}, {10, &LumoTrayIcon::signalExit},
    };
    for (const EntryCase& c : cases) {
        QSignalSpy spy(tray.get(), c.signal);
        tray->mainContextMenu()->actions()[c.index]->trigger();
        EXPECT_EQ(spy.count(), 1) << c.index;
    }
    // Compares pointers, not texts: both menus must hold the very same quit action.
    EXPECT_EQ(tray->signInContextMenu()->actions().last(), tray->mainContextMenu()->actions().last());
}

struct TipCase {
    const char* name;
    int net;
    int presence;
    QString tip;
};

// Connected states show the full rows, and only the last row depends on presence. Signed out gives
// the bare name unless the user chose offline, which keeps the person's details; a network error
// gives an empty tooltip.
TEST_F(LumoTrayIconTest, TooltipByConnectionAndPresence)
{
    const QString rows = "Lumo: 李四(13800001111)\n声音: 关闭\n消息提醒框: 关闭\n会话消息: ";
    const TipCase cases[] = {
        {"online", 0, 0, rows + "任务栏头像闪动"},
        {"busy", 0, 1, rows + "任务栏头像显示气泡"},
        {"do not disturb", 1, 2, rows + "任务栏头像显示气泡"},
        {"signed out", -1, 0, "Lumo"},
        {"chose offline", -1, 3, "Lumo: 李四(13800001111)"},
        {"network error", 2, 0, ""},
    };
    for (const TipCase& c : cases) {
        state(c.net, c.presence);
        tray->updateTrayIcon();
        tray->checkMouse(true);  // resting on the icon refreshes the tooltip
        EXPECT_EQ(tray->toolTip(), c.tip) << c.name;
    }
    tray->updateMsgVoiceState(0);
    state(0, 0);
    tray->checkMouse(true);
    EXPECT_TRUE(tray->toolTip().contains("声音: 关闭")) << "every refresh resets the sound row";
}

TEST_F(LumoTrayIconTest, PresenceEntriesExplainThemselves)
{
    state(0, 0);
    tray->updateTrayIcon();
    QList<QAction*> actions = tray->mainContextMenu()->actions();
    EXPECT_TRUE(actions[0]->toolTip().startsWith("表示希望好友看到您在线。\n声音: 关闭\n"));
    EXPECT_TRUE(actions[0]->toolTip().endsWith("会话消息: 任务栏头像闪动"));
    EXPECT_TRUE(actions[1]->toolTip().endsWith("会话消息: 任务栏头像显示气泡"));
    EXPECT_TRUE(actions[2]->toolTip().endsWith("会话消息: 任务栏头像显示气泡"));
    // An exact match, unlike the others: the offline entry carries no rows about sound or
    // messages.
    EXPECT_EQ(actions[3]->toolTip(), "表示断开与服务器的连接。");
}

struct IconCase {
    const char* name;
    int net;
    int presence;
    bool newMessage;
    const char* picture;
};

// Being offline or disconnected wins over a waiting message, and a waiting message wins over
// presence. With a message waiting, busy shows the message picture, but offline stays on the Hui
// one.
TEST_F(LumoTrayIconTest, PictureByConnectionPresenceAndWaitingMessages)
{
    const IconCase cases[] = {
        {"online", 0, 0, false, ":/Res/TrayIcon/ICON_16.png"},
        {"busy", 0, 1, false, ":/Res/TrayIcon/ICON_16_BUSY.png"},
        {"dnd", 0, 2, false, ":/Res/TrayIcon/ICON_16_DND.png"},
        {"offline presence", 0, 3, false, ":/Res/TrayIcon/ICON_16_Hui.png"},
        {"network error", 2, 0, true, ":/Res/TrayIcon/ICON_16_Hui.png"},
        {"signed out", -1, 1, false, ":/Res/TrayIcon/ICON_16_Hui.png"},
        {"message waiting", 0, 1, true, ":/Res/TrayIcon/ICON_16_MSG.png"},
        {"offline with messages", 0, 3, true, ":/Res/TrayIcon/ICON_16_Hui.png"},
    };
    for (const IconCase& c : cases) {
        // All rows share one icon, so the waiting-message flag set by an earlier row has to be
        // cleared first.
        tray->slotResetTrayIcon();
        state(c.net, c.presence);
        if (c.newMessage)
            tray->slotSetMsgTrayIcon();
        // Called last, once state and flag are both in place, because the picture is read right
        // after it.
        tray->updateTrayIcon();
        EXPECT_EQ(tray->iconPath(), c.picture) << c.name;
    }
}

TEST_F(LumoTrayIconTest, HoveringWithMessagesOpensThePopupOnceAndRemovesTheTooltip)
{
    state(0, 0);
    QSignalSpy show(tray.get(), &LumoTrayIcon::signalshowWnd);
    tray->slotSetMsgTrayIcon();
    EXPECT_TRUE(tray->checkMouse(true));
    // The second call stands for the pointer staying on the icon: it still returns true but must
    // not emit the signal again.
    EXPECT_TRUE(tray->checkMouse(true));
    EXPECT_EQ(show.count(), 1);
    EXPECT_TRUE(tray->toolTip().isEmpty());
    EXPECT_TRUE(tray->hoverPollActive());
    EXPECT_FALSE(tray->checkMouse(false));
}

TEST_F(LumoTrayIconTest, WithoutMessagesHoveringOnlyRefreshesTheTooltip)
{
    state(0, 0);
    QSignalSpy show(tray.get(), &LumoTrayIcon::signalshowWnd);
    // Emptied first, so the text found afterwards must have been written by checkMouse.
    tray->setToolTip(QString());
    EXPECT_TRUE(tray->checkMouse(true));
    EXPECT_EQ(show.count(), 0);
    EXPECT_TRUE(tray->toolTip().startsWith("Lumo: 李四(13800001111)"));
}

TEST_F(LumoTrayIconTest, WhileTheMainMenuIsOpenHoveringChangesNothing)
{
    state(0, 0);
    tray->useMainMenu();
    // With a message waiting, hovering would normally emit signalshowWnd and clear the tooltip;
    // the open menu must suppress both.
    tray->slotSetMsgTrayIcon();
    // popup returns at once, unlike exec, so the test can go on while the menu is open.
    tray->mainContextMenu()->popup(QPoint(100, 100));
    QSignalSpy show(tray.get(), &LumoTrayIcon::signalshowWnd);
    // A marker text that no refresh would produce, so any change to the tooltip shows up.
    tray->setToolTip("before");
    EXPECT_TRUE(tray->checkMouse(true));
    EXPECT_EQ(show.count(), 0);
    EXPECT_EQ(tray->toolTip(), "before");
    tray->mainContextMenu()->hide();
}

}  // namespace
