/*
 * Gives tests disposable folders, locates the source tree and replaces files through a rename.
 */
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace lumo::testing {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir()
{
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return m_path + "/" + name;
}

std::string sourceDir()
{
    const char* dir = std::getenv("LUMO_SOURCE_DIR");
    return dir ? dir : LUMO_SOURCE_DIR_DEFAULT;
}

bool writeWholeFile(const std::string& path, const std::string& bytes)
{
    const std::string partial = path + ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes the buffer, so a late write failure shows in the stream before the rename.
    out.close();
    return out && std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace lumo::testing
