#include "ui/signin/widgets/PasswordStepThree.h"
