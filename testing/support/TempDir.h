#pragma once

#include <string>

namespace lumo::testing {

// A fresh folder under the system temporary folder, removed with everything
// in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

// The folder HOME points at for this test process (made by the test main).
const std::string& testHome();

// The source tree, for fixtures kept under testing/.
std::string sourceDir();

// Writes `bytes` to `path` + ".part" and renames it over `path`, so a stop
// half-way leaves the last whole file; false when either step fails.
bool writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace lumo::testing
