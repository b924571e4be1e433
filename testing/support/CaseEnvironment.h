#pragma once

#include "support/TempDir.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumo::testing {

// What a test case starts from when the cases of a suite share one process:
// a HOME (with its XDG config folder) made for it alone, and the environment
// as it was before the case, whatever the case before it set.
class CaseEnvironment {
public:
    CaseEnvironment() = default;
    CaseEnvironment(const CaseEnvironment&) = delete;
    CaseEnvironment& operator=(const CaseEnvironment&) = delete;

    // Points HOME and XDG_CONFIG_HOME at a fresh folder; the XDG folders that
    // would otherwise lead out of it are unset.
    void begin();
    // Puts back every variable as begin() found it and removes the folder.
    void end();

    // The case's HOME between begin() and end(), else empty.
    const std::string& home() const;

    // HOME and the XDG variables pointed at `home`, as every test process
    // and every case gets them.
    static void pointHomeAt(const std::string& home);

private:
    std::vector<std::pair<std::string, std::string>> m_before;
    std::unique_ptr<TempDir> m_home;
};

}  // namespace lumo::testing
