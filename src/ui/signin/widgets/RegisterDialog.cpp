/*
 * Runs registration or SMS sign-in in a single window with three pages: number, code and password.
 * flow holds the road (0 registration, 1 SMS sign-in) and step the visible page. next() checks the
 * page's input and starts an engine call; the answer comes back as an event, a handler turns it
 * into one of the dialog's own signals, and the connected slot changes the page or reports the
 * failure. The number, name, password and SMS id stay in members between pages, because later
 * calls need them after the fields are hidden.
 */
#include "ui/signin/widgets/RegisterDialog.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "engine/EngineLog.h"
#include "records/CmsLoginParams.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/logic/Singleton.h"
#include "ui/shell/widgets/InputTipWnd.h"
#include "ui/shell/widgets/LinkLabel.h"
#include "ui/shell/widgets/LumoButton.h"
#include "ui/shell/widgets/PassWordEdit.h"
#include "ui/shell/widgets/PhoneNumEdit.h"
#include "ui/shell/widgets/ValidateEdit.h"
#include "ui/signin/logic/WizardChecks.h"
#include "ui/signin/logic/WizardRoutes.h"

namespace {

QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& where)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(where);
    return label;
}

void tip(QWidget* input, const QString& text)
{
    InputTipWnd::showTip(text, input, input->mapToGlobal(QPoint(0, 0)), 10000, true);
}

}  // namespace

RegisterDialog::RegisterDialog(const QString& number, int mode) : BaseWindow(nullptr)
{
    setFixedSize(420, 299);
    // Both palettes must be set before the first hint() call further down.
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    hintPalette.setColor(QPalette::WindowText, Qt::gray);
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &RegisterDialog::setTime);

    // The widgets of all three pages are created once and share the same area: the number, code
    // and first password fields all start at 125, 70. showPage() keeps them from overlapping by
    // showing one group at a time.
    labelPhone = makeLabel(this, "手机号：", QRect(40, 70, 80, 30));
    editPhone = new PhoneNumEdit(this);
    editPhone->setGeometry(125, 70, 190, 30);
    editPhone->setText(number);
    labelName = makeLabel(this, "真实姓名：", QRect(40, 120, 80, 30));
    editName = new QLineEdit(this);
    editName->setGeometry(125, 120, 190, 30);
    hintPhone = makeLabel(this, "请保证号码正确，否则您将无法接收验证码", QRect(125, 100, 280, 20));
    hintName = makeLabel(this, "请输入您的真实姓名", QRect(125, 150, 280, 20));
    linkLogin = new LinkLabel(this);
    linkLogin->setText("<u>立即登录</u>");
    linkLogin->setGeometry(290, 165, 50, 20);
    linkLogin->hide();

    labelCode = makeLabel(this, "验证码：", QRect(40, 70, 80, 30));
    editCode = new ValidateEdit(this);
    editCode->setGeometry(125, 70, 100, 30);
    btnCode = new QPushButton("获取验证码", this);
    btnCode->setGeometry(235, 70, 100, 30);
    hintCode = makeLabel(this, "我们给您发了一条短信，请填写短信中的验证码", QRect(125, 100, 280, 20));
    chkTerms = new QCheckBox("我已阅读并同意", this);
    chkTerms->setGeometry(125, 130, 120, 20);
    chkTerms->setChecked(true);
    linkTerms = new LinkLabel(this);
    linkTerms->setText("<u>服务条款</u>");
    linkTerms->setGeometry(245, 130, 60, 20);

    heading = makeLabel(this, "请您设置密码", QRect(40, 40, 300, 24));
    labelPwd = makeLabel(this, "密    码：", QRect(40, 70, 80, 30));
    labelPwdAg = makeLabel(this, "确认密码：", QRect(40, 130, 80, 30));
    editPwd = new PassWordEdit(this);
    editPwdAg = new PassWordEdit(this);
    for (PassWordEdit* edit : {editPwd, editPwdAg}) {
        edit->setEchoMode(QLineEdit::Password);
        // The property takes a Unicode code point; 42 is the asterisk.
        edit->setStyleSheet("lineedit-password-character: 42");
    }
    editPwd->setGeometry(125, 70, 190, 30);
    editPwdAg->setGeometry(125, 130, 190, 30);
    hintPwd = makeLabel(this, "请输入6-16位大小写字母或数字字符", QRect(125, 100, 280, 20));
    hintPwdAg = makeLabel(this, "请确保两次输入密码一致", QRect(125, 160, 280, 20));

    btnNext = new LumoButton(this, ":/images/DengLuZuCe_B.png", ":/images/DengLuZuCe_B_Hover.png",
                             ":/images/DengLuZuCe_B_Click.png");
    btnNext->setText("下一步");
    btnNext->setGeometry(115, 240, 190, 32);
    btnClose = new LumoButton(this, ":/images/GuanBi.png", ":/images/GuanBi_Hover.png", ":/images/GuanBi_Click.png");
    btnClose->setGeometry(389, 2, 29, 18);
    // Passing each label its own text leaves the words alone and only applies the grey hint
    // colour.
    for (QLabel* label : {hintPhone, hintName, hintCode, hintPwd, hintPwdAg})
        hint(label, label->text(), false);

    connect(btnNext, &QPushButton::clicked, this, &RegisterDialog::next);
    connect(btnClose, &QPushButton::clicked, this, &RegisterDialog::cancelFun);
    connect(editPhone, &PhoneNumEdit::already, this, &RegisterDialog::alreadyPhone);
    connect(editPhone, &PhoneNumEdit::notready, this, &RegisterDialog::notReady);
    connect(editCode, &ValidateEdit::already, this, &RegisterDialog::alreadyValidate);
    connect(editCode, &ValidateEdit::notready, this, &RegisterDialog::notReady);
    connect(btnCode, &QPushButton::clicked, this, &RegisterDialog::reSend);
    connect(linkLogin, &LinkLabel::labelClicked, this, &RegisterDialog::loginImmediately);
    connect(chkTerms, &QCheckBox::stateChanged, this, &RegisterDialog::FWTKStateChangedFun);
    connect(linkTerms, &LinkLabel::labelClicked, this, &RegisterDialog::FWTKFun);
    // The dialog listens to its own signals: the event handlers only translate and emit, while the
    // slots connected here hold the page logic.
    connect(this, &RegisterDialog::receiveRegister, this, &RegisterDialog::receiveRegisterFun);
    connect(this, &RegisterDialog::receiveRegisterResult, this, &RegisterDialog::receiveRegisterResultFun);
    connect(this, &RegisterDialog::receivePsdResult, this, &RegisterDialog::receivePsdResultFun);
    connect(this, &RegisterDialog::receiveLogin, this, &RegisterDialog::receiveLoginFun);
    connect(this, &RegisterDialog::getcheckcode, this, &RegisterDialog::getcheckcodefun);
    // A rough length test for page 1 only: 10 characters leave the button off, 11 turn it on. The
    // number itself is checked in next().
    connect(editPhone, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (step == 1)
            btnNext->setEnabled(text.size() > 10);
    });

    IMEventHandler* bridge = heardBridge.listenTo(Singleton<IMEventHandler>::getInstance(true));
    // Queued, so the handlers run from the event loop; each of the three releases its event when
    // done.
    connect(bridge, &IMEventHandler::applyDynamicAccess, this, &RegisterDialog::msgHandler_applyDynamicAccess,
            Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::signup, this, &RegisterDialog::msgHandler_signup, Qt::QueuedConnection);
    connect(bridge, &IMEventHandler::resetPswd, this, &RegisterDialog::msgHandler_resetPswd, Qt::QueuedConnection);
    // With no main window, the results of the number check and the sign-in do not arrive here.
    if (QObject* mainWindow = wizardResultSource()) {
        connect(mainWindow, SIGNAL(checkMobile(CMsgBase*)), this, SLOT(slotCheckMobile(CMsgBase*)));
        connect(mainWindow, SIGNAL(loginCMS(CMsgBase*)), this, SLOT(slotLoginCMS(CMsgBase*)));
    }
    // The mode comes first, because showPage() reads flow to decide on the name row and the button
    // text.
    setMode(mode);
    showPage(1);
}

void RegisterDialog::setMode(int mode)
{
    // Only the road and the heading change here; callers follow with showPage() to bring the
    // widgets into line.
    flow = mode;
    heading->setText(flow == 0 ? "请您设置密码" : "请您设置新密码");
}

void RegisterDialog::showPage(int page)
{
    step = page;
    const bool one = page == 1;
    const bool two = page == 2;
    const bool three = page == 3;
    for (QWidget* w :
         {static_cast<QWidget*>(labelPhone), static_cast<QWidget*>(editPhone), static_cast<QWidget*>(hintPhone)})
        w->setVisible(one);
    // The name row only registers; for the SMS sign-in a stand-in name passes
    // the checks.
    for (QWidget* w :
         {static_cast<QWidget*>(labelName), static_cast<QWidget*>(editName), static_cast<QWidget*>(hintName)})
        w->setVisible(one && flow == 0);
    if (one && flow == 1)
        editName->setText("real name");
    // The link is only hidden here; receiveRegisterFun() shows it when the number turns out to be
    // registered.
    if (!one)
        linkLogin->hide();
    for (QWidget* w :
         {static_cast<QWidget*>(labelCode), static_cast<QWidget*>(editCode), static_cast<QWidget*>(hintCode),
          static_cast<QWidget*>(btnCode), static_cast<QWidget*>(chkTerms), static_cast<QWidget*>(linkTerms)})
        w->setVisible(two);
    for (QWidget* w :
         {static_cast<QWidget*>(heading), static_cast<QWidget*>(labelPwd), static_cast<QWidget*>(labelPwdAg),
          static_cast<QWidget*>(editPwd), static_cast<QWidget*>(editPwdAg), static_cast<QWidget*>(hintPwd),
          static_cast<QWidget*>(hintPwdAg)})
        w->setVisible(three);
    if (three)
        btnNext->setText(flow == 0 ? "注册帐号" : "修改密码");
    else
        btnNext->setText("下一步");
    // Page 1 judges the number already in the field, since returning to it fires no text change.
    // Page 2 waits for the code field's signal, and page 3 leaves its checks to the click.
    if (one)
        btnNext->setEnabled(editPhone->text().size() > 10);
    else if (two)
        btnNext->setEnabled(false);
    else
        btnNext->setEnabled(true);
    // The painted title depends on flow, so the window is redrawn.
    update();
}

void RegisterDialog::hint(QLabel* label, const QString& text, bool error)
{
    label->setPalette(error ? errorPalette : hintPalette);
    // The theme's style sheet colours labels; its rule outranks a palette.
    label->setStyleSheet(error ? "color: red;" : "color: gray;");
    label->setText(text);
}

void RegisterDialog::next()
{
    CSLMWork* engine = CSLMWork::GetInstance();
    if (step == 1) {
        // Name and number are stored at the click and reused by the SMS request, the sign-up and
        // the password calls.
        name = editName->text();
        phone = editPhone->text();
        if (name.isEmpty()) {
            hint(hintName, "真实姓名不能为空，请输入您的真实姓名", true);
            return;
        }
        const WizardChecks::NameFault fault = WizardChecks::checkName(name);
        if (fault == WizardChecks::NameFault::BadCharacters) {
            tip(editName, "输入姓名不合法，请重新输入");
            return;
        }
        // The dialog sets its own limit besides checkName(): 16 characters pass this size test and
        // 17 do not.
        if (fault == WizardChecks::NameFault::TooLong || name.size() > 16) {
            hint(hintName, "真实姓名不能超过16位，请输入您的真实姓名", true);
            return;
        }
        if (!WizardChecks::isMobileNumber(phone)) {
            hint(hintPhone, "您输入的手机号错误，请重新输入", true);
            return;
        }
        // The page stays as it is until the answer arrives through slotCheckMobile() and
        // receiveRegisterFun().
        engine->SetPhone(phone.toStdString());
        engine->AsyncCheckMobile(phone.toStdString(), 1);
        return;
    }
    if (step == 2) {
        code = editCode->text();
        // codeSent is the id from the last SMS answer. Zero or less means there is nothing to
        // match the code against, so both roads stop here.
        if (codeSent <= 0) {
            tip(editCode, "验证码错误，请重新获取验证码");
            return;
        }
        // The SMS road signs in with the code itself and sends only a code of four characters:
        // "123" gets a tip and "1234" goes to the engine. The result reaches receiveLoginFun(),
        // which opens the password page.
        if (flow == 1) {
            if (code.isEmpty()) {
                tip(editCode, "验证码不能为空，请输入验证码");
            } else if (code.size() == 4) {
                engine->AsyncLoginDynamic(phone.toStdString(), code.toStdString(), codeSent, CmsDeviceInfo(),
                                          CmsAppInfo(), "zh", "cn");
            } else {
                tip(editCode, "验证码不正确，请重新输入");
            }
            return;
        }
        // Registration sends the name, number, code and SMS id together. The answer comes through
        // msgHandler_signup(), which keeps the new user id, and then page 3 opens.
        CmsLoginParams params;
        params.mobile = phone.toStdString();
        params.realname = name.toStdString();
        params.validcode = code.toStdString();
        params.validid = codeSent;
        params.country = "cn";
        params.language = "zh";
        engine->AsyncSignup(params);
        return;
    }
    if (editPwd->text().isEmpty()) {
        hint(hintPwd, "请输入6-16位大小写字母或数字字符", true);
        return;
    }
    if (editPwdAg->text().isEmpty()) {
        hint(hintPwdAg, "请在此输入要设置的密码", true);
        return;
    }
    // Kept in a member because receiveLoginFun() sends it again after the sign-in answer.
    password = editPwd->text();
    if (!WizardChecks::isResetPasswordLength(password)) {
        hint(hintPwd, "请输入6-16位大小写字母或数字字符", true);
        return;
    }
    if (password != editPwdAg->text()) {
        hint(hintPwdAg, "两次输入密码不一致，请重新输入", true);
        return;
    }
    // The SMS user has already signed in with the code, so the new password can go out directly. A
    // newly registered user signs in first, and receiveLoginFun() then sends the password.
    if (flow == 1)
        engine->AsyncResetPswd(phone.toStdString(), password.toStdString());
    else
        engine->AsyncLogin(phone.toStdString(), password.toStdString(), CmsDeviceInfo(), CmsAppInfo(), 1);
}

void RegisterDialog::alreadyPhone()
{
    // This judges the number when the field reports it complete; next() checks it again with
    // isMobileNumber() before anything is sent.
    if (WizardChecks::matchesMobilePattern(editPhone->text())) {
        btnNext->setEnabled(true);
        hintPhone->clear();
    } else {
        hint(hintPhone, "您输入的手机号错误，请重新输入", true);
        btnNext->setEnabled(false);
        editPhone->setFocus();
    }
}

void RegisterDialog::alreadyValidate()
{
    btnNext->setEnabled(true);
}

void RegisterDialog::notReady()
{
    btnNext->setEnabled(false);
}

void RegisterDialog::setTime()
{
    // The count drops before it is shown, so a start at 60 first displays 59. At 0 the timer stops
    // and the button gets its normal text back, replacing the number just written.
    --count;
    btnCode->setText(QString("已发送  %1s").arg(count));
    if (count <= 0) {
        timer->stop();
        btnCode->setText("获取验证码");
        btnCode->setEnabled(true);
    }
}

void RegisterDialog::reSend()
{
    // The button is disabled at the request, but the countdown only starts in getcheckcodefun(),
    // after the engine has answered. The number used is the one stored by next().
    btnCode->setEnabled(false);
    CSLMWork::GetInstance()->AsyncApplyDynamicAccess(phone.toStdString(), "cn", "SMS");
}

void RegisterDialog::getcheckcodefun(bool)
{
    // Resetting the count and starting the timer again begins a full minute even if an earlier
    // countdown is still running.
    count = 60;
    timer->start(1000);
}

void RegisterDialog::receiveAccessFun(bool)
{}

void RegisterDialog::errorDynamicAccessFun(bool)
{}

void RegisterDialog::receiveRegisterFun(bool unregistered)
{
    // The answer is read against the road. A new number may register and a known one may sign in
    // by SMS, and both go to the code page with an SMS requested at once. A known number on the
    // registration road stays on page 1 and is offered the sign-in link. A new number on the SMS
    // road is moved to registration.
    if (flow == 0 && unregistered) {
        showPage(2);
        hint(hintCode, "请保证号码正确，否则您将无法接收验证码", false);
        reSend();
    } else if (flow == 0) {
        btnNext->setEnabled(false);
        hint(hintPhone, "您的号码已注册，请直接登录", true);
        linkLogin->show();
    } else if (!unregistered) {
        showPage(2);
        btnCode->setText("已发送  60s");
        reSend();
    } else {
        // flow has to change before page 1 is shown again, or the name row would stay hidden. The
        // engine's account lock is released as well, since this sign-in goes no further.
        setMode(0);
        showPage(1);
        CSLMWork::GetInstance()->UnlockAccount();
        tip(editPhone, "您的号码未注册，请先注册");
    }
}

void RegisterDialog::codeFailure(int failure)
{
    // Code 7 is a network failure and says nothing about the code, so the field and the countdown
    // are left alone.
    if (failure == 7) {
        emit showIconMsg("当前网络不可用，请检查你的网络设置!");
        return;
    }
    if (failure != -22002 && failure != -22016)
        return;
    tip(editCode, failure == -22002 ? "验证码不正确!" : "验证码过期，请重新获取验证码!");
    // For a wrong or expired code the countdown is cut short, so a new SMS can be requested right
    // away.
    timer->stop();
    btnCode->setText("获取验证码");
    btnCode->setEnabled(true);
    editCode->clear();
    editCode->setFocus();
}

void RegisterDialog::receiveRegisterResultFun(bool success, int failure)
{
    if (success) {
        engineLog("注册", "注册成功", 1);
        showPage(3);
    } else {
        codeFailure(failure);
    }
}

void RegisterDialog::receiveLoginFun(bool success, int failure)
{
    if (!success) {
        // codeFailure() works on the code field and its button, so it is called only while page 2
        // is showing.
        if (step == 2)
            codeFailure(failure);
        return;
    }
    // On the SMS road this success means the code was accepted, and the password page follows.
    if (flow == 1) {
        showPage(3);
        return;
    }
    // On the registration road the sign-in came from page 3. The number and password are
    // announced, then the password is sent to the engine, and receivePsdResultFun() gets the
    // outcome.
    emit registerSignal(phone, password);
    CSLMWork::GetInstance()->AsyncResetPswd(phone.toStdString(), password.toStdString());
}

void RegisterDialog::receivePsdResultFun(bool success)
{
    if (success) {
        // Direct children are enough, since hiding a widget hides what is inside it. Only the
        // painted background and title remain while the listener handles the signal.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->hide();
        emit cancel(2, uid);
        return;
    }
    // The dialog stays on page 3 with both fields empty, so the user can try again.
    editPwd->clear();
    editPwdAg->clear();
    editPwd->setFocus();
    tip(editPwd, "密码重置失败，请重新设置");
}

void RegisterDialog::loginImmediately()
{
    emit loginSignal(phone);
}

void RegisterDialog::cancelFun()
{
    // On page 3 with a user id the account already exists, so closing reports it like a finished
    // run: uid 42 gives cancel(2, 42). Closing anywhere else, or without a sign-up, gives
    // cancel(1, 0).
    if (step == 3 && uid != 0)
        emit cancel(2, uid);
    else
        emit cancel(1, 0);
}

void RegisterDialog::reject()
{
    // The cancel signal goes out before the base class ends the dialog, so listeners hear of this
    // way out just as they do of the close button.
    cancelFun();
    BaseWindow::reject();
}

void RegisterDialog::FWTKStateChangedFun(int state)
{
    btnNext->setEnabled(state == Qt::Checked);
}

void RegisterDialog::FWTKFun()
{
    // The service terms open in the desktop's browser.
    const QString site = QString::fromStdString(CSLMWork::GetInstance()->GetOrgSiteUrl());
    // Without a site address from the engine the click does nothing.
    if (!site.isEmpty())
        QDesktopServices::openUrl(QUrl(site + "/index/index/agreement"));
}

void RegisterDialog::closeViewWidget()
{}

void RegisterDialog::slotCheckMobile(CMsgBase* event)
{
    if (auto* check = dynamic_cast<CMsgCheckMobile*>(event)) {
        // Only 0 and 1 are answers; with another value the page stays as it is. The signal carries
        // "unregistered", so exists 0 becomes true.
        if (check->exists == 0 || check->exists == 1)
            emit receiveRegister(check->exists == 0);
    }
}

void RegisterDialog::slotLoginCMS(CMsgBase* event)
{
    if (auto* login = dynamic_cast<CMsgLogin*>(event))
        emit receiveLogin(login->result, login->code);
}

void RegisterDialog::msgHandler_applyDynamicAccess(CMsgBase* event)
{
    if (auto* sms = dynamic_cast<CMsgApplyDynamicAccess*>(event)) {
        // The id is stored whatever the result, and next() tests it before using a code. Code 7 is
        // passed on as a failed sign-in, so it ends in the network message of codeFailure().
        codeSent = sms->validid;
        if (sms->code == 7)
            emit receiveLogin(false, 7);
        else if (codeSent == 1)
            emit getcheckcode(true);
    }
    event->Release();
}

void RegisterDialog::msgHandler_signup(CMsgBase* event)
{
    if (auto* signup = dynamic_cast<CMsgSignup*>(event)) {
        // A positive id alone is not enough: uid 42 with code -1 counts as a failure and leaves
        // the stored uid unchanged.
        const bool success = signup->params.uid > 0 && signup->code == 0;
        if (success)
            uid = static_cast<uint>(signup->params.uid);
        emit receiveRegisterResult(success, signup->code);
    }
    event->Release();
}

void RegisterDialog::msgHandler_resetPswd(CMsgBase* event)
{
    if (auto* reset = dynamic_cast<CMsgResetPswd*>(event))
        emit receivePsdResult(reset->result);
    // Released outside the cast test, so an event of another type is given up too.
    event->Release();
}

void RegisterDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), QPixmap(":/images/DengLu_BG.png"));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The title is painted and not a label, which is why showPage() asks for a repaint after the
    // road may have changed.
    painter.drawText(4, 20, flow == 1 ? "Lumo-动态登录" : "Lumo-注册");
}

void RegisterDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape is handled here so that it goes through reject() and the cancel signal is sent.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    BaseWindow::keyPressEvent(event);
}
