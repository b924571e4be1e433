/*
 * Tests two prompts by pressing their buttons: the notice shown when the user goes offline, and
 * the question asked when the program is closed. The notice chooses its text, its buttons and what
 * OK does from the offline reason and net state held by the current user, while the quit prompt
 * reports its choices through two signals. Both windows come from singleton holders and are
 * deleted after closing by a deferred delete, which the tests flush by hand before they ask the
 * holder whether it is empty.
 */
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "../FakeShellEngine.h"
#include "WidgetTestApp.h"
#include "ui/shell/logic/CurrentUser.h"
#include "ui/shell/widgets/OfflineNoticeWnd.h"
#include "ui/shell/widgets/QuitAppTipWnd.h"

namespace {

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

class OfflineNoticeTest : public ::testing::Test {
protected:
    OfflineNoticeTest()
    {
        // The current user has to exist before its fields are set; these are the credentials a
        // renewed sign-in must use.
        createCurrentUser();
        currentUser->userInfo().phone = "13800002222";
        currentUser->userInfo().userPswd = "stored1";
    }
    ~OfflineNoticeTest() override
    {
        // The window is destroyed before the user whose state it shows.
        Singleton<OfflineNoticeWnd>::destroyInstance();
        destroyCurrentUser();
    }
    // Sets the reason and net state before showing, so the notice is built from them. The tests
    // use -1 for an offline state and 0 for a connected one.
    OfflineNoticeWnd* notice(int reason, int net)
    {
        currentUser->setOfflineReason(reason);
        currentUser->setNetState(net);
        OfflineNoticeWnd* wnd = Singleton<OfflineNoticeWnd>::getInstance(true);
        wnd->showNotice();
        return wnd;
    }
    FakeShellEngine engine;
    shelltest::FakeShellWindows windows;
};

TEST_F(OfflineNoticeTest, APasswordChangeHasNoCancelAndOkReturnsToSignIn)
{
    OfflineNoticeWnd* wnd = notice(2, -1);
    EXPECT_TRUE(wnd->findChild<QPushButton*>("btnCancel")->isHidden());
    EXPECT_TRUE(wnd->findChild<QLabel*>("text")->text().startsWith("您的密码已被修改"));
    wnd->findChild<QPushButton*>("btnOK")->click();
    // The stored password no longer fits after a change, so OK goes to the sign-in window and no
    // login is tried with it.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"switchUser"}));
    EXPECT_TRUE(engine.logins.empty());
}

TEST_F(OfflineNoticeTest, ASignInElsewhereOffersBothAndOkSignsInWithTheStoredPassword)
{
    OfflineNoticeWnd* wnd = notice(1, -1);
    EXPECT_FALSE(wnd->findChild<QPushButton*>("btnCancel")->isHidden());
    EXPECT_TRUE(wnd->findChild<QLabel*>("text")->text().startsWith("您的账号在另一台电脑登录"));
    wnd->findChild<QPushButton*>("btnOK")->click();
    ASSERT_EQ(engine.logins.size(), 1u);
    EXPECT_EQ(engine.logins[0], std::make_pair(std::string("13800002222"), std::string("stored1")));
    // No event loop runs here, so the deferred delete would stay queued unless it is sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Singleton<OfflineNoticeWnd>::getInstance(false), nullptr) << "closing deleted it";
}

TEST_F(OfflineNoticeTest, OkWhileConnectedAgainOnlyCloses)
{
    OfflineNoticeWnd* wnd = notice(1, 0);
    wnd->findChild<QPushButton*>("btnOK")->click();
    EXPECT_TRUE(engine.logins.empty());
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_FALSE(wnd->isVisible());
}

// An empty vector means that the signal must not be emitted at all, which differs from one
// emission with false.
struct QuitCase {
    const char* name;
    bool quitChecked;
    bool minimumChecked;
    bool remember;
    const char* button;
    std::vector<bool> settings;
    std::vector<bool> quits;
};

TEST(QuitAppTipTest, ChoicesAndRememberingThem)
{
    // Cancel still emits the close setting when "remember" is ticked, but never quitApp. With
    // neither choice ticked, OK counts as not quitting.
    const QuitCase cases[] = {
        {"quit and remember", true, false, true, "btn_OK", {true, true}, {true}},
        {"quit only", true, false, false, "btn_OK", {}, {true}},
        {"neither checked", false, false, false, "btn_OK", {}, {false}},
        {"cancel remembers", true, false, true, "btn_Cancel", {true, true}, {}},
        {"minimise", false, true, true, "btn_OK", {false, false}, {false}},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* wnd = Singleton<QuitAppTipWnd>::getInstance(true);
        EXPECT_EQ(wnd->size(), QSize(342, 184));
        auto* quit = wnd->findChild<QRadioButton*>("btn_quit");
        auto* minimum = wnd->findChild<QRadioButton*>("btn_minimum");
        // An auto-exclusive radio button that is checked cannot be unchecked by setChecked(false),
        // so without this the "neither checked" case could not be set up.
        quit->setAutoExclusive(false);
        minimum->setAutoExclusive(false);
        quit->setChecked(c.quitChecked);
        minimum->setChecked(c.minimumChecked);
        wnd->findChild<QCheckBox*>("box_tip")->setChecked(c.remember);
        std::vector<bool> settings, quits;
        // The lambdas hold references to vectors of this pass. The window is deleted before the
        // pass ends, and its connections go with it.
        QObject::connect(wnd, &QuitAppTipWnd::signalSetCloseSetting, [&](bool b) { settings.push_back(b); });
        QObject::connect(wnd, &QuitAppTipWnd::quitApp, [&](bool b) { quits.push_back(b); });
        wnd->show();
        wnd->findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(quits, c.quits);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Singleton<QuitAppTipWnd>::getInstance(false), nullptr);
    }
}

}  // namespace
