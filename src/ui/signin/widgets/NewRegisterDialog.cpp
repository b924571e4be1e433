/*
 * Holds one wizard page at a time and passes engine results on to it. A page connects itself to
 * the wizard's signals in its build(), so the wizard never needs to know which page is listening.
 * Results come in two ways: the event bridge delivers queued messages that are released here, and
 * the main window's signals bring events that are only read. What later pages need, such as the
 * number, the user id and the server's text, is kept in the wizard and outlives each page.
 */
#include "ui/signin/widgets/NewRegisterDialog.h"

#include <QPointer>
#include <QTimer>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "engine/EngineLog.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/signin/logic/WizardRoutes.h"
#include "ui/signin/widgets/PasswordStepOne.h"
#include "ui/signin/widgets/RegisterStepOne.h"

NewRegisterDialog::NewRegisterDialog(QWidget* parent, const QString& number) : BaseWindow(parent), givenNumber(number)
{
    IMEventHandler* bridge = heardBridge.listenTo(Singleton<IMEventHandler>::getInstance(true));
    // Queued, so the handler runs from the event loop and not inside the bridge's emit. The event
    // has to live until then, and each of these three handlers ends with the Release that gives it
    // up.
    connect(bridge, &IMEventHandler::applyDynamicAccess, this, &NewRegisterDialog::msgHandler_applyDynamicAccess,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::signup, this, &NewRegisterDialog::msgHandler_signup, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::resetPswd, this, &NewRegisterDialog::msgHandler_resetPswd, Qt::QueuedConnection);
    loadWnd(":/wnd/RegisterDialog.xml", true);
    // Without a main window the wizard still opens, but number checks and sign-in answers do not
    // reach it.
    if (QObject* mainWindow = wizardResultSource()) {
        connect(mainWindow, SIGNAL(checkMobile(CMsgBase*)), this, SLOT(slotCheckMobile(CMsgBase*)));
        connect(mainWindow, SIGNAL(loginCMS(CMsgBase*)), this, SLOT(slotLoginCMS(CMsgBase*)));
    }
}

NewRegisterDialog::~NewRegisterDialog()
{
    delete step;
}

void NewRegisterDialog::setMode(int mode)
{
    if (mode == 0)
        replaceStep(new RegisterStepOne);
    else
        replaceStep(new PasswordStepOne(givenNumber));
}

void NewRegisterDialog::replaceStep(Step* next)
{
    if (step)
        step->deleteLater();
    // The member is set before build() runs, so currentStep() already names the new page while it
    // sets itself up.
    step = next;
    step->build(this);
}

void NewRegisterDialog::on_sysclose_clicked()
{
    emit cancel(1, 0);
}

void NewRegisterDialog::on_btnStep_clicked()
{
    if (step)
        step->stepAction(this);
}

void NewRegisterDialog::slotCheckMobile(CMsgBase* event)
{
    auto* check = dynamic_cast<CMsgCheckMobile*>(event);
    if (!check)
        return;
    // The signal's flag is the reverse of exists: 1 means registered and sends false. A value
    // other than 0 or 1 sends nothing.
    if (check->exists == 1)
        emit receiveRegister(false, this);
    else if (check->exists == 0)
        emit receiveRegister(true, this);
}

void NewRegisterDialog::slotLoginCMS(CMsgBase* event)
{
    auto* login = dynamic_cast<CMsgLogin*>(event);
    if (!login)
        return;
    if (!login->result)
        engineLog("注册", "注册后登录失败: " + login->message, 2);
    // Stored before the emit, so a page's slot can read serverText() at once; a success clears the
    // old text.
    lastServerText = login->result ? QString() : QString::fromStdString(login->message);
    emit receiveLogin(login->result, login->code, this);
}

void NewRegisterDialog::msgHandler_applyDynamicAccess(CMsgBase* event)
{
    if (auto* sms = dynamic_cast<CMsgApplyDynamicAccess*>(event)) {
        validId = sms->validid;
        if (sms->code == 7)
            emit receiveLogin(false, 7, this);
        else if (validId == 1)
            emit getcheckcode(true);
    }
    event->Release();
}

void NewRegisterDialog::msgHandler_signup(CMsgBase* event)
{
    if (auto* signup = dynamic_cast<CMsgSignup*>(event)) {
        // A sign-up the server took but this client could not keep (code
        // -1) is a failure: the next page could not sign the account in.
        if (signup->params.uid > 0 && signup->code == 0) {
            // Kept for the password page, which sends it with the closing cancel signal.
            uid = static_cast<uint>(signup->params.uid);
            emit receiveRegisterResult(true, signup->code, this);
        } else {
            lastServerText = QString::fromStdString(signup->message);
            emit receiveRegisterResult(false, signup->code, this);
        }
    }
    event->Release();
}

void NewRegisterDialog::msgHandler_resetPswd(CMsgBase* event)
{
    if (auto* reset = dynamic_cast<CMsgResetPswd*>(event))
        emit receivePsdResult(reset->result, this);
    event->Release();
}

void NewRegisterDialog::reSend()
{
    CSLMWork::GetInstance()->AsyncApplyDynamicAccess(phone.toStdString(), "cn", "SMS");
}

void NewRegisterDialog::loginImmediately()
{
    emit loginSignal(phone);
}
