/*
 * Checks that UI objects share one engine whose start-up is tried once, and that a dispatcher
 * passes calls on to the sink bound to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "chat/RecordingIMClient.h"
#include "engine/CSLMWork.h"
#include "engine/UIClass.h"
#include "foundation/CSLogger.h"
#include "EngineTestSupport.h"

TEST(UIClass, FirstObjectStartsTheEngineOnceEvenWhenItFails)
{
    lumo::testing::RecordingClientFactory factory;
    // The test binary's folder holds no AppProvider.json, so start-up stops
    // with its record.
    UIClass first;
    UIClass second;
    EXPECT_EQ(first.Engine(), CSLMWork::GetInstance());
    EXPECT_EQ(second.Engine(), first.Engine());
    EXPECT_EQ(UIClass::StartCount(), 1);
    EXPECT_FALSE(first.Engine()->IsInitialised());
    // Two objects were made, yet the log holds a single failure record.
    EXPECT_EQ(enginetest::countIn(enginetest::logText(), "AppProvider\r\n"), 1) << "the failed start-up is not retried";
}

TEST(Dispatcher, ForwardsToTheBoundSinkOnly)
{
    CSDispatcher dispatcher;
    EXPECT_FALSE(dispatcher.Bind(nullptr));
    std::string jid = "unchanged";
    dispatcher.GetFullJid(jid);  // unbound: nothing happens
    EXPECT_EQ(jid, "unchanged");
    // Changing case needs no sink, and digits pass through unchanged.
    EXPECT_EQ(dispatcher.ToUpper("abC1"), "ABC1");
    EXPECT_EQ(dispatcher.ToLower("AbC1"), "abc1");

    CSLMWork engine;
    // A new engine is already bound to its own dispatcher.
    EXPECT_EQ(engine.Dispatcher().Bound(), static_cast<CSIMExt*>(&engine));
    LoginPassport passport;
    passport.token = "t";
    passport.expires = "60";
    engine.Account().SetLoginPassport(passport);
    std::string token;
    std::string expires;
    // Called through the interface type, which is how a dispatcher sees its sink.
    static_cast<CSIMExt&>(engine).GetToken(token, expires);
    EXPECT_EQ(token, "t");
    EXPECT_EQ(expires, "60");
    // Set through the dispatcher and read back from the engine, which shows that the call arrives.
    engine.Dispatcher().SetOffline(true);
    EXPECT_TRUE(engine.IsOffline());
}
