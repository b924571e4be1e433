#include "ui/signin/widgets/RegisterStepTwo.h"
