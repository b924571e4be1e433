/*
 * Asks for the mobile number of an SMS sign-in and has the engine check whether it is registered.
 * The button is switched by the number field's signals, and a click starts the check. The answer
 * returns through the wizard's receiveRegister signal: a registered number leads to the SMS code
 * page, an unregistered one to the first registration page.
 */
#include "ui/signin/widgets/PasswordStepOne.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/CSLMWork.h"
#include "ui/shell/widgets/PhoneNumEdit.h"
#include "ui/signin/logic/WizardChecks.h"
#include "ui/signin/widgets/NewRegisterDialog.h"
#include "ui/signin/widgets/PasswordStepTwo.h"
#include "ui/signin/widgets/RegisterStepOne.h"
#include "ui/signin/widgets/WizardPageTools.h"

using namespace wizardpage;

PasswordStepOne::PasswordStepOne(const QString& given) : number(given)
{}

void PasswordStepOne::build(NewRegisterDialog* wnd)
{
    wnd->setWindowTitle(tr("Lumo-动态登录"));
    showPage(wnd, 0);
    if (auto* stage = wnd->findChild<QLabel*>("labelStage1"))
        stage->setPixmap(QPixmap(":/Res/Register/pstep1.png"));
    if (auto* label = wnd->findChild<QLabel*>("labelPhone"))
        label->setText(tr("手机号"));
    // These widgets are hidden because this road needs neither a name nor the terms.
    for (const char* name : {"labelName", "editName", "labelNamePmt", "checkBoxTerm", "labelTerm"}) {
        if (auto* widget = wnd->findChild<QWidget*>(name))
            widget->hide();
    }
    labelPhonePmt = wnd->findChild<QLabel*>("labelPhonePmt");
    showHint(labelPhonePmt, tr("请输入正确手机号,以便接收验证码"));
    editPhone = new PhoneNumEdit(wnd);
    editPhone->setObjectName("editPhone");
    editPhone->setFixedSize(190, 30);
    // The given number goes in before the field's signals are connected below, so the prefill does
    // not run alreadyPhone() or notReady().
    editPhone->setText(number);
    if (auto* row = wnd->findChild<QHBoxLayout*>("phoneLayout"))
        row->insertWidget(2, editPhone);
    btnStep = wnd->findChild<QPushButton*>("btnStep");
    QPalette palette = btnStep->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    btnStep->setPalette(palette);
    btnStep->setText(tr("下一步"));

    connect(wnd, &NewRegisterDialog::receiveRegister, this, &PasswordStepOne::receiveRegisterFun);
    connect(editPhone, &PhoneNumEdit::already, this, &PasswordStepOne::alreadyPhone);
    connect(editPhone, &PhoneNumEdit::notready, this, &PasswordStepOne::notReady);
}

void PasswordStepOne::alreadyPhone()
{
    if (WizardChecks::matchesMobilePattern(editPhone->text())) {
        btnStep->setEnabled(true);
        labelPhonePmt->clear();
    } else {
        showError(labelPhonePmt, "您输入的手机号错误，请重新输入");
        btnStep->setEnabled(false);
        editPhone->setFocus();
    }
}

void PasswordStepOne::notReady()
{
    btnStep->setEnabled(false);
}

void PasswordStepOne::stepAction(NewRegisterDialog*)
{
    // Remembered at the click, so receiveRegisterFun() hands on the number that was checked even
    // if the field is edited before the answer.
    number = editPhone->text();
    if (!WizardChecks::isMobileNumber(number)) {
        showError(labelPhonePmt, "您输入的手机号错误，请重新输入");
        btnStep->setEnabled(false);
        editPhone->setFocus();
        return;
    }
    CSLMWork* engine = CSLMWork::GetInstance();
    engine->SetPhone(number.toStdString());
    engine->AsyncCheckMobile(number.toStdString(), 1);
}

void PasswordStepOne::receiveRegisterFun(bool unregistered, NewRegisterDialog* wnd)
{
    if (unregistered) {
        // The engine's account lock is let go before the user is sent to registration.
        CSLMWork::GetInstance()->UnlockAccount();
        wnd->replaceStep(new RegisterStepOne);
        return;
    }
    // Set before replaceStep(), which builds the next page at once; the wizard's reSend() and the
    // password page read the number from there. This step is deleted later, so returning from here
    // is still valid.
    wnd->setNumber(number);
    showHint(labelPhonePmt, "请保证号码正确，否则您将无法接收验证码");
    wnd->replaceStep(new PasswordStepTwo);
}
