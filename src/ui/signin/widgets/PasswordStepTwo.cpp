#include "ui/signin/widgets/PasswordStepTwo.h"
