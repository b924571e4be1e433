/*
 * Makes the edition and version texts out of the os-release file and uname. getOsDescription
 * collects the raw texts from the system, and describeOs works from its arguments alone, so it
 * gives the same answer for the same texts. Either output pointer may be null, and that output is
 * then skipped.
 */
#include "foundation/OsDescription.h"

#include "foundation/StringUtil.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/utsname.h>

namespace {

// One os-release value: unquoted, or in single or double quotes with
// backslash escapes (the shell-like syntax the file uses).
std::string unquote(const std::string& raw)
{
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
        std::string out;
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            // Backslashes escape only within double quotes. The bound keeps the closing quote from
            // being taken as the escaped character, so a backslash right before it stays as text.
            if (raw.front() == '"' && raw[i] == '\\' && i + 2 < raw.size())
                ++i;
            out += raw[i];
        }
        return out;
    }
    return raw;
}

std::map<std::string, std::string> parseOsRelease(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        trim(" \t\r", line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        // Splitting at the first '=' lets a value contain more of them; a key that comes again
        // replaces the earlier value.
        values[line.substr(0, eq)] = unquote(line.substr(eq + 1));
    }
    return values;
}

std::string readOsRelease()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        // The first file that opens is used, even if it turns out to be empty.
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }
    }
    return std::string();
}

}  // namespace

void describeOs(const std::string& osRelease, bool kernelOk, const std::string& kernelName,
                const std::string& kernelRelease, std::string* edition, std::string* version)
{
    std::string system = kernelOk && !kernelName.empty() ? kernelName : "Linux";
    // Written before the kernel check, so that the early return below still leaves "Linux " in the
    // version.
    if (version)
        *version = system + " ";
    if (!kernelOk) {
        if (edition)
            *edition = system + " unknown";
        return;
    }
    // Parts that are not read stay 0: "6.1-rc2" gives 6.1.0. A release that starts with no number
    // adds nothing to the version.
    int major = 0, minor = 0, build = 0;
    // "6.1.0-18-amd64": the numbers before the first non-digit part.
    if (sscanf(kernelRelease.c_str(), "%d.%d.%d", &major, &minor, &build) >= 1 && version) {
        char numbers[64];
        snprintf(numbers, sizeof(numbers), "%d.%d.%d", major, minor, build);
        *version += numbers;
    }
    std::map<std::string, std::string> values = parseOsRelease(osRelease);
    // Indexing the map gives an empty text for an absent key, so absent and blank values take the
    // same fallbacks.
    std::string name = values["PRETTY_NAME"];
    if (name.empty()) {
        name = values["NAME"];
        if (!name.empty() && !values["VERSION_ID"].empty())
            name += " " + values["VERSION_ID"];
    }
    if (name.empty())
        name = system + " unknown";
    if (edition)
        *edition = name;
}

void getOsDescription(std::string* edition, std::string* version)
{
    struct utsname uts;
    bool ok = uname(&uts) == 0;
    // uts is read only when uname succeeded, since otherwise its fields were never filled in.
    describeOs(readOsRelease(), ok, ok ? uts.sysname : "", ok ? uts.release : "", edition, version);
}
