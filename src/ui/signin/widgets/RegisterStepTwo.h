#pragma once

#include "ui/signin/widgets/SmsCodeStep.h"

// Registration, page 1: the SMS code and the sign-up.
class RegisterStepTwo : public SmsCodeStep {
    Q_OBJECT
public:
    RegisterStepTwo() : SmsCodeStep(false) {}

public slots:
    void receiveRegisterResultFun(bool success, int code, NewRegisterDialog* wnd) { takeResult(success, code, wnd); }
};
