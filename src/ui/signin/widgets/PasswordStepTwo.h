#pragma once

#include "ui/signin/widgets/SmsCodeStep.h"

// SMS sign-in, page 1: the SMS code and the sign-in with it.
class PasswordStepTwo : public SmsCodeStep {
    Q_OBJECT
public:
    PasswordStepTwo() : SmsCodeStep(true) {}

public slots:
    void receiveLoginFun(bool success, int code, NewRegisterDialog* wnd) { takeResult(success, code, wnd); }
};
