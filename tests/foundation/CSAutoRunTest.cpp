/*
 * Checks that CSAutoRun keeps a program's autostart entry as a desktop file, and that it turns
 * down names that could lead out of that folder.
 */
#include "foundation/CSAutoRun.h"

#include "foundation/PathUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using lumo::testing::testHome;

TEST(CSAutoRun, SetCheckRemove)
{
    // The test main points XDG_CONFIG_HOME into the test's own HOME.
    std::string entry = std::string(getenv("XDG_CONFIG_HOME")) + "/autostart/Lumo.desktop";
    CSAutoRun run;
    EXPECT_FALSE(run.IsSet("Lumo"));
    ASSERT_TRUE(run.Set("Lumo"));
    EXPECT_TRUE(fileExists(entry));
    EXPECT_TRUE(run.IsSet("Lumo"));
    // Asked twice, as asking must not change the entry.
    EXPECT_TRUE(run.IsSet("Lumo"));
    EXPECT_FALSE(run.IsSet("Other"));

    // An entry that starts another program is not ours.
    std::string foreign = "[Desktop Entry]\nExec=\"/usr/bin/other\"\n";
    ASSERT_TRUE(writeFileBytes(entry, foreign.data(), static_cast<int>(foreign.size())));
    EXPECT_FALSE(run.IsSet("Lumo"));

    // Remove goes by the name alone: it deletes the entry although IsSet has just denied it.
    EXPECT_TRUE(run.Remove("Lumo"));
    EXPECT_FALSE(fileExists(entry));
    EXPECT_TRUE(run.Remove("Lumo"));  // already gone
}

TEST(CSAutoRun, RefusesNamesOutsideTheFolder)
{
    CSAutoRun run;
    // Empty names, path separators and a leading dot are refused by all three calls, not just by
    // Set.
    for (const char* name : {"", "../escape", "a/b", ".hidden"}) {
        EXPECT_FALSE(run.Set(name)) << name;
        EXPECT_FALSE(run.IsSet(name)) << name;
        EXPECT_FALSE(run.Remove(name)) << name;
    }
    // Where "../escape" would have landed, one level above the autostart folder.
    EXPECT_FALSE(fileExists(testHome() + "/.config/escape.desktop"));
}
