#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "StackWindowFixture.h"
#include "../engine/EngineTestSupport.h"
#include "app/MainPain.h"
#include "engine/CMsgEvents.h"
#include "prosody/ProsodyServer.h"
#include "directory/CmsTestServer.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/LumoTrayIcon.h"
#include "ui/shell/widgets/Menu.h"
#include "ui/shell/widgets/OfflineNoticeWnd.h"
#include "ui/prefs/widgets/FeedbackWnd.h"
#include "ui/shell/widgets/QuitAppTipWnd.h"

// The main window on the local stack: from the sign-in panel to the main
// panel, and what a remote sign-in, closing and quitting do.
namespace {

using namespace clienttest;

// The end of the client's log: what the engine did, for a failure to tell.
std::string logEnd()
{
    const std::string log = enginetest::logText();
    return log.size() > 8000 ? log.substr(log.size() - 8000) : log;
}

class MainWindow : public StackWindow {
protected:
    // Signed in, then told the account signed in on another computer: true
    // once the notice shows.
    bool signInAndHearOfASignInElsewhere()
    {
        signIn(first().mobile, first().password);
        if (!waitMainPanel())
            return false;
        engine->Broadcaster().BroadcastMsg(new CMsgRemoteLogin);
        return waitUntil([] {
            OfflineNoticeWnd* notice = Singleton<OfflineNoticeWnd>::getInstance(false);
            return notice && notice->isVisible();
        });
    }
};

QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

TEST_F(MainWindow, DemoAccountSignsInToTheMainPanel)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    EXPECT_FALSE(window->loginPanel());
    EXPECT_EQ(currentUser->netState(), 0);
    EXPECT_TRUE(engine->IsSignedIn());

    MainPain* main = window->mainPanel();
    QStringList entries({"我在线上", "忙碌", "请勿打扰", "离线", "-", "系统设置...", "我的资料..."});
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        entries << "-"
                << "切换用户"
                << "退出";
    EXPECT_EQ(actionTexts(main->statusMenu()), entries);

    // The title bar's close button stays inside the window once the
    // feedback and skin buttons have joined it.
    auto* close = window->findChild<QWidget*>("sysclose");
    ASSERT_TRUE(close && window->systemButtons());
    const QRect closeRect(close->mapTo(window, QPoint(0, 0)), close->size());
    EXPECT_LE(closeRect.right(), window->width() - 1 - 7) << "inside the shadow band";
    EXPECT_EQ(close->width(), 28);
    const QRect skin(window->findChild<QWidget*>("btnSkin")->mapTo(window, QPoint(0, 0)), QSize(25, 23));
    EXPECT_LE(skin.right(), closeRect.left()) << "the skin button left of the close button";
    auto* tabs = main->findChild<QStackedWidget*>("tabStacked");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 3);
    auto* group = main->findChild<QButtonGroup*>("mainTabBar");
    ASSERT_TRUE(group);
    ASSERT_EQ(group->buttons().size(), 3);
    for (int id : {-2, -3, -4}) {
        SCOPED_TRACE(id);
        // The window takes the group's buttonPressed(int) by its slot's name.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        emit group->buttonPressed(id);
        QT_WARNING_POP
        EXPECT_EQ(tabs->currentIndex(), -(id + 2));
        EXPECT_TRUE(group->button(id)->isChecked());
    }
    // The own name arrives from the directory's profile.
    auto* name = main->findChild<QLabel*>("labelName");
    ASSERT_TRUE(waitUntil([&] { return !name->text().isEmpty(); }));
    EXPECT_EQ(name->text().toStdString(), first().name);
}

// The title-bar buttons shown, by object name.
std::string shownTitleButtons(MainWidget* window)
{
    QStringList shown;
    for (const char* name : {"btnFeedback", "btnSkin"}) {
        auto* button = window->findChild<QWidget*>(QString::fromLatin1(name));
        if (button && button->isVisibleTo(window))
            shown << QString::fromLatin1(name);
    }
    return shown.join(' ').toStdString();
}

// The window is a dialog: Enter in a field reaches its default button. After
// a switch of user the title bar is the sign-in panel's again (the "?" and
// skin buttons belong to the main panel), and Enter in the password field
// signs in and does nothing else.
TEST_F(MainWindow, AfterASwitchOfUserEnterSignsInAndOpensNoOtherWindow)
{
    EXPECT_EQ(shownTitleButtons(window), "");
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    EXPECT_EQ(shownTitleButtons(window), "btnFeedback btnSkin");
    for (const char* name : {"btnFeedback", "btnSkin"}) {
        auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << name;
        EXPECT_FALSE(button->autoDefault()) << name;
    }
    // The "?" clicked once: the feedback window comes, and is closed.
    QApplication::setActiveWindow(window);
    auto* help = window->findChild<QPushButton*>("btnFeedback");
    QTest::mouseClick(help, Qt::LeftButton);
    FeedbackWnd* feedback = Singleton<FeedbackWnd>::getInstance(false);
    ASSERT_TRUE(feedback && feedback->isVisible());
    feedback->close();
    // Shown again (restored from the tray, or as the main panel leaves the
    // top): the dialog picks a default button then.
    window->hide();
    window->show();

    window->slotSwitchUser();
    ASSERT_TRUE(panel());
    EXPECT_EQ(shownTitleButtons(window), "");
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(window) && !panel()->isAncestorOf(button)) {
            EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        }
    }
    fill(second().mobile, second().password);
    auto* password = part<QLineEdit>("editPwd");
    password->setFocus();
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(waitMainPanel());
    feedback = Singleton<FeedbackWnd>::getInstance(false);
    EXPECT_FALSE(feedback && feedback->isVisible()) << "Enter opened the feedback window";
    EXPECT_EQ(currentUser->userInfo().phone, second().mobile);
}

// Enter in the main panel's search box (or in any field that leaves it
// unused) clicks none of the window's buttons: the status button's menu
// dropped down over the results.
TEST_F(MainWindow, EnterInTheSearchBoxOpensNoMenu)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    auto* status = window->findChild<QPushButton*>("btnStatus");
    ASSERT_TRUE(status);
    ASSERT_TRUE(waitUntil([&] { return status->isVisible(); }));
    std::vector<std::string> opened;
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        // A menu that opens is closed at once, so its loop does not hold
        // the test.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &opened] {
            opened.push_back(menu->objectName().toStdString());
            QTimer::singleShot(0, menu, &QMenu::close);
        });
    }
    QApplication::setActiveWindow(window);
    auto* search = window->findChild<QLineEdit*>("mainSearch");
    ASSERT_TRUE(search);
    search->setFocus();
    QTest::keyClicks(search, "xyz");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(search, key);
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.empty()) << "Enter opened " << opened.size() << " menu(s)";
    EXPECT_EQ(search->text(), "xyz");
    EXPECT_TRUE(window->isVisible());
}

// A chat sign-in's result that was on its way when the user switched user
// leaves the sign-in panel as it is: no main panel for the session that
// ended, no tip, and the panel signs in as usual afterwards.
TEST_F(MainWindow, AChatResultOfTheEndedSessionLeavesTheSignInPanel)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    window->slotSwitchUser();
    ASSERT_TRUE(panel());

    for (int result : {0, 3}) {
        auto* late = new CMsgConnectImResult;
        late->result = result;
        engine->Broadcaster().BroadcastMsg(late);
    }
    waitUntil([] { return false; }, 500);
    EXPECT_FALSE(window->mainPanel());
    ASSERT_TRUE(panel());
    EXPECT_EQ(tipText(), QString());

    signIn(second().mobile, second().password);
    ASSERT_TRUE(waitMainPanel());
    EXPECT_EQ(currentUser->userInfo().phone, second().mobile);
}

TEST_F(MainWindow, FailedChatSignInKeepsTheSignInPanel)
{
    // The directory hands out tokens the chat server does not accept.
    stack.directory().setTokenSecret("not-the-chat-servers-secret");
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitUntil([&] { return !panel()->isWaiting(); }));
    waitUntil([] { return false; }, 500);
    EXPECT_FALSE(window->mainPanel());
    ASSERT_TRUE(panel());
    EXPECT_EQ(tipText(), QString::fromUtf8("认证失败!"));
    EXPECT_EQ(engine->LockAccount(first().mobile), 0) << "the lock was released";
    engine->UnlockAccount();
}

TEST_F(MainWindow, RemoteSignInShowsTheReasonOneNotice)
{
    ASSERT_TRUE(signInAndHearOfASignInElsewhere());
    auto* text = Singleton<OfflineNoticeWnd>::getInstance(false)->findChild<QLabel*>("text");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().contains(QString::fromUtf8("您的账号在另一台电脑登录"))) << text->text().toStdString();
    EXPECT_EQ(currentUser->offlineReason(), 1);
    EXPECT_EQ(currentUser->presence(), 3);
    EXPECT_EQ(currentUser->netState(), -1);
    EXPECT_FALSE(engine->IsSignedIn());
    EXPECT_EQ(window->tray()->iconPath(), QStringLiteral(":/Res/TrayIcon/ICON_16_Hui.png"));
}

// The notice of a sign-in elsewhere opens over the main window; its OK signs
// in again, and the panel then shows the client online, as it is: status
// button, picture and tray icon.
TEST_F(MainWindow, TheSignInElsewhereNoticeOpensOverThePanelAndItsSignInShowsItOnline)
{
    ASSERT_TRUE(signInAndHearOfASignInElsewhere());
    OfflineNoticeWnd* notice = Singleton<OfflineNoticeWnd>::getInstance(false);
    EXPECT_LE((notice->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 1)
        << notice->x() << "," << notice->y();
    EXPECT_EQ(currentUser->presence(), 3);

    notice->findChild<QPushButton*>("btnOK")->click();
    ASSERT_TRUE(waitUntil([&] { return currentUser->netState() == 0 && engine->IsSignedIn(); }))
        << "no chat connection followed";
    EXPECT_EQ(currentUser->presence(), 0);
    auto* status = window->mainPanel()->findChild<QPushButton*>("btnStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->icon().pixmap(16, 16).toImage(), QIcon(":/Res/StatusFlag/online.png").pixmap(16, 16).toImage());
    EXPECT_EQ(window->tray()->iconPath(), QStringLiteral(":/Res/TrayIcon/ICON_16.png"));
}

TEST_F(MainWindow, ClosingBeforeSignInQuitsAndAfterItAsksOverThePanel)
{
    // Before sign-in the close is accepted (the window is the one that
    // quits the program).
    EXPECT_TRUE(window->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    window->show();

    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    // The panel away from the screen's middle, at its top edge as people keep it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->move(screen.left() + screen.width() * 2 / 3 - window->width() / 2, screen.top());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    QuitAppTipWnd* prompt = Singleton<QuitAppTipWnd>::getInstance(false);
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_LE((prompt->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 1)
        << "prompt at " << prompt->x() << "," << prompt->y() << ", panel at " << window->x() << "," << window->y();
}

TEST_F(MainWindow, WithoutATrayClosingMinimisesAndThePanelMenuReachesSwitchUserAndQuit)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a system tray";
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());

    // "Minimise" in the close prompt: the window stays reachable.
    EXPECT_FALSE(window->close());
    window->slotProcessExit(false);
    EXPECT_TRUE(window->isVisible()) << "hidden, nothing could bring it back";
    EXPECT_TRUE(window->isMinimized());
    window->slotShowWindow();
    EXPECT_FALSE(window->isMinimized());

    // Switching user from the panel's own menu.
    QAction* switchUser = nullptr;
    for (QAction* action : window->mainPanel()->statusMenu()->actions()) {
        if (action->text() == QString::fromUtf8("切换用户"))
            switchUser = action;
    }
    ASSERT_TRUE(switchUser);
    switchUser->trigger();
    ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
    EXPECT_FALSE(window->mainPanel());
    // The number comes back once the sign-out's own writes are done.
    EXPECT_TRUE(
        waitUntil([&] { return part<QComboBox>("cbxAccount")->currentText().toStdString() == first().mobile; }));

    // And quitting from it.
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    QAction* quit = nullptr;
    for (QAction* action : window->mainPanel()->statusMenu()->actions()) {
        if (action->text() == QString::fromUtf8("退出"))
            quit = action;
    }
    ASSERT_TRUE(quit);
    bool quitInTime = true;
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer::singleShot(60000, [&] {
        quitInTime = false;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(quitInTime);
}

TEST_F(MainWindow, TrayExitQuitsAndTheWindowSignsOutOnItsWay)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    QAction* exit = nullptr;
    for (QAction* action : window->tray()->mainContextMenu()->actions()) {
        if (action->text() == QString::fromUtf8("退出"))
            exit = action;
    }
    ASSERT_TRUE(exit);
    bool quitInTime = true;
    QTimer::singleShot(0, exit, &QAction::trigger);
    QTimer::singleShot(60000, [&] {
        quitInTime = false;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(quitInTime);

    // The window goes as LumoApp::run ends: the chat sign-out of a quit.
    delete window;
    window = nullptr;
    EXPECT_FALSE(engine->IsSignedIn());
    EXPECT_EQ(currentUser, nullptr);
}

}  // namespace

static ::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new clienttest::LumoAppEnvironment);

// 我在线上, 忙碌 and 请勿打扰 while the chat is not connected sign in again:
// after 离线, and after the chat server went away and came back with the
// engine's own attempts kept far off. The chat connection comes back, the
// panel shows the chosen presence, and what is sent then arrives.
TEST_F(MainWindow, PresenceChosenWhileDisconnectedSignsInAgain)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    MainPain* main = window->mainPanel();
    engine->Connection().SetReconnectPauses(std::chrono::hours(1), std::chrono::hours(1));
    struct Row {
        const char* label;
        void (MainPain::*choose)();
        int presence;
    };
    const Row rows[] = {
        {"我在线上", &MainPain::slotOnline, 0},
        {"忙碌", &MainPain::slotBusy, 1},
        {"请勿打扰", &MainPain::slotDontDisturb, 2},
    };
    for (bool serverWentAway : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + (serverWentAway ? " after the server went away" : " after 离线"));
            if (serverWentAway) {
                stack.chat().stop();
                ASSERT_TRUE(waitUntil([&] { return currentUser->netState() == 2; }));
                ASSERT_TRUE(stack.chat().start()) << stack.chat().lastError();
            } else {
                main->slotOffline();
                ASSERT_EQ(currentUser->netState(), -1);
            }
            EXPECT_FALSE(engine->IsSignedIn());
            (main->*row.choose)();
            ASSERT_TRUE(waitUntil([&] { return currentUser->netState() == 0 && engine->IsSignedIn(); }))
                << "no chat connection followed; the log ends:\n"
                << logEnd();
            EXPECT_EQ(currentUser->presence(), row.presence);
            EXPECT_TRUE(window->mainPanel() == main) << "the panel stays";
        }
    }
}
