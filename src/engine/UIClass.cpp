#include "engine/UIClass.h"

#include "engine/CSLMWork.h"

int UIClass::startCount = 0;

UIClass::UIClass() : engine(CSLMWork::GetInstance())
{
    // A failed start-up still counts: it is not retried.
    if (startCount <= 0) {
        engine->Init();
        ++startCount;
    }
}
