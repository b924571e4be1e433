/*
 * Declares the registration page that gathers a name and number, tracks whether each is
 * acceptable, and keeps the submitted pair until the engine answers.
 */
#pragma once

#include <QPointer>

#include "ui/signin/widgets/Step.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class LinkLabel;
class PhoneNumEdit;

// Registration, page 0: full name and mobile number, then the number check.
class RegisterStepOne : public Step {
    Q_OBJECT
public:
    RegisterStepOne() = default;
    void build(NewRegisterDialog* wnd) override;
    void stepAction(NewRegisterDialog* wnd) override;

signals:
    void loginSignal();

public slots:
    void receiveRegisterFun(bool unregistered, NewRegisterDialog* wnd);
    void alreadyPhone();
    void notReady();
    void slotNameChange(QString text);
    void slotSvrTermStateChanged(int state);

private:
    void updateStepButton();

    // The widgets belong to the wizard window, so QPointer is used to turn null if one is
    // destroyed before this step.
    QPointer<QLabel> labelPhonePmt;
    QPointer<QLabel> labelNamePmt;
    QPointer<QLineEdit> editName;
    QPointer<PhoneNumEdit> editPhone;
    QPointer<LinkLabel> link;
    QPointer<QPushButton> btnStep;
    QString number;
    QString name;
    // Starts true and changes only when the terms box reports a new state.
    bool termsAccepted = true;
    bool numberValid = false;
    bool nameValid = false;
};
