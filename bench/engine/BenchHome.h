#pragma once

// The engine benchmarks' HOME: a temporary folder of their own, so every
// account they make starts empty and goes with the process.
#include <cstdlib>

#include "support/TempDir.h"

namespace benchhome {

// Set once, at the first call.
inline lumo::testing::TempDir& home()
{
    static lumo::testing::TempDir dir;
    static bool set = [] {
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        return true;
    }();
    (void)set;
    return dir;
}

}  // namespace benchhome
