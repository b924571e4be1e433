/*
 * Checks that HOME names an existing directory, the one testHome() returns, and that a TempDir
 * deletes its tree on destruction.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using lumo::testing::TempDir;

TEST(TestSupport, HomeIsPrivateToTheTestCase)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(std::string(home), lumo::testing::testHome());
    EXPECT_TRUE(std::filesystem::is_directory(home));
}

TEST(TestSupport, TempDirIsRemovedWithItsContents)
{
    // Declared outside the inner block so the path outlives the TempDir.
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        std::filesystem::create_directories(dir.file("a/b"));
        std::ofstream(dir.file("a/b/c.txt")) << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}
