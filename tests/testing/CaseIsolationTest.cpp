#include "support/CaseEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// What this program, run again on one disabled case below, prints and how it ends.
struct ProgramRun {
    std::string output;
    int status = -1;
};

ProgramRun runAgain(const std::string& filter)
{
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return {};
    const std::string command = "LUMO_TEST_CASE_TIMEOUT=1 '" + std::string(self, size_t(length)) +
                                "' --gtest_also_run_disabled_tests --gtest_filter=" + filter + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    while (const size_t got = std::fread(buffer, 1, sizeof(buffer), pipe))
        run.output.append(buffer, got);
    run.status = pclose(pipe);
    return run;
}

// Run only by the cases below, in a program of their own.
TEST(CaseClock, DISABLED_HangsPastItsLimit)
{
    std::this_thread::sleep_for(std::chrono::seconds(30));
}
TEST(CaseClock, DISABLED_EndsTheProgram)
{
    std::exit(0);
}

// A case that hangs ends its process naming itself, and so does a case that
// ends the program, which would otherwise pass its group with the cases
// after it unrun.
TEST(CaseClock, ACaseThatHangsOrEndsTheProgramFailsNamingItself)
{
    const ProgramRun hung = runAgain("CaseClock.DISABLED_HangsPastItsLimit");
    EXPECT_TRUE(WIFEXITED(hung.status) && WEXITSTATUS(hung.status) == 1) << hung.status;
    EXPECT_NE(hung.output.find("[  TIMEOUT ] CaseClock.DISABLED_HangsPastItsLimit ran past its limit of 1 s"),
              std::string::npos)
        << hung.output;

    const ProgramRun ended = runAgain("CaseClock.DISABLED_EndsTheProgram");
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 1) << ended.status;
    EXPECT_NE(ended.output.find("[  EXITED  ] CaseClock.DISABLED_EndsTheProgram ended the program"), std::string::npos)
        << ended.output;
}
