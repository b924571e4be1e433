/*
 * Drives two sign-in dialogs through their own widgets, with a server double in each fixture's
 * Binding, and checks page texts, button states, signals and the password stored at the end. A
 * click starts a request, and its result comes back as an engine event that MainWindowRelay passes
 * on from the event queue, so a test has to run events with pumpUntil before it looks. The relay
 * and the server must stand before a dialog opens and outlast it. The input tip is shared by the
 * whole process, so the fixtures hide it after each test.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "../UiEngineBinding.h"
#include "engine/CMsgEvents.h"
#include "ui/signin/logic/WizardRoutes.h"

namespace signintest {

using uitest::hashOf;
using uitest::pumpUntil;

// Forwards what the main window forwards: number checks of purpose 0 and 1,
// directory sign-ins of request type 1; then releases the event.
class MainWindowRelay : public QObject {
    Q_OBJECT
public:
    // Both connections must be in place before a dialog sends its first request, or the result
    // would have no way back to it.
    MainWindowRelay()
    {
        IMEventHandler* bridge = Singleton<IMEventHandler>::getInstance(true);
        // Queued, so takeCheck runs from the event loop and not inside the bridge's emit. A test
        // that runs no events sees no result.
        connect(bridge, &IMEventHandler::checkMobile, this, &MainWindowRelay::takeCheck, Qt::QueuedConnection);
        connect(bridge, &IMEventHandler::loginCMS, this, &MainWindowRelay::takeLogin, Qt::QueuedConnection);
        setWizardResultSource(this);
    }
    // Clears the source so that no pointer to a destroyed relay stays behind for the next test.
    ~MainWindowRelay() override { setWizardResultSource(nullptr); }

signals:
    void checkMobile(CMsgBase* event);
    void loginCMS(CMsgBase* event);

public slots:
    void takeCheck(CMsgBase* event)
    {
        // The cast gives null for an event of another class, which is then not forwarded but still
        // released. The event itself must not be null.
        auto* check = dynamic_cast<CMsgCheckMobile*>(event);
        if (check && (check->purpose == 0 || check->purpose == 1))
            emit checkMobile(event);
        // Released once for each delivery, forwarded or not. A slot connected directly has already
        // run inside the emit; one that uses the event later needs a reference of its own.
        event->Release();
    }
    void takeLogin(CMsgBase* event)
    {
        // Same pattern as takeCheck: a sign-in of another request type is dropped here but still
        // gives up its reference.
        auto* login = dynamic_cast<CMsgLogin*>(event);
        if (login && login->type == 1)
            emit loginCMS(event);
        event->Release();
    }
};

// The base is built before the relay and destroyed after it, so the relay connects and disconnects
// while the engine binding still stands.
struct Binding : uitest::EngineBinding {
    MainWindowRelay relay;
};

}  // namespace signintest

#include "../shell/widgets/WidgetTestApp.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/shell/widgets/LinkLabel.h"
#include "ui/shell/widgets/PhoneNumEdit.h"
#include "ui/shell/widgets/ValidateEdit.h"
#include "ui/signin/widgets/NewRegisterDialog.h"
#include "ui/signin/widgets/PasswordStepThree.h"
#include "ui/signin/widgets/PasswordStepTwo.h"
#include "ui/signin/widgets/RegisterStepOne.h"
#include "ui/signin/widgets/RegisterStepThree.h"
#include "ui/signin/widgets/RegisterStepTwo.h"
#include "ui/signin/widgets/RegisterDialog.h"
#include "ui/shell/widgets/PassWordEdit.h"

namespace {

using namespace signintest;

::testing::Environment* const app = ::testing::AddGlobalTestEnvironment(shelltest::widgetEnvironment());

// A grab once the window has been polished and laid out, as the user sees it.
bool shot(QWidget* widget, const QString& name)
{
    // Handling one event can post others, such as a layout after a polish, so a single pass may
    // not be enough. The count is fixed: this settles the window but does not wait for a server.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return shelltest::saveGrab(widget, name);
}

::testing::Environment* const engineStop = ::testing::AddGlobalTestEnvironment(new uitest::EngineStop);

// Gives an empty string when no tip is up as well as when its text widget is not a label, so a
// test that expects "" is asking for no visible message.
QString tipText()
{
    InputTipWnd* tip = InputTipWnd::current();
    auto* label = tip ? qobject_cast<QLabel*>(tip->textLabel()) : nullptr;
    return label ? label->text() : QString();
}

// Holds one NewRegisterDialog at a time with its server and a spy on its cancel signal. Tests name
// the widgets by object name and wait for a step by its class.
class Wizard : public ::testing::Test {
protected:
    // Mode 0 is registration and mode 1 the SMS sign-in. An earlier window must be deleted first,
    // because wnd is simply overwritten.
    void open(int mode, const QString& number = QString())
    {
        wnd = new NewRegisterDialog(nullptr, number);
        // As in the panel's modal run: closing leaves the window to its owner.
        wnd->setAttribute(Qt::WA_DeleteOnClose, false);
        // Attached before the mode is set and the window shown, so a cancel sent by either would
        // be counted too.
        cancels = std::make_unique<QSignalSpy>(wnd, &NewRegisterDialog::cancel);
        wnd->setMode(mode);
        wnd->show();
    }
    ~Wizard() override
    {
        // The window goes before the members do, so the relay and the server are still there while
        // it is torn down. Objects left to deleteLater are then deleted by the explicit send, as
        // no event loop is running here to do it.
        InputTipWnd::hideTip();
        delete wnd;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Gives null for an unknown name or a wrong type. The callers use the result unchecked, so
    // renaming a widget in the dialog means changing the name here as well.
    template <typename T>
    T* child(const char* name)
    {
        return wnd->findChild<T*>(name);
    }
    int page() { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    QString text(const char* label) { return child<QLabel>(label)->text(); }
    QPushButton* step() { return child<QPushButton>("btnStep"); }
    // Waits until the current step is a T. The step changes only after an answer has come in, so
    // checking right after a click would be too early.
    template <typename T>
    bool reach()
    {
        return pumpUntil([&] { return dynamic_cast<T*>(wnd->currentStep()) != nullptr; });
    }
    // The code page once the directory double's code has arrived.
    bool codeSent()
    {
        // Both halves are needed: a result without the sent mark also sets the id but leaves the
        // countdown off, and the disabled button is what shows that the countdown runs.
        return pumpUntil([&] { return wnd->smsCodeId() == 1 && !child<QPushButton>("btnValidateTime")->isEnabled(); });
    }
    void typeCode(const QString& code) { child<ValidateEdit>("editValidate")->setText(code); }

    // Registration up to the code page.
    void registrationToCode(const QString& mobile)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The lines after
        // the call then run on whatever page the dialog has reached.
        open(0);
        child<QLineEdit>("editName")->setText("张三");
        child<PhoneNumEdit>("editPhone")->setText(mobile);
        // Name and number are enough for the button, since the terms box starts out checked.
        ASSERT_TRUE(step()->isEnabled());
        step()->click();
        ASSERT_TRUE(reach<RegisterStepTwo>());
        ASSERT_TRUE(codeSent());
    }

    // Declared first and so destroyed last, after the spy and after the window, which the
    // destructor body has already deleted.
    Binding binding;
    NewRegisterDialog* wnd = nullptr;
    std::unique_ptr<QSignalSpy> cancels;
};

// The whole registration: number, code, then password, ending with the row stored for the number
// and the request that reached the server.
TEST_F(Wizard, RegistrationRoadEndsSignedInWithTheNewPassword)
{
    registrationToCode("13900000009");
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("Lumo-注册"));
    EXPECT_EQ(page(), 1);
    EXPECT_FALSE(child<QCheckBox>("checkBoxTerm")->isVisible());
    shot(wnd, "wizard_register_code");
    // Four characters switch the button on; whether the code is right is for the server to say.
    EXPECT_FALSE(step()->isEnabled()) << "until the code has four characters";
    typeCode("1234");
    EXPECT_TRUE(step()->isEnabled());
    step()->click();
    ASSERT_TRUE(reach<RegisterStepThree>());
    EXPECT_EQ(page(), 2);
    // The user id is known before a password is chosen, and the final cancel signal carries the
    // same one.
    EXPECT_EQ(wnd->userId(), 5000u);
    EXPECT_EQ(step()->text(), QStringLiteral("注册帐号"));
    EXPECT_EQ(child<QLineEdit>("editPwd")->echoMode(), QLineEdit::Password);

    QSignalSpy registered(wnd, &NewRegisterDialog::registerSignal);
    child<QLineEdit>("editPwd")->setText("abc123");
    // Differs from the first password in its last character only. The click must show the hint and
    // leave the page where it is, as the second field is then corrected in place.
    child<QLineEdit>("editPwdAg")->setText("abc124");
    step()->click();
    EXPECT_EQ(text("labelPwdAgPmt"), QStringLiteral("两次输入密码不一致，请重新输入"));
    child<QLineEdit>("editPwdAg")->setText("abc123");
    shot(wnd, "wizard_register_password");
    step()->click();
    // Success is reported through cancel as well: the first argument is 2 and the second the user
    // id, where closing the window gives 1 and 0.
    ASSERT_TRUE(pumpUntil([&] { return cancels->size() == 1; }));
    EXPECT_EQ(cancels->at(0).at(0).toInt(), 2);
    EXPECT_EQ(cancels->at(0).at(1).toUInt(), 5000u);
    ASSERT_EQ(registered.size(), 1);
    // The signal carries the password as typed, while the stored row below holds its hash.
    EXPECT_EQ(registered.at(0).at(0).toString(), QStringLiteral("13900000009"));
    EXPECT_EQ(registered.at(0).at(1).toString(), QStringLiteral("abc123"));
    RegCmsInfo row;
    ASSERT_TRUE(CSLMWork::GetInstance()->GetRegCmsInfo("13900000009", row));
    EXPECT_EQ(row.user_pswd, hashOf("abc123"));
    const auto sent = binding.server.received();
    // Other requests surround the sign-up, so all of them are searched and one match is enough.
    // The name test comes first, so the JSON of other requests is not looked into.
    bool named = false;
    for (const auto& r : sent)
        named = named || (r.name == "user/signup" && r.json["rawdata"]["realname"].asString() == "张三");
    EXPECT_TRUE(named) << "the sign-up carries the typed name";
}

// The SMS road for a registered number: the same three pages, but with the password steps and no
// name field.
TEST_F(Wizard, SmsSignInRoadSetsANewPassword)
{
    open(1, "13800000000");
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("Lumo-动态登录"));
    EXPECT_FALSE(child<QLineEdit>("editName")->isVisible());
    EXPECT_EQ(child<PhoneNumEdit>("editPhone")->text(), QStringLiteral("13800000000"));
    shot(wnd, "wizard_password_number");
    step()->click();
    ASSERT_TRUE(reach<PasswordStepTwo>());
    ASSERT_TRUE(codeSent());
    shot(wnd, "wizard_password_code");

    typeCode("12");
    EXPECT_FALSE(step()->isEnabled());
    // A click on a disabled button does nothing, so the slot is called directly to reach its own
    // check of the code. That check shows the tip and empties the field.
    wnd->on_btnStep_clicked();
    EXPECT_EQ(tipText(), QStringLiteral("验证码不正确，请重新输入"));
    EXPECT_TRUE(child<ValidateEdit>("editValidate")->text().isEmpty());
    typeCode("1234");
    step()->click();
    ASSERT_TRUE(reach<PasswordStepThree>());
    EXPECT_EQ(step()->text(), QStringLiteral("修改密码"));

    // This road checks the length only: a blank inside passes.
    child<QLineEdit>("editPwd")->setText("new 12");
    // Six characters with a blank. The registration road refuses such a password, so this value
    // tells the two rules apart.
    child<QLineEdit>("editPwdAg")->setText("new 12");
    shot(wnd, "wizard_password_password");
    step()->click();
    ASSERT_TRUE(pumpUntil([&] { return cancels->size() == 1; }));
    EXPECT_EQ(cancels->at(0).at(0).toInt(), 2);
    RegCmsInfo row;
    ASSERT_TRUE(CSLMWork::GetInstance()->GetRegCmsInfo("13800000000", row));
    EXPECT_EQ(row.user_pswd, hashOf("new 12"));
}

// The number check alone turns mode 1 into registration: the dialog shows the first page again
// with the name fields, and keeps the terms box hidden.
TEST_F(Wizard, AnUnregisteredNumberTurnsTheSmsRoadIntoRegistration)
{
    open(1, "13900000001");
    step()->click();
    ASSERT_TRUE(reach<RegisterStepOne>());
    EXPECT_EQ(wnd->windowTitle(), QStringLiteral("Lumo-注册"));
    // isHidden asks only about the widget itself, so the result does not depend on whether its
    // parents are on the screen.
    EXPECT_FALSE(child<QLineEdit>("editName")->isHidden());
    EXPECT_FALSE(child<QLabel>("labelName")->isHidden());
    EXPECT_TRUE(child<QCheckBox>("checkBoxTerm")->isHidden());
    EXPECT_EQ(page(), 0);
}

TEST_F(Wizard, ARegisteredNumberOffersTheSignInLink)
{
    open(0);
    child<QLineEdit>("editName")->setText("李四");
    child<PhoneNumEdit>("editPhone")->setText("13800000000");
    step()->click();
    // The button's click returns before the answer is there, so the hint is waited for. The button
    // is then off, which leaves the link as the way on.
    ASSERT_TRUE(pumpUntil([&] { return text("labelPhonePmt") == QStringLiteral("您的号码已注册，请直接"); }));
    EXPECT_FALSE(step()->isEnabled());
    LinkLabel* link = nullptr;
    // There may be several links in the dialog. The loop keeps the last visible one and ends with
    // null if none is shown.
    for (LinkLabel* l : wnd->findChildren<LinkLabel*>())
        link = l->isVisible() ? l : link;
    ASSERT_TRUE(link);
    shot(wnd, "wizard_register_registered");
    QSignalSpy back(wnd, &NewRegisterDialog::loginSignal);
    // Emitted by hand in place of a mouse click, so the test needs no position of the link's text.
    emit link->labelClicked();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.at(0).at(0).toString(), QStringLiteral("13800000000"));
}

TEST_F(Wizard, FirstPageChecksNameAndNumber)
{
    open(0);
    shot(wnd, "wizard_register_number");
    struct Case {
        const char* name;
        const char* number;
        bool enabled;
        const char* phoneHint;
    };
    // The good number after the bad ones shows that the hint goes back to its first text. It must
    // also stay last, as the terms checks below start from an enabled button.
    const Case numbers[] = {
        {"147 passes", "14712345678", true, "请输入正确手机号,以便接收验证码"},
        {"140 fails", "14012345678", false, "您输入的手机号错误，请重新输入"},
        {"170 fails", "17012345678", false, "您输入的手机号错误，请重新输入"},
        {"154 fails", "15412345678", false, "您输入的手机号错误，请重新输入"},
        {"186 passes", "18612345678", true, "请输入正确手机号,以便接收验证码"},
    };
    child<QLineEdit>("editName")->setText("王五");
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.name);
        // Emptied first, so each number is judged from an empty field and not as a change of the
        // one before.
        child<PhoneNumEdit>("editPhone")->clear();
        child<PhoneNumEdit>("editPhone")->setText(c.number);
        EXPECT_EQ(step()->isEnabled(), c.enabled);
        EXPECT_EQ(text("labelPhonePmt"), QString::fromUtf8(c.phoneHint));
    }
    child<QCheckBox>("checkBoxTerm")->setChecked(false);
    EXPECT_FALSE(step()->isEnabled()) << "terms not accepted";
    child<QCheckBox>("checkBoxTerm")->setChecked(true);
    EXPECT_TRUE(step()->isEnabled());

    struct NameCase {
        const char* name;
        const char* typed;
        const char* nameHint;
        const char* tip;
    };
    // Only the bad character raises a tip; the other two faults are told by the label alone. The
    // last name has 17 characters, one over the limit of 16.
    const NameCase names[] = {
        {"blanks", "   ", "姓名不能为空，请输入您的真实姓名", ""},
        {"exclamation mark", "张三!", "请输入您的真实姓名，不能全为空格", "输入姓名不合法，请重新输入"},
        {"17 characters", "abcdefghijklmnopq", "姓名不能超过16位，请输入您的真实姓名", ""},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name);
        // Without this the tip from the exclamation mark would still be up for the row after it,
        // which expects none.
        InputTipWnd::hideTip();
        child<QLineEdit>("editName")->setText(c.typed);
        // Called directly, so the name is checked whatever state the button is in.
        wnd->on_btnStep_clicked();
        EXPECT_EQ(text("labelNamePmt"), QString::fromUtf8(c.nameHint));
        EXPECT_EQ(tipText(), QString::fromUtf8(c.tip));
    }
    EXPECT_TRUE(binding.server.received().empty()) << "no check was sent";
}

// Steps the countdown by hand, asks for a second code, then lets the sign-up fail in several ways
// while the wizard stays on the code page.
TEST_F(Wizard, CodePageCountsDownAndAnswersTheServerCodes)
{
    registrationToCode("13900000009");
    auto* codeButton = child<QPushButton>("btnValidateTime");
    auto* two = dynamic_cast<SmsCodeStep*>(wnd->currentStep());
    ASSERT_TRUE(two->repeatTimer()->isActive());
    EXPECT_EQ(two->repeatTimer()->interval(), 1000);
    // The test drives the page's timer itself.
    two->repeatTimer()->stop();
    // The countdown starts at 60 and each call takes one off: the first shows 59, the 59th shows
    // 1, and the call after the loop ends it and frees the button.
    for (int left = 59; left >= 1; --left) {
        two->setTime();
        ASSERT_EQ(codeButton->text(), QStringLiteral("已发送  %1s").arg(left));
        ASSERT_FALSE(codeButton->isEnabled());
    }
    two->setTime();
    EXPECT_EQ(codeButton->text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(codeButton->isEnabled());
    const size_t before = binding.server.count();
    codeButton->click();
    // Read before any events run: the click itself puts the count back to 60, while the timer and
    // the disabled button are waited for below.
    EXPECT_EQ(two->countdown(), 60);
    ASSERT_TRUE(pumpUntil([&] { return !codeButton->isEnabled() && two->repeatTimer()->isActive(); }));
    EXPECT_GT(binding.server.count(), before) << "another code was asked for";

    struct Case {
        const char* name;
        int code;
        const char* serverText;
        const char* tip;
    };
    // The two negative codes have fixed texts, so the server's "x" must not show. Code 1003 shows
    // the server's words, or a default when they are empty.
    const Case cases[] = {
        {"wrong code", -22002, "x", "验证码不正确!"},
        {"expired code", -22016, "x", "验证码过期，请重新获取验证码!"},
        {"wrong code in the server's words", 1003, "验证码错误，请核对短信", "验证码错误，请核对短信"},
        {"wrong code without a text", 1003, "", "验证码错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputTipWnd::hideTip();
        // Replaces the server's answer to every later sign-up, so each row sets its own before the
        // click.
        binding.server.setRawAnswer(
            "user/signup",
            lumo::testing::CmsTestServer::styled(lumo::testing::CmsTestServer::envelope({}, c.code, c.serverText)));
        // Typed anew for each row, because a failure empties the field and so switches the button
        // off.
        typeCode("1234");
        step()->click();
        ASSERT_TRUE(pumpUntil([&] { return tipText() == QString::fromUtf8(c.tip); }));
        // A failed code ends the countdown early, so the user can ask for a new one at once
        // instead of waiting out the 60 seconds.
        EXPECT_FALSE(two->repeatTimer()->isActive());
        EXPECT_EQ(codeButton->text(), QStringLiteral("获取验证码"));
        EXPECT_TRUE(codeButton->isEnabled());
        EXPECT_TRUE(child<ValidateEdit>("editValidate")->text().isEmpty());
        // Compares addresses: the page must be the same object as before, not a new one of the
        // same class.
        EXPECT_EQ(dynamic_cast<RegisterStepTwo*>(wnd->currentStep()), two) << "the road stays";
    }

    QSignalSpy balloons(wnd, &NewRegisterDialog::showIconMsg);
    // Comes last, as later requests of this client would be refused too. A lost connection is
    // reported by signal, not by a tip.
    CSLMWork::GetInstance()->CmsClient().SetUrl(lumo::testing::CmsTestServer::refusedUrl());
    typeCode("1234");
    step()->click();
    ASSERT_TRUE(pumpUntil([&] { return balloons.size() == 1; }));
    EXPECT_EQ(balloons.at(0).at(0).toString(), QStringLiteral("当前网络不可用，请检查你的网络设置!"));
}

// Hands the dialog a code result in which only the id is set: the id is taken over, but no
// countdown starts.
TEST_F(Wizard, ACodeResultWithoutTheSentMarkStartsNoCountdown)
{
    open(1, "13800000000");
    // Set by hand, because the first page is skipped and the step is put in directly.
    wnd->setNumber("13800000000");
    wnd->replaceStep(new PasswordStepTwo);
    auto* two = dynamic_cast<SmsCodeStep*>(wnd->currentStep());
    ASSERT_TRUE(pumpUntil([&] { return two->repeatTimer()->isActive(); }));
    // The page's own request has started the timer. It is stopped here so that the check at the
    // end can tell whether the handler started it again.
    two->repeatTimer()->stop();
    auto* event = new CMsgApplyDynamicAccess;
    event->validid = 57;
    // The direct call goes round the relay's queue, so the reference is taken by hand before the
    // handler gets the event.
    event->AddRef();
    wnd->msgHandler_applyDynamicAccess(event);
    // 57 differs from the 1 that the server double gives, so the value can only come from this
    // event.
    EXPECT_EQ(wnd->smsCodeId(), 57);
    EXPECT_FALSE(two->repeatTimer()->isActive());
}

TEST_F(Wizard, ClosingAtAnyPageCancelsWithoutSignIn)
{
    // Stage 0 closes on the number page, 1 on the code page and 2 on the password page. Each round
    // opens a new dialog with a new spy, so its count starts at zero.
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        open(0);
        if (stage == 1)
            wnd->replaceStep(new RegisterStepTwo);
        if (stage == 2)
            wnd->replaceStep(new RegisterStepThree);
        wnd->findChild<QPushButton*>("sysclose")->click();
        // At least one, since only the first report is fixed: 1 for closed and no user id.
        ASSERT_GE(cancels->size(), 1);
        EXPECT_EQ(cancels->at(0).at(0).toInt(), 1);
        EXPECT_EQ(cancels->at(0).at(1).toUInt(), 0u);
        delete wnd;
        // Set to null so that the fixture's destructor does not delete the last window a second
        // time.
        wnd = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// ---- The older dialog

class LegacyDialog : public ::testing::Test {
protected:
    ~LegacyDialog() override
    {
        InputTipWnd::hideTip();
        delete dlg;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Takes the number first and the mode second, the other way round from Wizard::open. The modes
    // mean the same.
    void open(const QString& number, int mode)
    {
        dlg = new RegisterDialog(number, mode);
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        cancels = std::make_unique<QSignalSpy>(dlg, &RegisterDialog::cancel);
        dlg->show();
    }
    // Finds the button by its place within its parent, so moving it in the dialog means changing
    // the rectangle here. The result is null when nothing matches, and callers use it unchecked.
    QPushButton* next()
    {
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
            if (b->geometry() == QRect(115, 240, 190, 32))
                return b;
        }
        return nullptr;
    }
    QPushButton* codeButton()
    {
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
            if (b->geometry() == QRect(235, 70, 100, 30))
                return b;
        }
        return nullptr;
    }
    // Counts only labels that can be seen, so a text waiting on a hidden page is no match. An
    // expected size of 1 also rules out the same hint showing twice.
    QList<QLabel*> visibleLabels(const QString& text)
    {
        QList<QLabel*> out;
        for (QLabel* l : dlg->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text() == text)
                out << l;
        }
        return out;
    }

    Binding binding;
    RegisterDialog* dlg = nullptr;
    std::unique_ptr<QSignalSpy> cancels;
};

// The same road as the SMS sign-in of the newer wizard, with widgets found by place or type.
TEST_F(LegacyDialog, SmsSignInSetsANewPassword)
{
    open("13800000000", 1);
    EXPECT_EQ(dlg->size(), QSize(420, 299));
    QPushButton* close = nullptr;
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        close = b->geometry() == QRect(389, 2, 29, 18) ? b : close;
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(next()->isEnabled()) << "more than ten characters";
    shot(dlg, "legacy_register_number");
    next()->click();
    // Pages count from 1 here, where the newer wizard's stack counts from 0.
    ASSERT_TRUE(pumpUntil([&] { return dlg->page() == 2 && dlg->repeatTimer()->isActive(); }));
    EXPECT_FALSE(codeButton()->isEnabled());
    dlg->findChild<ValidateEdit*>()->setText("1234");
    next()->click();
    ASSERT_TRUE(pumpUntil([&] { return dlg->page() == 3; }));
    EXPECT_EQ(next()->text(), QStringLiteral("修改密码"));
    EXPECT_EQ(visibleLabels(QStringLiteral("请您设置新密码")).size(), 1);
    const auto edits = dlg->findChildren<PassWordEdit*>();
    ASSERT_EQ(edits.size(), 2);
    // findChildren gives the two fields in a fixed order, the new password first and its
    // repetition second. They differ in the last character.
    edits[0]->setText("abcdef");
    edits[1]->setText("abcdeg");
    next()->click();
    EXPECT_EQ(visibleLabels(QStringLiteral("两次输入密码不一致，请重新输入")).size(), 1);
    edits[1]->setText("abcdef");
    shot(dlg, "legacy_register_password");
    next()->click();
    ASSERT_TRUE(pumpUntil([&] { return cancels->size() == 1; }));
    EXPECT_EQ(cancels->at(0).at(0).toInt(), 2);
    RegCmsInfo row;
    ASSERT_TRUE(CSLMWork::GetInstance()->GetRegCmsInfo("13800000000", row));
    EXPECT_EQ(row.user_pswd, hashOf("abcdef"));
}

// Two dialogs in one test: the first turns from sign-in to registration, the second from
// registration to the sign-in link.
TEST_F(LegacyDialog, UnregisteredNumberTurnsToRegistrationAndRegisteredOffersSignIn)
{
    open("13900000001", 1);
    next()->click();
    ASSERT_TRUE(pumpUntil([&] { return dlg->mode() == 0; }));
    EXPECT_EQ(dlg->page(), 1);
    EXPECT_EQ(tipText(), QStringLiteral("您的号码未注册，请先注册"));
    delete dlg;
    // open overwrites the pointer, so the first dialog has to be gone before the second is made.
    dlg = nullptr;

    open("13800000000", 0);
    // Only a starting value, null if there are fewer than two fields. The loop below replaces it
    // with the field found by its place.
    auto* name = dlg->findChildren<QLineEdit*>().value(1);
    struct Case {
        const char* typed;
        const char* hint;
    };
    const Case names[] = {{"", "真实姓名不能为空，请输入您的真实姓名"},
                          {"abcdefghijklmnopq", "真实姓名不能超过16位，请输入您的真实姓名"}};
    for (const Case& c : names) {
        SCOPED_TRACE(c.typed);
        for (QLineEdit* e : dlg->findChildren<QLineEdit*>()) {
            if (e->geometry() == QRect(125, 120, 190, 30))
                name = e;
        }
        name->setText(c.typed);
        next()->click();
        EXPECT_EQ(visibleLabels(QString::fromUtf8(c.hint)).size(), 1);
    }
    name->setText("张三");
    next()->click();
    ASSERT_TRUE(pumpUntil([&] { return !visibleLabels(QStringLiteral("您的号码已注册，请直接登录")).isEmpty(); }));
    EXPECT_FALSE(next()->isEnabled());
    QSignalSpy back(dlg, &RegisterDialog::loginSignal);
    // Emits for each visible link, so the single loginSignal expected below also shows that just
    // one link was on view.
    for (LinkLabel* link : dlg->findChildren<LinkLabel*>()) {
        if (link->isVisible())
            emit link->labelClicked();
    }
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.at(0).at(0).toString(), QStringLiteral("13800000000"));
    // Escape counts as closing: the report is 1, as for the close button of the newer wizard.
    QTest::keyClick(dlg, Qt::Key_Escape);
    ASSERT_GE(cancels->size(), 1);
    EXPECT_EQ(cancels->at(0).at(0).toInt(), 1);
}

}  // namespace

#include "NewRegisterDialogTest.moc"
