/*
 * Declares a single window that carries a phone number through registration or SMS sign-in,
 * keeping the current page, the countdown and the entered values as plain members instead of
 * splitting them among step objects. Engine events arrive as CMsgBase pointers in slots such as
 * slotCheckMobile and msgHandler_signup, while signals such as receiveRegister carry plain results
 * and share their argument lists with the matching Fun slots.
 */
#pragma once

#include <QPalette>
#include <QString>

#include "engine/CMsgBase.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/widgets/BaseWindow.h"

class LinkLabel;
class LumoButton;
class PassWordEdit;
class PhoneNumEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class ValidateEdit;

// The older three-step registration and SMS sign-in dialog, its controls
// built in code.
class RegisterDialog : public BaseWindow {
    Q_OBJECT
public:
    // `mode` 0 registers, 1 signs in with an SMS code to set a new password.
    RegisterDialog(const QString& number, int mode = 0);

    int mode() const { return flow; }
    int page() const { return step; }
    int countdown() const { return count; }
    // Null until a timer has been assigned, so a caller must allow for that before reading its
    // state.
    QTimer* repeatTimer() const { return timer; }

signals:
    void cancel(int flag, uint uid);
    void loginSignal(QString number);
    void registerSignal(QString number, QString password);
    void receiveRegister(bool unregistered);
    void receiveAccess(bool);
    void receiveRegisterResult(bool success, int code);
    void receivePsdResult(bool success);
    void receiveLogin(bool success, int code);
    void loginSuccess(uint);
    void errorDynamicAccess(bool);
    void getcheckcode(bool sent);
    void showIconMsg(QString text);

public slots:
    void next();
    void alreadyPhone();
    void alreadyValidate();
    void notReady();
    void setTime();
    void reSend();
    void getcheckcodefun(bool sent);
    void receiveAccessFun(bool);
    void receiveRegisterFun(bool unregistered);
    void receiveRegisterResultFun(bool success, int code);
    void receivePsdResultFun(bool success);
    void receiveLoginFun(bool success, int code);
    void loginImmediately();
    void cancelFun();
    void errorDynamicAccessFun(bool);
    void FWTKStateChangedFun(int state);
    void FWTKFun();
    void closeViewWidget();
    void reject() override;
    void slotCheckMobile(CMsgBase* event);
    void slotLoginCMS(CMsgBase* event);
    void msgHandler_applyDynamicAccess(CMsgBase* event);
    void msgHandler_signup(CMsgBase* event);
    void msgHandler_resetPswd(CMsgBase* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPage(int page);
    void setMode(int mode);
    void codeFailure(int code);
    void hint(QLabel* label, const QString& text, bool error);

    int flow = 0;
    // Counts from 1, unlike the page indexes that the step classes pass to wizardpage::showPage,
    // which start at 0.
    int step = 1;
    int codeSent = 0;
    int count = 60;
    QTimer* timer = nullptr;
    QString phone;
    QString name;
    QString code;
    QString password;
    uint uid = 0;
    QPalette errorPalette;
    QPalette hintPalette;

    // These are raw pointers that start null and, unlike the QPointer members of the step classes,
    // do not clear themselves when a widget is destroyed.
    QLabel* labelPhone = nullptr;
    PhoneNumEdit* editPhone = nullptr;
    QLabel* labelName = nullptr;
    QLineEdit* editName = nullptr;
    QLabel* hintPhone = nullptr;
    QLabel* hintName = nullptr;
    LinkLabel* linkLogin = nullptr;
    QLabel* labelCode = nullptr;
    ValidateEdit* editCode = nullptr;
    QLabel* hintCode = nullptr;
    QPushButton* btnCode = nullptr;
    QCheckBox* chkTerms = nullptr;
    LinkLabel* linkTerms = nullptr;
    QLabel* heading = nullptr;
    QLabel* labelPwd = nullptr;
    QLabel* labelPwdAg = nullptr;
    PassWordEdit* editPwd = nullptr;
    PassWordEdit* editPwdAg = nullptr;
    QLabel* hintPwd = nullptr;
    QLabel* hintPwdAg = nullptr;
    LumoButton* btnNext = nullptr;
    LumoButton* btnClose = nullptr;
    // Receives `this` while the dialog is still being constructed. Being declared last, it is
    // initialised after the fields above have their defaults and is destroyed before them, so keep
    // it at the end.
    BridgeReceiver heardBridge{this};
};
