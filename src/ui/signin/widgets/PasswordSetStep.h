#pragma once

#include <QPointer>
#include <QString>

#include "ui/signin/widgets/Step.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Page 2 of either road: the password twice, then (registration) the
// directory sign-in with the generated password, and the new password.
class PasswordSetStep : public Step {
    Q_OBJECT
public:
    explicit PasswordSetStep(bool signIn);
    void build(NewRegisterDialog* wnd) override;
    void stepAction(NewRegisterDialog* wnd) override;

signals:
    void cancel(int flag, uint uid);
    void registerSignal(QString number, QString password);
    void showIconMsg(QString text);

public slots:
    void receivePsdResultFun(bool success, NewRegisterDialog* wnd);
    void slotPwdChange(QString text);
    void slotPwdAgChange(QString text);

protected:
    void takeLogin(bool success, int code, NewRegisterDialog* wnd);

private:
    bool signIn;
    QString password;
    QString repeated;
    QPointer<QLabel> labelPwdPmt;
    QPointer<QLabel> labelPwdAgPmt;
    QPointer<QLineEdit> editPwd;
    QPointer<QLineEdit> editPwdAg;
};
