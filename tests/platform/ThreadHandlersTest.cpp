#include "platform/ThreadHandlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A shared code goes to its handlers in registration order until one takes
// it; a code nobody registered is ignored; the runner hands a thread's
// messages over by their code.
TEST(ThreadHandlers, SharedCodesGoToTheFirstTakerInOrder)
{
    ThreadHandlers handlers;
    std::vector<std::string> ran;
    bool firstHasWork = false;
    handlers.OnShared(7, [&] {
        ran.push_back("first");
        return firstHasWork;
    });
    handlers.On(7, [&] { ran.push_back("second"); });
    handlers.On(7, [&] { ran.push_back("never"); });
    handlers.On(MessageThread::kTimerMessage, [&] { ran.push_back("tick"); });

    handlers.Run(7);
    firstHasWork = true;
    handlers.Run(7);
    handlers.Run(8);
    ThreadMessage tick;
    tick.code = MessageThread::kTimerMessage;
    handlers.Runner()(tick);

    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "first", "tick"}));
}
