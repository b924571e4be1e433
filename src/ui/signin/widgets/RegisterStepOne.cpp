/*
 * Runs the first registration page: it collects a name and a mobile number, has the engine check
 * the number, and then either moves to the SMS page or offers a login link. build() finds or
 * creates the widgets and connects them, after which the edit slots maintain three flags that
 * together enable the step button. stepAction() validates again, saves both values and starts the
 * asynchronous check. receiveRegisterFun() later uses those saved values, so it depends on
 * stepAction() having run first.
 */
#include "ui/signin/widgets/RegisterStepOne.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/CSLMWork.h"
#include "ui/shell/widgets/LinkLabel.h"
#include "ui/shell/widgets/PhoneNumEdit.h"
#include "ui/signin/logic/WizardChecks.h"
#include "ui/signin/widgets/NewRegisterDialog.h"
#include "ui/signin/widgets/RegisterStepTwo.h"
#include "ui/signin/widgets/WizardPageTools.h"

using namespace wizardpage;

void RegisterStepOne::build(NewRegisterDialog* wnd)
{
    wnd->setWindowTitle(tr("Lumo-注册"));
    showPage(wnd, 0);
    if (auto* stage = wnd->findChild<QLabel*>("labelStage1"))
        stage->setPixmap(QPixmap(":/Res/Register/rstep1.png"));
    if (auto* label = wnd->findChild<QLabel*>("labelPhone"))
        label->setText(tr("手机号"));
    if (auto* label = wnd->findChild<QLabel*>("labelName")) {
        label->setText(tr("姓 名"));
        label->show();
    }
    editName = wnd->findChild<QLineEdit*>("editName");
    if (editName)
        editName->show();
    labelPhonePmt = wnd->findChild<QLabel*>("labelPhonePmt");
    labelNamePmt = wnd->findChild<QLabel*>("labelNamePmt");
    showHint(labelPhonePmt, tr("请输入正确手机号,以便接收验证码"));
    showHint(labelNamePmt, tr("请输入您的真实姓名，不能全为空格"));
    if (labelNamePmt)
        labelNamePmt->show();

    editPhone = wnd->findChild<PhoneNumEdit*>("editPhone");
    // The edit belongs to the wizard window and outlives this step. Giving it the object name
    // searched for above lets a later build find it again instead of inserting a second one.
    if (!editPhone) {
        editPhone = new PhoneNumEdit(wnd);
        editPhone->setObjectName("editPhone");
        editPhone->setMaxLength(11);
        editPhone->setFixedSize(190, 30);
        if (auto* row = wnd->findChild<QHBoxLayout*>("phoneLayout"))
            row->insertWidget(2, editPhone);
    }
    link = new LinkLabel(wnd);
    link->setText("<u>登录</u>");
    link->hide();
    if (auto* row = wnd->findChild<QHBoxLayout*>("phonePmtLayout"))
        row->insertWidget(2, link);

    btnStep = wnd->findChild<QPushButton*>("btnStep");
    if (btnStep) {
        QPalette palette = btnStep->palette();
        palette.setColor(QPalette::ButtonText, Qt::white);
        btnStep->setPalette(palette);
        btnStep->setText(tr("下一步"));
        btnStep->setEnabled(false);
    }

    // Using this step as the receiver makes Qt drop these connections when the step is destroyed,
    // so a replaced page stops reacting to the shared widgets.
    connect(wnd, &NewRegisterDialog::receiveRegister, this, &RegisterStepOne::receiveRegisterFun);
    connect(editPhone, &PhoneNumEdit::already, this, &RegisterStepOne::alreadyPhone);
    connect(editPhone, &PhoneNumEdit::notready, this, &RegisterStepOne::notReady);
    connect(link, &LinkLabel::labelClicked, wnd, &NewRegisterDialog::loginImmediately);
    if (editName)
        connect(editName, &QLineEdit::textChanged, this, &RegisterStepOne::slotNameChange);
    if (auto* terms = wnd->findChild<QCheckBox*>("checkBoxTerm"))
        connect(terms, &QCheckBox::stateChanged, this, &RegisterStepOne::slotSvrTermStateChanged);
}

void RegisterStepOne::updateStepButton()
{
    // With numberValid and nameValid both starting false, the button stays disabled until a number
    // and a name have been accepted, in either order.
    if (btnStep)
        btnStep->setEnabled(termsAccepted && numberValid && nameValid);
}

void RegisterStepOne::alreadyPhone()
{
    // The link may still be visible from an earlier answer that the previous number was
    // registered, which says nothing about the new one.
    link->hide();
    if (WizardChecks::matchesMobilePattern(editPhone->text())) {
        showHint(labelPhonePmt, tr("请输入正确手机号,以便接收验证码"));
        numberValid = true;
        updateStepButton();
    } else {
        showError(labelPhonePmt, "您输入的手机号错误，请重新输入");
        btnStep->setEnabled(false);
        editPhone->setFocus();
    }
}

void RegisterStepOne::notReady()
{
    showHint(labelPhonePmt, tr("请输入正确手机号,以便接收验证码"));
    numberValid = false;
    updateStepButton();
}

void RegisterStepOne::slotNameChange(QString text)
{
    showHint(labelNamePmt, "请输入您的真实姓名，不能全为空格");
    // Trimming is for this test only: three spaces count as empty, while " Li " passes and the
    // field keeps its spaces.
    nameValid = !text.trimmed().isEmpty();
    updateStepButton();
}

void RegisterStepOne::slotSvrTermStateChanged(int state)
{
    // Qt reports 0 for unchecked and 2 for checked. The partial state, 1, leaves the flag as it
    // was.
    if (state == 0)
        termsAccepted = false;
    else if (state == 2)
        termsAccepted = true;
    updateStepButton();
}

void RegisterStepOne::stepAction(NewRegisterDialog*)
{
    const QString typed = editName ? editName->text() : QString();
    // Blank and overlong names are reported in the label under the field, bad characters in a tip
    // over it. Each fault returns before anything is saved or sent.
    switch (WizardChecks::checkName(typed)) {
    case WizardChecks::NameFault::Blank:
        showHint(labelPhonePmt, "请保证号码正确，否则您将无法接收验证码");
        showError(labelNamePmt, tr("姓名不能为空，请输入您的真实姓名"));
        editName->setFocus();
        return;
    case WizardChecks::NameFault::BadCharacters:
        editName->setFocus();
        tipAt(editName, "输入姓名不合法，请重新输入", true);
        return;
    case WizardChecks::NameFault::TooLong:
        showError(labelNamePmt, tr("姓名不能超过16位，请输入您的真实姓名"));
        editName->setFocus();
        return;
    case WizardChecks::NameFault::None:
        break;
    }
    // Saved before the request because the answer arrives later, when the fields may already hold
    // something else. receiveRegisterFun() must pass on the values that were actually checked.
    name = typed;
    number = editPhone->text();
    CSLMWork* engine = CSLMWork::GetInstance();
    // A separate test from the pattern match in alreadyPhone(), made at the last moment so that a
    // number failing it never reaches the engine.
    if (!WizardChecks::isMobileNumber(number)) {
        showError(labelPhonePmt, "您输入的手机号错误，请重新输入");
        btnStep->setEnabled(false);
        editPhone->setFocus();
        return;
    }
    engine->SetPhone(number.toStdString());
    engine->AsyncCheckMobile(number.toStdString(), 1);
}

void RegisterStepOne::receiveRegisterFun(bool unregistered, NewRegisterDialog* wnd)
{
    // Must come before replaceStep(), since SmsCodeStep::build() copies the number from the
    // window. The full name below is needed there too, for the sign-up request.
    wnd->setNumber(number);
    if (unregistered) {
        wnd->setFullName(name);
        wnd->replaceStep(new RegisterStepTwo);
        return;
    }
    // A registered number cannot continue, so the button stays off until an edit slot re-evaluates
    // it. The window is resized last, once the new text and the link count towards its layout.
    btnStep->setEnabled(false);
    showError(labelPhonePmt, "您的号码已注册，请直接");
    link->show();
    wnd->adjustSize();
}
