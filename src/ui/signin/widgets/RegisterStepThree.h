#pragma once

#include "ui/signin/widgets/PasswordSetStep.h"

// Registration, page 2: signs the new account in and sets its password.
class RegisterStepThree : public PasswordSetStep {
    Q_OBJECT
public:
    RegisterStepThree() : PasswordSetStep(false) {}

public slots:
    void receiveLoginFun(bool success, int code, NewRegisterDialog* wnd) { takeLogin(success, code, wnd); }
};
