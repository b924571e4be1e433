/*
 * Declares the number page, which keeps the submitted number and refers to widgets of the wizard's
 * window.
 */
#pragma once

#include <QPointer>
#include <QString>

#include "ui/signin/widgets/Step.h"

class QLabel;
class QPushButton;
class PhoneNumEdit;

// SMS sign-in, page 0: the mobile number, then the number check.
class PasswordStepOne : public Step {
    Q_OBJECT
public:
    explicit PasswordStepOne(const QString& number);
    void build(NewRegisterDialog* wnd) override;
    void stepAction(NewRegisterDialog* wnd) override;

public slots:
    void receiveRegisterFun(bool unregistered, NewRegisterDialog* wnd);
    void alreadyPhone();
    void notReady();

private:
    // First the number to prefill, then the one last submitted.
    QString number;
    // The window owns these widgets; a QPointer turns null when its widget is destroyed.
    QPointer<QLabel> labelPhonePmt;
    QPointer<PhoneNumEdit> editPhone;
    QPointer<QPushButton> btnStep;
};
