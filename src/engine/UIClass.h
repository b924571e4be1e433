#pragma once

#include "engine/CUIBase.h"

class CSLMWork;

// Base of engine-aware objects. Constructing the first one of the process
// obtains the engine and runs its start-up, once, whatever the outcome.
// Constructed on the GUI thread only.
class UIClass : public CUIBase {
public:
    UIClass();
    ~UIClass() override = default;

    CSLMWork* Engine() const { return engine; }
    static int StartCount() { return startCount; }

protected:
    CSLMWork* engine = nullptr;

private:
    static int startCount;
};
