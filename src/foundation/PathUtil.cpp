/*
 * Finds the user's and the program's folders, creates chains of folders, reads and writes whole
 * files and looks up processes by name. The documents and data folders come from environment
 * variables first and from the home folder otherwise, and lose their trailing slashes so that
 * callers can append "/name". Nothing is cached, so each lookup follows the environment as it is
 * at that moment.
 */
#include "foundation/PathUtil.h"

#include "foundation/StringUtil.h"
#include "platform/PrivateFile.h"
#include "platform/ProcessTable.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool isDirectory(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder()
{
    const char* home = getenv("HOME");
    // An empty HOME counts as unset, and the user database is asked instead.
    if (home && *home)
        return home;
    if (const struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return std::string();
}

void dropTrailingSlashes(std::string& path)
{
    // Stops at one character so that the root stays "/" and does not become empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

// The XDG_DOCUMENTS_DIR line of user-dirs.dirs: "$HOME/Documents" or an
// absolute path in double quotes. Empty when absent or malformed.
std::string documentsFromUserDirs(const std::string& home)
{
    const char* configHome = getenv("XDG_CONFIG_HOME");
    std::string config = (configHome && *configHome) ? std::string(configHome) : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(file, line)) {
        trim(" \t\r", line);
        // The first line with the key decides: a malformed value there ends the search with an
        // empty result, and later lines are not tried.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return std::string();
        value = value.substr(1, value.size() - 2);
        // With a home of "/home/u", "$HOME/Documents" becomes "/home/u/Documents". The check for a
        // leading slash comes after this, so it covers the expanded path too.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (value.empty() || value.front() != '/')
            return std::string();
        return value;
    }
    return std::string();
}

}  // namespace

bool fileExists(std::string path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isLocalPath(const std::string& text)
{
    // PATH_MAX counts the terminating null, so a text of exactly that length is already too long.
    if (text.empty() || text.front() != '/' || text.size() >= PATH_MAX)
        return false;
    // Read as unsigned so that the bytes of UTF-8 names, 0x80 and up, pass; where char is signed
    // they would be negative and fall under the 0x20 limit.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::string fileNameOfPath(const std::string& path)
{
    // A text without a slash gives an empty name, not the text itself, and so does a path that
    // ends in a slash.
    size_t pos = path.rfind('/');
    if (pos == std::string::npos)
        return std::string();
    return path.substr(pos + 1);
}

bool getExeDirectory(std::string* folder)
{
    std::string path = ProcessTable::SelfExePath();
    size_t pos = path.rfind('/');
    if (!folder || pos == std::string::npos)
        return false;
    *folder = path.substr(0, pos);
    return true;
}

bool getExeFileName(std::string* name)
{
    std::string path = ProcessTable::SelfExePath();
    if (!name || path.find('/') == std::string::npos)
        return false;
    *name = fileNameOfPath(path);
    return true;
}

bool getMyDocumentsPath(std::string* folder)
{
    if (!folder)
        return false;
    std::string home = homeFolder();
    std::string result;
    const char* fromEnv = getenv("XDG_DOCUMENTS_DIR");
    // A relative value is ignored, and the lookup goes on to user-dirs.dirs and then to
    // "Documents" under the home folder.
    if (fromEnv && fromEnv[0] == '/')
        result = fromEnv;
    else if (!home.empty())
        result = documentsFromUserDirs(home);
    if (result.empty() && !home.empty())
        result = home + "/Documents";
    dropTrailingSlashes(result);
    *folder = result;
    // Callers append "/Lumo/..."; an empty base would put their files at the root.
    return !result.empty();
}

bool getAppDataPath(std::string* folder)
{
    if (!folder)
        return false;
    std::string path;
    const char* dataHome = getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        path = dataHome;
    } else {
        std::string home = homeFolder();
        if (home.empty())
            return false;
        path = home + "/.local/share";
    }
    // Measured before trailing slashes are dropped, so they count towards the limit. On this and
    // the other failures *folder keeps its old value, whereas getMyDocumentsPath sets it to empty.
    if (path.size() >= 260)
        return false;
    dropTrailingSlashes(path);
    *folder = path;
    return true;
}

bool makeFolder(const std::string& path, mode_t mode)
{
    // Nothing may come between a failed mkdir and this return that could change errno, because
    // createDirectoryPath reads it to recognise a level that already exists.
    if (mkdir(path.c_str(), mode) != 0)
        return false;
    // mkdir's mode passes through the umask. A file system without Unix modes
    // (a FAT drive) refuses the change; the folder is still there to use.
    chmod(path.c_str(), mode);
    return true;
}

bool createDirectoryPath(const std::string& path, mode_t mode)
{
    std::string work = path;
    trim(" ", work);
    dropTrailingSlashes(work);
    if (work.empty())
        return false;
    // A folder that is already there is accepted as it is; its mode is not changed to the one
    // asked for.
    if (work == "/" || isDirectory(work))
        return true;

    // Collect the missing levels from the requested folder outwards.
    std::vector<std::string> missing;
    // When only "/a" exists, "/a/b/c" collects "/a/b/c" and then "/a/b", and stops at "/a".
    while (true) {
        trim(" ", work);
        dropTrailingSlashes(work);
        missing.push_back(work);
        size_t pos = work.rfind('/');
        if (pos == std::string::npos)
            return false;  // a bare relative name: nothing to anchor it to
        // A slash at position 0 means the parent is the root, which substr would give as an empty
        // text.
        work = pos == 0 ? std::string("/") : work.substr(0, pos);
        if (work == "/" || isDirectory(work))
            break;
    }
    // Walked backwards because mkdir needs the parent to exist. Levels made before a failure are
    // left in place.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another thread or process may make the same level at the same moment.
        if (!makeFolder(*it, mode) && !(errno == EEXIST && isDirectory(*it)))
            return false;
    }
    return true;
}

bool readFileBytes(std::string path, char** buffer, int* length)
{
    if (!buffer || !length)
        return false;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    struct stat st;
    // A folder opens too on this platform, but has no bytes to give.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT_MAX - 1) {
        fclose(file);
        return false;
    }
    if (fseek(file, 0, SEEK_END) != 0) {
        fclose(file);
        return false;
    }
    // The INT_MAX - 1 limit leaves room for one extra byte. The buffer is zero-filled, so that
    // byte ends the contents with a null that *length does not count. It comes from new[], and the
    // caller releases it with delete[].
    long size = ftell(file);
    if (size < 0 || size > INT_MAX - 1) {
        fclose(file);
        return false;
    }
    *length = static_cast<int>(size);
    *buffer = new char[static_cast<size_t>(size) + 1]();
    // Finding the size left the position at the end of the file, where fread would get nothing.
    rewind(file);
    size_t read = fread(*buffer, 1, static_cast<size_t>(size), file);
    fclose(file);
    return read == static_cast<size_t>(size);
}

bool writeFileBytes(std::string path, const char* data, int length)
{
    // Null data is accepted only together with a length of 0.
    if (length < 0 || (!data && length > 0))
        return false;
    FILE* file = openPrivateFile(path, true);
    if (!file)
        return false;
    size_t written = length > 0 ? fwrite(data, 1, static_cast<size_t>(length), file) : 0;
    // A write can still fail at close (a full disk): count it as not written.
    bool closed = fclose(file) == 0;
    return closed && written == static_cast<size_t>(length);
}

bool deleteFile(std::string path)
{
    // The result of unlink is ignored, so a file that was not there also gives true.
    unlink(path.c_str());
    return true;
}

int getFileSize(std::string path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    struct stat st;
    int size = 0;
    // 0 stands for an empty file as well as for one that cannot be opened or is not a regular
    // file. Sizes beyond int are reported as INT_MAX.
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
        size = st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
    fclose(file);
    return size;
}

bool findProcessesByName(std::string name, std::list<uint32_t>* ids)
{
    if (!ids)
        return false;
    std::vector<ProcessTable::Entry> entries;
    if (!ProcessTable::List(&entries))
        return false;
    // Both sides are lowered, so the match ignores ASCII case. Matches are added to what the list
    // already holds, and finding none still returns true.
    toLowerAscii(name);
    for (ProcessTable::Entry& entry : entries) {
        toLowerAscii(entry.exeName);
        if (entry.exeName == name)
            ids->push_back(entry.pid);
    }
    return true;
}
