#pragma once

#include <QPointer>
#include <QString>

#include "ui/signin/widgets/Step.h"

class QLabel;
class QPushButton;
class QTimer;
class ValidateEdit;

// Page 1 of either road: requests an SMS code at once and on demand, counts
// the 60 seconds down on the code button, and sends the typed code on.
class SmsCodeStep : public Step {
    Q_OBJECT
public:
    // `signIn`: the SMS sign-in road; otherwise registration.
    explicit SmsCodeStep(bool signIn);
    void build(NewRegisterDialog* wnd) override;
    void stepAction(NewRegisterDialog* wnd) override;

    QTimer* repeatTimer() const { return timer; }
    int countdown() const { return count; }

signals:
    void resend();
    void showIconMsg(QString text);

public slots:
    void on_btnValidateTime_clicked();
    void setTime();
    void getcheckcodefun(bool sent);
    void alreadyValidate();
    void notReady();

protected:
    // The result of the sign-up or of the sign-in with the code.
    void takeResult(bool success, int code, NewRegisterDialog* wnd);

private:
    void resetCodeButton(const QString& tip);

    bool signIn;
    QString number;
    QTimer* timer = nullptr;
    int count = 60;
    QPointer<QLabel> labelPmt;
    QPointer<QPushButton> btnValidateTime;
    QPointer<ValidateEdit> editValidate;
    QPointer<QPushButton> btnStep;
};
