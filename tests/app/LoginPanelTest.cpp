#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

#include "StackWindowFixture.h"
#include "directory/CmsTestServer.h"
#include "engine/CMsgEvents.h"
#include "app/MainPain.h"
#include "ui/prefs/widgets/FeedbackWnd.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/WeatherInfo.h"

// The sign-in panel in the main window, against the engine on the local
// stack: number checks, the sign-in roads and what a failure leaves.
namespace {

using namespace clienttest;

class LoginPanel : public StackWindow {};

TEST_F(LoginPanel, RefusesBadNumbersAndEmptyPasswordsWithoutAskingTheServer)
{
    struct Case {
        const char* mobile;
        const char* password;
        const char* tip;
    };
    const Case cases[] = {
        {"", "pw", "请输入正确的手机号"},
        {"1380013800", "pw", "请输入正确的手机号"},   // 10 characters
        {"12800138001", "pw", "请输入正确的手机号"},  // second digit 2
        {"16800138001", "pw", "请输入正确的手机号"},
        {"17800138001", "pw", "请输入正确的手机号"},
        {"13800138001", "", "请输入密码"},
    };
    const std::size_t asked = stack.directory().count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mobile);
        InputTipWnd::hideTip();
        signIn(c.mobile, c.password);
        EXPECT_EQ(tipText(), QString::fromUtf8(c.tip));
        EXPECT_FALSE(panel()->isWaiting());
    }
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(stack.directory().count(), asked) << "nothing reaches the directory server";
}

TEST_F(LoginPanel, UnregisteredNumberReturnsToTheInputsAndReleasesTheLock)
{
    signIn("13912345678", "whatever");
    EXPECT_TRUE(panel()->isWaiting()) << "an empty history checks the number first, waiting";
    ASSERT_TRUE(waitUntil([&] { return !panel()->isWaiting(); }));
    EXPECT_EQ(tipText(), QString::fromUtf8("号码未注册，请先注册"));
    EXPECT_EQ(engine->LockAccount("13912345678"), 0) << "the lock was released";
    engine->UnlockAccount();
}

TEST_F(LoginPanel, WrongPasswordShowsItsTipAndARetrySignsIn)
{
    signIn(first().mobile, "not-the-password");
    ASSERT_TRUE(waitUntil([&] { return tipText() == QString::fromUtf8("密码错误，请重新输入"); }))
        << tipText().toStdString();
    EXPECT_FALSE(panel()->isWaiting());
    signIn(first().mobile, first().password);
    EXPECT_TRUE(waitMainPanel()) << "the lock of the failed attempt was released";
}

// The balloon at the password field opens above its corner, over the number
// field: it covers none of the number.
TEST_F(LoginPanel, TheWrongPasswordTipLeavesTheNumberReadable)
{
    signIn(first().mobile, "not-the-password");
    ASSERT_TRUE(waitUntil([&] { return tipText() == QString::fromUtf8("密码错误，请重新输入"); }));
    QLineEdit* number = part<QComboBox>("cbxAccount")->lineEdit();
    number->setCursorPosition(0);
    const QRect cursor = number->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRect digits(number->mapToGlobal(cursor.topLeft()),
                       QSize(number->fontMetrics().horizontalAdvance(number->text()), cursor.height()));
    const QRect tip = InputTipWnd::current()->frameGeometry();
    EXPECT_FALSE(tip.intersects(digits)) << "tip " << tip.x() << "," << tip.y() << " " << tip.width() << "x"
                                         << tip.height() << ", number from " << digits.x() << "," << digits.y();
    EXPECT_EQ(tip.bottom(), part<QLineEdit>("editPwd")->mapToGlobal(QPoint()).y() - 1) << "still above the field";
}

// The wizards and the feedback window describe no dialog placement of their
// own: they open centred over the main window, not in the screen's corner
// (the main window away from the corner, where centred they fit on the
// screen).
TEST_F(LoginPanel, WizardsAndTheFeedbackWindowOpenOverTheMainWindow)
{
    window->move(260, 0);
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"registration", [&] { part<QPushButton>("btnRegister")->click(); }},
        {"SMS sign-in",
         [&] {
             fill(first().mobile, "");
             part<QPushButton>("btnGetPwd")->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRect shown;
        QTimer::singleShot(0, [&] {
            BaseWindow* wizard = panel()->wizard();
            ASSERT_TRUE(wizard);
            shown = wizard->frameGeometry();
            wizard->findChild<QPushButton*>("sysclose")->click();
        });
        c.open();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_LE((shown.center() - window->frameGeometry().center()).manhattanLength(), 1)
            << shown.x() << "," << shown.y();
    }

    window->slotShowFeedback();
    FeedbackWnd* feedback = Singleton<FeedbackWnd>::getInstance(false);
    ASSERT_TRUE(feedback);
    EXPECT_LE((feedback->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 1)
        << feedback->x() << "," << feedback->y();
    feedback->close();
}

TEST_F(LoginPanel, DirectoryFailuresReachThePanelByTheirCodes)
{
    // The directory's answers as the main window receives them.
    struct Case {
        int code;
        const char* message;
        const char* tip;      // at the password field
        const char* balloon;  // in the tray
    };
    const Case cases[] = {
        {7, "", "", "不能连接cms"}, {28, "", "", "连接超时"}, {0, "用户名或密码错误", "密码错误，请重新输入", ""},
        {0, "帐号已停用", "", ""},  // no "密码": nothing is passed on
        {5, "密码", "", ""},
    };
    // The attempts' own requests stay unanswered while the test runs.
    stack.directory().setAnswerDelay(std::chrono::minutes(5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        InputTipWnd::hideTip();
        QSignalSpy balloons(panel(), &Login::showIconMsg);
        signIn("13912345678", "pw");
        ASSERT_TRUE(panel()->isWaiting());
        auto* answer = new CMsgLogin;
        answer->AddRef();  // the bridge's reference, which the window gives back
        answer->result = false;
        answer->code = c.code;
        answer->message = c.message;
        answer->type = 0;
        window->msgHandler_loginCMS(answer);
        // Without a tray (offscreen has none) nobody would see the balloon:
        // its text points at the panel instead.
        const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
        EXPECT_EQ(tipText(), QString::fromUtf8(*c.balloon && !tray ? c.balloon : c.tip));
        if (*c.balloon) {
            ASSERT_EQ(balloons.count(), 1);
            EXPECT_EQ(balloons.at(0).at(0).toString(), QString::fromUtf8(c.balloon));
        } else {
            EXPECT_EQ(balloons.count(), 0);
        }
        const bool passedOn = *c.tip || *c.balloon;
        EXPECT_EQ(panel()->isWaiting(), !passedOn);
        if (!passedOn)
            part<QPushButton>("btnLoginCancel")->click();
        EXPECT_FALSE(panel()->isWaiting());
        EXPECT_EQ(engine->LockAccount("13912345678"), 0) << "the lock was released";
        engine->UnlockAccount();
    }
}

TEST_F(LoginPanel, SecondAttemptOnALockedNumberShowsTheBannerUntilTheNumberChanges)
{
    fill(first().mobile, first().password);
    panel()->on_btnLogin_clicked();
    panel()->on_btnLogin_clicked();
    EXPECT_TRUE(panel()->bannerShown());
    const QImage shot = panel()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, shot.height() - 1 - 63 + 13), QColor("#f9f3d0"));
    part<QComboBox>("cbxAccount")->setEditText(QString::fromStdString(second().mobile));
    EXPECT_FALSE(panel()->bannerShown());
}

TEST_F(LoginPanel, CheckBoxesFollowEachOther)
{
    auto* save = part<QCheckBox>("chkSavePwd");
    auto* autoLogin = part<QCheckBox>("chkAutoLogin");
    autoLogin->setChecked(true);
    EXPECT_TRUE(save->isChecked());
    save->setChecked(false);
    EXPECT_FALSE(autoLogin->isChecked());
}

TEST_F(LoginPanel, RememberedAccountSignsInAutomaticallyWithItsHashButNotAfterSwitchingUser)
{
    part<QCheckBox>("chkAutoLogin")->setChecked(true);
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());

    // Quitting and starting again: the newest flagged account signs in alone.
    // (The weather the sign-in asked for has arrived, so no event is left
    // queued for the window that goes.)
    ASSERT_TRUE(waitUntil([&] { return window->mainPanel()->weatherInfo()->canShow(); }));
    delete window;
    openWindow();
    ASSERT_TRUE(panel());
    EXPECT_TRUE(panel()->usesSavedHash());
    EXPECT_NE(part<QLineEdit>("editPwd")->text().toStdString(), first().password)
        << "the typed password is never refilled";
    ASSERT_TRUE(waitMainPanel()) << "signed in without a click";

    window->slotSwitchUser();
    ASSERT_TRUE(panel());
    // The panel reads the account once the sign-out has written it.
    EXPECT_TRUE(
        waitUntil([&] { return part<QComboBox>("cbxAccount")->currentText().toStdString() == first().mobile; }));
    waitUntil([] { return false; }, 1000);
    EXPECT_FALSE(panel()->isWaiting()) << "no automatic sign-in after a switch of user";
    EXPECT_FALSE(window->mainPanel());
    // The remembered hash still signs in, and the lock was released.
    EXPECT_TRUE(panel()->usesSavedHash());
    part<QPushButton>("btnLogin")->click();
    EXPECT_TRUE(waitMainPanel());
}

TEST_F(LoginPanel, RemovingARememberedAccountForgetsItsHistory)
{
    signIn(first().mobile, first().password);
    ASSERT_TRUE(waitMainPanel());
    window->slotSwitchUser();
    ASSERT_TRUE(waitUntil([&] { return panel()->accountList()->count() == 1; }));
    auto* item = qobject_cast<AccountItem*>(panel()->accountList()->itemWidget(panel()->accountList()->item(0)));
    ASSERT_TRUE(item);
    item->deleteButton()->click();
    EXPECT_EQ(panel()->accountList()->count(), 0);
    std::list<LastLoginInfo> history;
    engine->GetLoginHistory(history);
    EXPECT_TRUE(history.empty());
}

}  // namespace

static ::testing::Environment* const appEnvironment =
    ::testing::AddGlobalTestEnvironment(new clienttest::LumoAppEnvironment);
