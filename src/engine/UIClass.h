#pragma once

#include "engine/CUIBase.h"

class CSLMWork;

// Base of engine-aware objects. Constructing the first one of the process
// obtains the engine and runs its start-up, once, whatever the outcome.
// Constructed on one thread at a time: the program makes the first one on a
// thread of its own at start-up, the others on the GUI thread after that.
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
