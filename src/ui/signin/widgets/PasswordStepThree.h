#pragma once

#include "ui/signin/widgets/PasswordSetStep.h"

// SMS sign-in, page 2: sets the new password.
class PasswordStepThree : public PasswordSetStep {
    Q_OBJECT
public:
    PasswordStepThree() : PasswordSetStep(true) {}
};
