// Test entry point: every test process gets its own HOME, so stores and logs
// that live under the documents folder never touch the real user's files.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace lumo::testing {
namespace {
std::unique_ptr<TempDir> g_home;
}

const std::string& testHome()
{
    return g_home->path();
}

}  // namespace lumo::testing

int main(int argc, char** argv)
{
    lumo::testing::g_home = std::make_unique<lumo::testing::TempDir>();
    setenv("HOME", lumo::testing::g_home->path().c_str(), 1);
    // ctest names the build folder; a test program run by hand gets the one
    // it was built in, so its pictures and files land there, not in the
    // folder it was started from.
    setenv("LUMO_TEST_BINARY_DIR", LUMO_TEST_BINARY_DIR_DEFAULT, 0);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", (lumo::testing::g_home->path() + "/.config").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    lumo::testing::g_home.reset();
    return rc;
}
