/*
 * Sets the password at the end of both roads, with signIn choosing between them. For the SMS
 * sign-in the button checks the fields and sends the new password straight away. For registration
 * it first signs in to the directory, and takeLogin() sends the password once that has succeeded.
 * Both roads end in receivePsdResultFun(), which closes the wizard or empties the fields for
 * another try.
 */
#include "ui/signin/widgets/PasswordSetStep.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/CSLMWork.h"
#include "records/CmsLoginParams.h"
#include "ui/shell/logic/InputValidator.h"
#include "ui/signin/logic/WizardChecks.h"
#include "ui/signin/widgets/NewRegisterDialog.h"
#include "ui/signin/widgets/RegisterStepThree.h"
#include "ui/signin/widgets/WizardPageTools.h"

using namespace wizardpage;

PasswordSetStep::PasswordSetStep(bool signInRoad) : signIn(signInRoad)
{}

void PasswordSetStep::build(NewRegisterDialog* wnd)
{
    showPage(wnd, 2);
    // The labels and fields belong to the wizard's window and are looked up by name, so the window
    // must be loaded before this runs.
    labelPwdPmt = wnd->findChild<QLabel*>("labelPwdPmt");
    labelPwdAgPmt = wnd->findChild<QLabel*>("labelPwdAgPmt");
    showHint(labelPwdPmt, tr("请输入6-16位大小写字母或数字字符"));
    showHint(labelPwdAgPmt, tr("请确保两次输入密码一致"));
    editPwd = wnd->findChild<QLineEdit*>("editPwd");
    editPwdAg = wnd->findChild<QLineEdit*>("editPwdAg");
    editPwd->setEchoMode(QLineEdit::Password);
    editPwdAg->setEchoMode(QLineEdit::Password);
    if (auto* stage = wnd->findChild<QLabel*>("labelStage3"))
        stage->setPixmap(QPixmap(signIn ? ":/Res/Register/pstep3.png" : ":/Res/Register/rstep3.png"));
    if (auto* button = wnd->findChild<QPushButton*>("btnStep")) {
        button->setText(signIn ? tr("修改密码") : tr("注册帐号"));
        button->setEnabled(true);
    }

    if (!signIn) {
        // The cast is not checked at run time: an object built with signIn false must really be a
        // RegisterStepThree. Only registration listens for the sign-in result here, since the SMS
        // road has signed in before this page.
        connect(wnd, &NewRegisterDialog::receiveLogin, static_cast<RegisterStepThree*>(this),
                &RegisterStepThree::receiveLoginFun);
        connect(this, &PasswordSetStep::showIconMsg, wnd, &NewRegisterDialog::showIconMsg);
        connect(this, &PasswordSetStep::registerSignal, wnd, &NewRegisterDialog::registerSignal);
    }
    connect(wnd, &NewRegisterDialog::receivePsdResult, this, &PasswordSetStep::receivePsdResultFun);
    connect(this, &PasswordSetStep::cancel, wnd, &NewRegisterDialog::cancel);
    connect(editPwd, &QLineEdit::textChanged, this, &PasswordSetStep::slotPwdChange);
    connect(editPwdAg, &QLineEdit::textChanged, this, &PasswordSetStep::slotPwdAgChange);
}

void PasswordSetStep::slotPwdChange(QString)
{
    // Typing puts the neutral hint back over an error left by the last click.
    showHint(labelPwdPmt, tr("请输入6-16位大小写字母或数字字符"));
}

void PasswordSetStep::slotPwdAgChange(QString)
{
    showHint(labelPwdAgPmt, tr("请确保两次输入密码一致"));
}

void PasswordSetStep::stepAction(NewRegisterDialog* wnd)
{
    CSLMWork* engine = CSLMWork::GetInstance();
    if (!signIn) {
        // Kept in a member because takeLogin() needs the same password when the answer arrives,
        // whatever the field holds by then.
        password = editPwd->text();
        repeated = editPwdAg->text();
        InputValidator check;
        if (!check.isPassword(password.toStdString())) {
            showError(labelPwdPmt, "请输入6-16位大小写字母或数字字符");
            return;
        }
        if (!check.isPassword(repeated.toStdString())) {
            showError(labelPwdAgPmt, "请输入6-16位大小写字母或数字字符");
            return;
        }
        if (password != repeated) {
            showError(labelPwdAgPmt, tr("两次输入密码不一致，请重新输入"));
            editPwdAg->setFocus();
            return;
        }
        engine->AsyncLogin(wnd->number().toStdString(), password.toStdString(), CmsDeviceInfo(), CmsAppInfo(), 1);
        return;
    }
    // Empty fields are caught before the comparison, so an empty second field asks for input and
    // does not report a mismatch.
    if (editPwd->text().isEmpty()) {
        showError(labelPwdPmt, "请输入6-16位大小写字母或数字字符");
        return;
    }
    if (editPwdAg->text().isEmpty()) {
        showError(labelPwdAgPmt, "请在此输入要设置的密码");
        return;
    }
    password = editPwd->text();
    repeated = editPwdAg->text();
    if (!WizardChecks::isResetPasswordLength(password)) {
        showError(labelPwdPmt, tr("请输入6-16位大小写字母或数字字符"));
        return;
    }
    if (password != repeated) {
        showError(labelPwdAgPmt, tr("两次输入密码不一致，请重新输入"));
        editPwdAg->setFocus();
        return;
    }
    engine->AsyncResetPswd(wnd->number().toStdString(), password.toStdString());
}

void PasswordSetStep::takeLogin(bool success, int code, NewRegisterDialog* wnd)
{
    if (success) {
        // The number and password are announced before the reset is sent; its answer comes back to
        // receivePsdResultFun().
        emit registerSignal(wnd->number(), password);
        CSLMWork::GetInstance()->AsyncResetPswd(wnd->number().toStdString(), password.toStdString());
    } else if (code == 7) {
        emit showIconMsg("当前网络不可用，请检查你的网络设置!");
    }
}

void PasswordSetStep::receivePsdResultFun(bool success, NewRegisterDialog* wnd)
{
    if (success) {
        // The id is the one stored by a successful sign-up in this wizard, and is 0 if there was
        // none.
        emit cancel(2, wnd->userId());
        return;
    }
    // Clearing a filled field fires textChanged, so the hints return to their neutral text as
    // well.
    editPwd->clear();
    editPwdAg->clear();
    editPwd->setFocus();
    tipAt(editPwd, "密码重置失败，请重新设置");
}
