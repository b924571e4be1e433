#include "support/CaseClock.h"
#include "support/CaseEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using lumo::testing::CaseClock;
using lumo::testing::CaseEnvironment;

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

}  // namespace

// The cases of a suite share a process: each starts from a HOME of its own
// and the environment as the case before it found it.
TEST(CaseEnvironment, EachCaseGetsItsOwnHomeAndLeavesTheEnvironmentAsItFoundIt)
{
    const std::string homeBefore = variable("HOME");
    const std::string configBefore = variable("XDG_CONFIG_HOME");
    const std::string pathBefore = variable("PATH");
    setenv("LUMO_CASE_ENVIRONMENT_UNSET", "", 1);
    unsetenv("LUMO_CASE_ENVIRONMENT_UNSET");

    CaseEnvironment environment;
    environment.begin();
    const std::string home = environment.home();
    EXPECT_NE(home, homeBefore);
    EXPECT_EQ(variable("HOME"), home);
    EXPECT_EQ(variable("XDG_CONFIG_HOME"), home + "/.config");
    EXPECT_TRUE(std::filesystem::is_directory(home));
    std::ofstream(home + "/left-behind") << "x";
    setenv("LUMO_CASE_ENVIRONMENT_UNSET", "set by the case", 1);
    setenv("PATH", "/nowhere", 1);
    unsetenv("XDG_CONFIG_HOME");
    environment.end();

    EXPECT_FALSE(std::filesystem::exists(home)) << "the case's HOME goes with it";
    EXPECT_EQ(environment.home(), "");
    EXPECT_EQ(variable("HOME"), homeBefore);
    EXPECT_EQ(variable("XDG_CONFIG_HOME"), configBefore);
    EXPECT_EQ(variable("PATH"), pathBefore);
    EXPECT_EQ(variable("LUMO_CASE_ENVIRONMENT_UNSET"), "<unset>");

    environment.begin();
    EXPECT_NE(environment.home(), home) << "the next case gets another";
    EXPECT_FALSE(std::filesystem::exists(environment.home() + "/left-behind"));
    environment.end();
}

// A case that hangs ends its process naming itself; one that ends in time
// leaves the clock waiting for the next.
TEST(CaseClock, ACasePastItsLimitEndsTheProcessNamingIt)
{
    lumo::testing::TempDir folder;
    const std::string errors = folder.file("stderr");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!std::freopen(errors.c_str(), "w", stderr))
            _exit(3);
        CaseClock clock(std::chrono::seconds(1));
        clock.start("Quick.Case");
        clock.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        clock.start("Hanging.Case");
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("Hanging.Case ran past its limit of 1 s"), std::string::npos) << said;
    EXPECT_EQ(said.find("Quick.Case"), std::string::npos) << said;
}
