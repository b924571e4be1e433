/*
 * Gives a test case a home of its own and undoes its changes to the environment. begin() takes a
 * sorted copy of the variables before changing any; end() compares the environment with that copy
 * in both directions, then drops the copy and the folder.
 */
#include "support/CaseEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace lumo::testing {
namespace {

std::vector<std::pair<std::string, std::string>> currentEnvironment()
{
    std::vector<std::pair<std::string, std::string>> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals)
            variables.emplace_back(std::string(*entry, size_t(equals - *entry)), std::string(equals + 1));
    }
    std::sort(variables.begin(), variables.end());
    return variables;
}

}  // namespace

void CaseEnvironment::pointHomeAt(const std::string& home)
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_DATA_HOME");
}

void CaseEnvironment::begin()
{
    m_before = currentEnvironment();
    m_home = std::make_unique<TempDir>();
    pointHomeAt(m_home->path());
}

void CaseEnvironment::end()
{
    // The loop walks a copy, as unsetenv() changes the environ array itself.
    const auto now = currentEnvironment();
    for (const auto& [name, value] : now) {
        // An empty value sorts before any other, so the search lands on the first saved entry of
        // that name, whatever its value; another name there means the variable is new.
        const auto before = std::lower_bound(m_before.begin(), m_before.end(), std::make_pair(name, std::string()));
        if (before == m_before.end() || before->first != name)
            unsetenv(name.c_str());
    }
    for (const auto& [name, value] : m_before) {
        const char* current = getenv(name.c_str());
        if (!current || value != current)
            setenv(name.c_str(), value.c_str(), 1);
    }
    m_before.clear();
    m_home.reset();
}

const std::string& CaseEnvironment::home() const
{
    static const std::string none;
    return m_home ? m_home->path() : none;
}

}  // namespace lumo::testing
