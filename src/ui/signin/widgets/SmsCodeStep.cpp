/*
 * Drives the SMS code page for both registration and sign-in, with one constructor flag choosing
 * the images, request and following page. build() connects everything and immediately asks the
 * window for a code; the window's getcheckcode signal then starts a one-second timer that
 * setTime() counts down. stepAction() submits the typed code together with the window's SMS code
 * id. The outcome reaches takeResult() through a slot of the derived class, and either replaces
 * the step or makes the code button available again.
 */
#include "ui/signin/widgets/SmsCodeStep.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "engine/CSLMWork.h"
#include "records/CmsLoginParams.h"
#include "ui/shell/widgets/ValidateEdit.h"
#include "ui/signin/widgets/NewRegisterDialog.h"
#include "ui/signin/widgets/PasswordStepThree.h"
#include "ui/signin/widgets/PasswordStepTwo.h"
#include "ui/signin/widgets/RegisterStepThree.h"
#include "ui/signin/widgets/RegisterStepTwo.h"
#include "ui/signin/widgets/WizardPageTools.h"

using namespace wizardpage;

namespace {
// The directory server's answer to a wrong SMS code.
constexpr int kWrongSmsCode = 1003;
}  // namespace

SmsCodeStep::SmsCodeStep(bool signInRoad) : signIn(signInRoad)
{}

void SmsCodeStep::build(NewRegisterDialog* wnd)
{
    number = wnd->number();
    showPage(wnd, 1);
    // Parented to the step, so replacing and destroying the step also ends the countdown.
    timer = new QTimer(this);
    if (auto* stage = wnd->findChild<QLabel*>("labelStage2"))
        stage->setPixmap(QPixmap(signIn ? ":/Res/Register/pstep2.png" : ":/Res/Register/rstep2.png"));
    labelPmt = wnd->findChild<QLabel*>("labelPmt");
    if (labelPmt)
        labelPmt->setText("请填写短信中的验证码");
    btnValidateTime = wnd->findChild<QPushButton*>("btnValidateTime");
    btnValidateTime->setText("已发送 60秒");
    editValidate = wnd->findChild<ValidateEdit*>("editValidate");
    // Reused by object name when an earlier build already placed one in the window.
    if (!editValidate) {
        editValidate = new ValidateEdit(wnd);
        editValidate->setObjectName("editValidate");
        editValidate->setFixedSize(165, 30);
        if (auto* row = wnd->findChild<QHBoxLayout*>("validateLayout"))
            row->insertWidget(2, editValidate);
    }
    if (!signIn) {
        if (auto* terms = wnd->findChild<QCheckBox*>("checkBoxTerm"))
            terms->hide();
        if (auto* terms = wnd->findChild<QLabel*>("labelTerm"))
            terms->hide();
    }
    btnStep = wnd->findChild<QPushButton*>("btnStep");
    btnStep->setText(tr("下一步"));
    btnStep->setEnabled(false);

    connect(wnd, &NewRegisterDialog::getcheckcode, this, &SmsCodeStep::getcheckcodefun);
    // The casts are valid only if the flag matches the real class: RegisterStepTwo passes false,
    // and the sign-in road must be a PasswordStepTwo. A mismatch would be undefined behaviour.
    if (signIn)
        connect(wnd, &NewRegisterDialog::receiveLogin, static_cast<PasswordStepTwo*>(this),
                &PasswordStepTwo::receiveLoginFun);
    else
        connect(wnd, &NewRegisterDialog::receiveRegisterResult, static_cast<RegisterStepTwo*>(this),
                &RegisterStepTwo::receiveRegisterResultFun);
    connect(timer, &QTimer::timeout, this, &SmsCodeStep::setTime);
    connect(this, &SmsCodeStep::resend, wnd, &NewRegisterDialog::reSend);
    connect(btnValidateTime, &QPushButton::clicked, this, &SmsCodeStep::on_btnValidateTime_clicked);
    connect(editValidate, &ValidateEdit::already, this, &SmsCodeStep::alreadyValidate);
    connect(editValidate, &ValidateEdit::notready, this, &SmsCodeStep::notReady);
    // Signal chained to signal: finishing the input emits the button's clicked, so the code is
    // submitted as if the button had been pressed.
    connect(editValidate, SIGNAL(inputEnd()), btnStep, SIGNAL(clicked()));
    connect(this, &SmsCodeStep::showIconMsg, wnd, &NewRegisterDialog::showIconMsg);
    // Must stay last. It emits resend(), which would be lost if the connection to the window's
    // reSend() did not exist yet, and the reply needs the getcheckcode connection.
    on_btnValidateTime_clicked();
}

void SmsCodeStep::on_btnValidateTime_clicked()
{
    // Only the counter restarts here; the timer waits for getcheckcodefun().
    count = 60;
    emit resend();
}

void SmsCodeStep::getcheckcodefun(bool)
{
    btnValidateTime->setEnabled(false);
    editValidate->setFocus();
    // Calling start() on a running QTimer would restart its interval, so a repeated reply during
    // the countdown leaves the current tick alone.
    if (!timer->isActive())
        timer->start(1000);
}

void SmsCodeStep::setTime()
{
    // From 60, the first tick shows 59 and the sixtieth reaches 0. That last call replaces the
    // "0s" text at once, stops the timer and enables the button for another request.
    --count;
    btnValidateTime->setText(tr("已发送  %1s").arg(count));
    if (count <= 0) {
        timer->stop();
        btnValidateTime->setText(tr("获取验证码"));
        btnValidateTime->setEnabled(true);
    }
}

void SmsCodeStep::alreadyValidate()
{
    btnStep->setEnabled(true);
}

void SmsCodeStep::notReady()
{
    btnStep->setEnabled(false);
}

void SmsCodeStep::stepAction(NewRegisterDialog* wnd)
{
    // Without a positive id there is no SMS request to match the code against, so neither road
    // contacts the engine.
    if (wnd->smsCodeId() <= 0) {
        tipAt(editValidate, "验证码错误，请重新获取验证码");
        return;
    }
    const QString code = editValidate->text();
    CSLMWork* engine = CSLMWork::GetInstance();
    // Registration returns inside this branch; the empty and four-character checks below serve the
    // sign-in road.
    if (!signIn) {
        CmsLoginParams params;
        params.mobile = number.toStdString();
        params.realname = wnd->fullName().toStdString();
        params.validcode = code.toStdString();
        params.validid = wnd->smsCodeId();
        params.country = "cn";
        params.language = "zh";
        engine->AsyncSignup(params);
        return;
    }
    if (code.isEmpty()) {
        tipAt(editValidate, "验证码不能为空，请输入验证码");
        editValidate->setFocus();
        return;
    }
    // Any other length, such as "123", clears the field so the user starts afresh, and no request
    // is made.
    if (code.size() != 4) {
        editValidate->clear();
        editValidate->setFocus();
        tipAt(editValidate, "验证码不正确，请重新输入");
        return;
    }
    engine->AsyncLoginDynamic(number.toStdString(), code.toStdString(), wnd->smsCodeId(), CmsDeviceInfo(), CmsAppInfo(),
                              "zh", "cn");
}

void SmsCodeStep::resetCodeButton(const QString& tip)
{
    tipAt(editValidate, tip);
    // Ends the wait early so a new code can be requested at once. Stopping the timer also lets
    // getcheckcodefun() start it again, and the next click sets the counter back to 60.
    timer->stop();
    btnValidateTime->setText(tr("获取验证码"));
    btnValidateTime->setEnabled(true);
    editValidate->clear();
    editValidate->setFocus();
}

void SmsCodeStep::takeResult(bool success, int code, NewRegisterDialog* wnd)
{
    if (success) {
        // The step may be on its way out once replaceStep() is called, so nothing after it touches
        // the members.
        if (signIn)
            wnd->replaceStep(new PasswordStepThree);
        else
            wnd->replaceStep(new RegisterStepThree);
        return;
    }
    // A network failure keeps the typed code and the running countdown. The code faults below go
    // through resetCodeButton(), which clears the field; -22016 does so only when registering.
    if (code == 7)
        emit showIconMsg("当前网络不可用，请检查你的网络设置!");
    else if (code == -22002)
        resetCodeButton("验证码不正确!");
    else if (code == -22016 && !signIn)
        resetCodeButton("验证码过期，请重新获取验证码!");
    else if (code == kWrongSmsCode)
        resetCodeButton(wnd->serverText().isEmpty() ? QStringLiteral("验证码错误") : wnd->serverText());
}
