// Test entry point. ctest runs the cases of a suite in one process, so each
// case gets what a process of its own would give it: its own HOME, under which
// stores and logs live, the environment as it was before the case, and its
// own time limit. A case that ends the process names itself.
#include "support/CaseClock.h"
#include "support/CaseEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace lumo::testing {
namespace {

// The HOME of the set-up around the cases (environments, suites' set-up).
TempDir* g_processHome = nullptr;
// Owned by main, as the folders are: a forked child that ends through exit()
// would remove them under its parent.
CaseEnvironment* g_case = nullptr;
std::string g_runningCase;
pid_t g_mainProcess = -1;

class CaseIsolation : public ::testing::EmptyTestEventListener {
public:
    explicit CaseIsolation(CaseClock* clock) : m_clock(clock) {}

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        g_runningCase = std::string(info.test_suite_name()) + "." + info.name();
        g_case->begin();
        if (m_clock)
            m_clock->start(g_runningCase);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (m_clock)
            m_clock->stop();
        g_case->end();
        g_runningCase.clear();
    }

private:
    CaseClock* m_clock;
};

// exit() in the middle of a case would end its group with the cases after it
// unrun and, with status 0, pass it.
void refuseExitDuringACase()
{
    if (getpid() == g_mainProcess && !g_runningCase.empty()) {
        std::fprintf(stderr, "\n[  EXITED  ] %s ended the program; the cases after it did not run\n",
                     g_runningCase.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(1);
    }
}

}  // namespace

const std::string& testHome()
{
    return g_case->home().empty() ? g_processHome->path() : g_case->home();
}

}  // namespace lumo::testing

int main(int argc, char** argv)
{
    using namespace lumo::testing;
    auto processHome = std::make_unique<TempDir>();
    g_processHome = processHome.get();
    auto caseEnvironment = std::make_unique<CaseEnvironment>();
    g_case = caseEnvironment.get();
    CaseEnvironment::pointHomeAt(processHome->path());
    // ctest names the build folder; a test program run by hand gets the one
    // it was built in, so its pictures and files land there, not in the
    // folder it was started from.
    setenv("LUMO_TEST_BINARY_DIR", LUMO_TEST_BINARY_DIR_DEFAULT, 0);
    // The tests trust only the CAs they make, named through the settings.
    // The system's bundle is left out: OpenSSL would parse its hundred and
    // more certificates again for every connection libstrophe opens, which
    // under the sanitizers cost about a third of a chat test's time. The
    // system's folder of hashed certificates is left out alike. The
    // programs the tests start inherit this.
    setenv("SSL_CERT_FILE", (processHome->path() + "/no-system-certificates.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", (processHome->path() + "/no-system-certificates").c_str(), 1);
    // A death test's child runs one statement, which may well end in exit().
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild = deathTestChild || std::strstr(argv[i], "internal_run_death_test");
    ::testing::InitGoogleTest(&argc, argv);

    std::unique_ptr<CaseClock> clock;
    if (const auto limit = CaseClock::limitFromEnvironment(); limit.count() > 0)
        clock = std::make_unique<CaseClock>(limit);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseIsolation(clock.get()));
    if (!deathTestChild) {
        g_mainProcess = getpid();
        std::atexit(refuseExitDuringACase);
    }

    const int rc = RUN_ALL_TESTS();
    clock.reset();
    g_case = nullptr;
    caseEnvironment.reset();
    g_processHome = nullptr;
    processHome.reset();
    return rc;
}
