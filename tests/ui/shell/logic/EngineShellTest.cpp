/*
 * Checks that EngineShell saves and loads hot keys through the engine it wraps. ENTER is 7 in the
 * process's store and 1 in the engine's, so a call that went to the wrong store would show.
 */
#include "ui/shell/logic/ShellEngine.h"

#include <gtest/gtest.h>

#include "engine/CSLMWork.h"
#include "engine/EngineStores.h"
#include "store/CSHkDB.h"

namespace {

// The shell's hot keys are the account's of the engine it wraps, whatever
// the process's store holds.
TEST(EngineShell, HotKeysGoThroughTheEngine)
{
    CSHkDB own;
    ASSERT_TRUE(own.Init("shellkeys10001"));
    ASSERT_TRUE(hkDB->Init("shellkeys10009"));
    HotKeyInfo processKey;
    processKey.hkname = "ENTER";
    processKey.hkval = 7;
    ASSERT_TRUE(hkDB->SaveHotKeys(&processKey));

    // Only the hot key store is swapped; the other stores stay the process's.
    EngineStores stores = EngineStores::Process();
    stores.hk = &own;
    CSLMWork engine(stores);
    EngineShell shell(&engine);

    HotKeyInfo key;
    key.hkname = "ENTER";
    EXPECT_EQ(shell.LoadHotKeys(&key), -1) << "the engine's account has no such key yet";
    key.hkval = 1;
    ASSERT_TRUE(shell.SaveHotKeys(&key));
    HotKeyInfo read;
    read.hkname = "ENTER";
    ASSERT_EQ(engine.LoadHotKeys(read), 0);
    EXPECT_EQ(read.hkval, 1);
    // Clears the 1 left by the read before, so the next 1 must come from the shell.
    read.hkval = 0;
    ASSERT_EQ(shell.LoadHotKeys(&read), 0);
    EXPECT_EQ(read.hkval, 1);

    HotKeyInfo untouched;
    untouched.hkname = "ENTER";
    ASSERT_EQ(hkDB->LoadHotKeys(&untouched), 0);
    EXPECT_EQ(untouched.hkval, 7);

    HotKeyInfo unnamed;
    EXPECT_FALSE(shell.SaveHotKeys(&unnamed));
    EXPECT_EQ(shell.LoadHotKeys(nullptr), -2);
}

}  // namespace
