/*
 * Keeps one autostart file per name and tells whether it starts the running executable. entryPath
 * and quotedExecutable report failure as an empty string, which the methods test before they touch
 * the entry. IsSet compares against the same text that Set writes, so an entry left by a copy in
 * another folder reads as not set.
 */
#include "foundation/CSAutoRun.h"

#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"
#include "platform/ProcessTable.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// The entry's path; empty when the name could leave the autostart folder.
std::string entryPath(const std::string& name)
{
    // A leading dot rules out "..", a slash would name another folder, and a NUL would cut the
    // path short once it is passed as a C string.
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::string();
    const char* configHome = getenv("XDG_CONFIG_HOME");
    std::string config;
    // A relative value is ignored and the HOME fallback is used.
    if (configHome && configHome[0] == '/') {
        config = configHome;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home)
            return std::string();
        config = std::string(home) + "/.config";
    }
    return config + "/autostart/" + name + ".desktop";
}

// The executable's path in double quotes, escaped as a desktop entry's Exec
// value needs it.
std::string quotedExecutable()
{
    std::string path = ProcessTable::SelfExePath();
    if (path.empty())
        return std::string();
    std::string quoted = "\"";
    for (char c : path) {
        // One backslash in the path becomes four in the file, because the value is unescaped
        // twice: as a desktop entry string, then as a quoted argument.
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

bool CSAutoRun::IsSet(const std::string& name)
{
    std::string path = entryPath(name);
    std::string expected = quotedExecutable();
    if (path.empty() || expected.empty())
        return false;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        // The first Exec line decides; later ones are not read.
        if (line.compare(0, 5, "Exec=") != 0)
            continue;
        std::string value = line.substr(5);
        toLowerAscii(value);
        toLowerAscii(expected);
        return value == expected;
    }
    return false;
}

bool CSAutoRun::Set(const std::string& name)
{
    std::string path = entryPath(name);
    std::string exec = quotedExecutable();
    if (path.empty() || exec.empty() || !createDirectoryPath(path.substr(0, path.rfind('/'))))
        return false;
    std::string text =
        "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\nX-GNOME-Autostart-enabled=true\n";
    return writeFileBytes(path, text.data(), static_cast<int>(text.size()));
}

bool CSAutoRun::Remove(const std::string& name)
{
    std::string path = entryPath(name);
    if (path.empty())
        return false;
    // An entry that was never there counts as removed.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}
