#include "ui/signin/widgets/RegisterStepThree.h"
