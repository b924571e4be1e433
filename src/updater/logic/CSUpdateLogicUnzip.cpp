// Unpacking of the upgrade package over the installation folder.
#include "updater/logic/CSUpdateLogic.h"

#include "foundation/PathUtil.h"

#include <unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Entry names of up to 259 bytes fit; longer ones are refused.
const size_t kNameBuffer = 260;
const size_t kChunk = 10240;
// A package with more entries than this is not one of ours.
const uint64_t kMaxEntries = 100000;
// Nor is one that unpacks to more than this.
const uint64_t kMaxUnpackedBytes = uint64_t(4) << 30;
const char kStagedSuffix[] = ".lumo-new";
const char kBackupSuffix[] = ".lumo-old";

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// One entry as planned by the check: where it goes and how.
struct Entry {
    std::string target;  // full path; a folder's ends with '/'
    bool folder = false;
    uint64_t size = 0;
    unsigned mode = 0;      // permission bits the archive gives, 0 when none
    std::string staged;     // temporary name while not yet in place
    std::string backup;     // the replaced file's temporary name
    bool replaced = false;  // the old file was moved to `backup`
    bool placed = false;    // the staged file was renamed to `target`
};

bool isDriveLetter(const std::string& name)
{
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Refuses names that could leave the top folder: "..", absolute paths and
// drive letters ('\' already turned into '/').
bool safeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || isDriveLetter(name))
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// True when `path` resolves (through any link already on disk) to `root`
// or a place inside it.
bool liesUnder(const std::string& path, const std::string& root)
{
    std::error_code ec;
    std::string resolved = fs::weakly_canonical(fs::path(path), ec).string();
    if (ec)
        return false;
    return resolved == root || (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                                resolved[root.size()] == '/');
}

std::string parentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One spelling per place ("a//b/./c/" and "a/b/c" alike), to compare the
// paths a package names.
std::string samePlace(const std::string& path)
{
    std::string normal = fs::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::string stagedName(const std::string& target, const char* suffix)
{
    size_t slash = target.rfind('/');
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + suffix;
}

// Reads the current entry to its end, into `out` when given. False on a read
// error, a size other than the one announced, or a CRC that does not match.
bool readEntry(void* zip, uint64_t announced, FILE* out)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> chunk(kChunk);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        int got = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got == 0)
            break;
        if (got < 0) {
            ok = false;
            break;
        }
        total += static_cast<uint64_t>(got);
        if (total > announced || (out && std::fwrite(chunk.data(), 1, got, out) != static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    // Closing after the whole entry was read is where minizip compares the CRC.
    int closed = unzCloseCurrentFile(zip);
    return ok && closed == UNZ_OK && total == announced;
}

// Makes `folder` with its missing parents, noting each folder made so that a
// failed installation can take it away again.
bool makeFolders(std::string folder, std::vector<std::string>& made)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code ec;
    if (folder.empty())
        return false;
    if (fs::is_directory(folder, ec))
        return true;
    if (!makeFolders(parentOf(folder), made))
        return false;
    if (mkdir(folder.c_str(), 0777) != 0)
        return errno == EEXIST && fs::is_directory(folder, ec);
    made.push_back(folder);
    return true;
}

// Undoes the renames done so far, then removes every temporary file and
// every folder this run made.
void rollBack(std::vector<Entry>& entries, const std::vector<std::string>& madeFolders)
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->placed)
            std::remove(it->target.c_str());
        if (it->replaced)
            std::rename(it->backup.c_str(), it->target.c_str());
    }
    for (const Entry& entry : entries) {
        if (!entry.staged.empty())
            std::remove(entry.staged.c_str());
    }
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
        rmdir(it->c_str());
}

}  // namespace

std::string CSUpdateLogic::StripTopFolder(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return std::string();
    size_t slash = name.find('/');
    return slash == std::string::npos ? std::string() : name.substr(slash);
}

bool CSUpdateLogic::UnzipPackage(std::string packagePath, std::string targetFolder, std::string oldFolder)
{
    if (packagePath.empty() || targetFolder.empty())
        return false;
    ZipHandle zip(unzOpen64(packagePath.c_str()));
    if (!zip)
        return false;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK || global.number_entry > kMaxEntries)
        return false;
    const uint64_t count = global.number_entry;
    std::error_code ec;
    std::string root = fs::weakly_canonical(fs::path(targetFolder), ec).string();
    if (ec || root.empty())
        return false;
    std::set<std::string> fileTargets;
    std::set<std::string> neededFolders;
    const std::string targetKey = samePlace(targetFolder);
    uint64_t unpackedBytes = 0;

    // First pass: every name and every entry's data, before anything is written.
    std::vector<Entry> entries;
    entries.reserve(count);
    for (uint64_t index = 0; index < count; ++index) {
        if ((index == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get())) != UNZ_OK)
            return false;
        unz_file_info64 info;
        char name[kNameBuffer] = {};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // Encrypted entries cannot be ours.
        if (info.size_filename >= kNameBuffer || std::strlen(name) != info.size_filename || (info.flag & 1) != 0)
            return false;
        std::string entryName(name);
        for (char& c : entryName) {
            if (c == '\\')
                c = '/';
        }
        if (!safeEntryName(entryName))
            return false;
        std::string rel = StripTopFolder(entryName);
        // A file at the root of the archive would name the folder itself.
        if (rel.empty())
            return false;
        Entry entry;
        entry.target = targetFolder + rel;
        entry.folder = entry.target.back() == '/';
        entry.size = info.uncompressed_size;
        unpackedBytes += entry.size;
        if (entry.size > kMaxUnpackedBytes || unpackedBytes > kMaxUnpackedBytes)
            return false;
        if ((info.version >> 8) == 3)  // made on Unix: the mode is in the high half
            entry.mode = (info.external_fa >> 16) & 0777;
        // Files go through their folder, which must not lead out; a file
        // itself is renamed into place, so a link in its place is replaced,
        // never written through.
        std::string folder = entry.folder ? entry.target.substr(0, entry.target.size() - 1) : parentOf(entry.target);
        if (!liesUnder(folder, root))
            return false;
        fs::file_status status = fs::symlink_status(entry.folder ? folder : entry.target, ec);
        if (entry.folder ? (fs::exists(status) && !fs::is_directory(fs::status(folder, ec))) : fs::is_directory(status))
            return false;
        if (!entry.folder && !fileTargets.insert(samePlace(entry.target)).second)
            return false;  // a second copy would replace the first one's backup
        // Every folder the entry needs, to find a path the package also
        // names as a file.
        for (std::string up = samePlace(folder); up.size() > targetKey.size(); up = parentOf(up))
            neededFolders.insert(up);
        if (!entry.folder && !readEntry(zip.get(), entry.size, nullptr))
            return false;
        entries.push_back(std::move(entry));
    }
    for (const std::string& file : fileTargets) {
        if (neededFolders.count(file))
            return false;
    }

    // Second pass: each file under a temporary name beside its target.
    std::vector<std::string> madeFolders;
    bool started = false;
    bool ok = true;
    for (uint64_t index = 0; ok && index < count; ++index) {
        started = true;
        if (installListener)
            installListener->OnProgress(static_cast<int>(count), static_cast<int>(index));
        if ((index == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get())) != UNZ_OK) {
            ok = false;
            break;
        }
        Entry& entry = entries[index];
        if (entry.folder) {
            ok = makeFolders(entry.target, madeFolders);
            continue;
        }
        if (!makeFolders(parentOf(entry.target), madeFolders)) {
            ok = false;
            break;
        }
        entry.staged = stagedName(entry.target, kStagedSuffix);
        // A leftover of an earlier run is removed; the new file is made
        // afresh, so nothing already at that name is written through.
        std::remove(entry.staged.c_str());
        int fd = open(entry.staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        std::unique_ptr<FILE, FileCloser> out(fd >= 0 ? fdopen(fd, "wb") : nullptr);
        if (!out && fd >= 0)
            close(fd);
        if (!out) {
            entry.staged.clear();
            ok = false;
            break;
        }
        ok = readEntry(zip.get(), entry.size, out.get());
        ok = std::fclose(out.release()) == 0 && ok;
        struct stat old;
        unsigned mode = entry.mode;
        if (mode == 0)
            mode = stat(entry.target.c_str(), &old) == 0 ? (old.st_mode & 0777) : 0644;
        ok = ok && chmod(entry.staged.c_str(), mode) == 0;
    }
    zip.reset();

    // Into place: each old file moved aside, the new one renamed over it;
    // any failure puts the old files back.
    for (Entry& entry : entries) {
        if (!ok)
            break;
        if (entry.folder)
            continue;
        fs::file_status status = fs::symlink_status(entry.target, ec);
        if (fs::is_directory(status)) {
            ok = false;  // a folder is never moved aside for a file
            break;
        }
        if (fs::exists(status)) {
            entry.backup = stagedName(entry.target, kBackupSuffix);
            if (std::rename(entry.target.c_str(), entry.backup.c_str()) != 0) {
                ok = false;
                break;
            }
            entry.replaced = true;
        }
        if (std::rename(entry.staged.c_str(), entry.target.c_str()) != 0) {
            ok = false;
            break;
        }
        entry.placed = true;
        entry.staged.clear();
    }
    if (!ok) {
        rollBack(entries, madeFolders);
        return false;
    }
    std::string oldRoot = oldFolder;
    for (Entry& entry : entries) {
        if (entry.replaced)
            std::remove(entry.backup.c_str());
        if (!entry.folder && !oldRoot.empty() && oldRoot != targetFolder)
            deleteFile(oldRoot + entry.target.substr(targetFolder.size()));
    }
    installed = true;
    if (started && installListener)
        installListener->OnProgress(100, 100);
    return true;
}
