#pragma once

#include <QString>

#include "engine/CMsgBase.h"
#include "ui/shell/logic/IMEventHandler.h"
#include "ui/shell/widgets/BaseWindow.h"

class Step;

// The modal wizard of the sign-in panel: registration (mode 0) or SMS
// sign-in with a new password (mode 1), three pages each. It routes the
// engine's results to the current page as its own signals.
class NewRegisterDialog : public BaseWindow {
    Q_OBJECT
public:
    NewRegisterDialog(QWidget* parent, const QString& number);
    ~NewRegisterDialog() override;

    void setMode(int mode);
    // The previous page goes once control has returned to the event loop,
    // since the slot that asked for the replacement may be its own.
    void replaceStep(Step* next);
    Step* currentStep() const { return step; }

    QString number() const { return phone; }
    void setNumber(const QString& value) { phone = value; }
    QString fullName() const { return name; }
    void setFullName(const QString& value) { name = value; }
    uint userId() const { return uid; }
    int smsCodeId() const { return validId; }
    // The directory server's text of the last refused sign-up or sign-in.
    QString serverText() const { return lastServerText; }

signals:
    void cancel(int flag, uint uid);
    void receiveRegister(bool unregistered, NewRegisterDialog* wnd);
    void receiveAccess(bool);
    void receiveRegisterResult(bool success, int code, NewRegisterDialog* wnd);
    void receivePsdResult(bool success, NewRegisterDialog* wnd);
    void receiveLogin(bool success, int code, NewRegisterDialog* wnd);
    void loginSignal(QString number);
    void registerSignal(QString number, QString password);
    void loginSuccess(uint);
    void errorDynamicAccess(bool);
    void getcheckcode(bool sent);
    void showIconMsg(QString text);

public slots:
    void on_sysclose_clicked();
    void on_btnStep_clicked();
    void slotCheckMobile(CMsgBase* event);
    void slotLoginCMS(CMsgBase* event);
    void msgHandler_applyDynamicAccess(CMsgBase* event);
    void msgHandler_signup(CMsgBase* event);
    void msgHandler_resetPswd(CMsgBase* event);
    void reSend();
    void loginImmediately();

private:
    Step* step = nullptr;
    QString phone;
    QString name;
    uint uid = 0;
    int validId = 0;
    QString givenNumber;
    QString lastServerText;
    BridgeReceiver heardBridge{this};
};
