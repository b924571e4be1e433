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
// The least an entry takes in the package: its record in the central
// directory, without name, extra field or comment.
const uint64_t kCentralRecordBytes = 46;
// minizip leaves the 32-bit field's "see the zip64 field" mark as the size
// when it cannot take the real one from there: the size is then unknown.
const uint64_t kUnknownSize = 0xFFFFFFFFu;
// The new files and the replaced ones wait in a folder of this run's own in
// the installation folder: on its file system, so they are renamed into
// place, and apart from every name a package may hold.
const char kPrivateFolder[] = "/.lumo-unpack-XXXXXX";
// Installed files and folders (kProgramFolderMode) get the installation's
// modes, whatever the archive says.
const mode_t kExecutableMode = 0755;
const mode_t kFileMode = 0644;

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
    bool unixMode = false;  // the archive gives Unix permission bits
    bool executable = false;
    std::string staged;     // the new file in the private folder
    std::string backup;     // the replaced file in the private folder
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

bool isInside(const std::string& place, const std::string& folder)
{
    return place == folder || (place.size() > folder.size() && place.compare(0, folder.size(), folder) == 0 &&
                               place[folder.size()] == '/');
}

// Reads the current entry to its end, into `out` when given. The bytes are
// counted as they are inflated, so a lying size stops the read at once:
// false on a read error, more bytes than announced or than `budget` (what
// the whole package may still unpack to), a size other than the one
// announced, or a CRC that does not match. The entry's bytes are taken
// from the budget.
bool readEntry(void* zip, uint64_t announced, FILE* out, uint64_t& budget)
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
        if (total > announced || total > budget ||
            (out && std::fwrite(chunk.data(), 1, got, out) != static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    // Closing after the whole entry was read is where minizip compares the CRC.
    int closed = unzCloseCurrentFile(zip);
    if (!ok || closed != UNZ_OK || total != announced)
        return false;
    budget -= total;
    return true;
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
    if (!makeFolder(folder, kProgramFolderMode))
        return errno == EEXIST && fs::is_directory(folder, ec);
    made.push_back(folder);
    return true;
}

// Undoes the renames done so far, then removes every folder this run made.
void rollBack(std::vector<Entry>& entries, const std::vector<std::string>& madeFolders)
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->placed)
            std::remove(it->target.c_str());
        if (it->replaced && std::rename(it->backup.c_str(), it->target.c_str()) == 0)
            it->replaced = false;
    }
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
        rmdir(it->c_str());
}

// Empties and removes the private folder: the new files not placed and,
// after a success, the replaced ones. A replaced file that could not be put
// back stays there rather than being lost.
void removePrivateFolder(const std::string& folder, const std::vector<Entry>& entries, bool succeeded)
{
    for (const Entry& entry : entries) {
        if (!entry.staged.empty())
            std::remove(entry.staged.c_str());
        if (succeeded && entry.replaced)
            std::remove(entry.backup.c_str());
    }
    rmdir(folder.c_str());
}

// The new file of entry `index`, made afresh in the private folder with the
// installation's mode for it; null when it cannot be made.
FILE* makeStagedFile(const std::string& path, bool executable)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* file = fchmod(fd, executable ? kExecutableMode : kFileMode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file)
        close(fd);
    return file;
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
    // The count is the archive's own word, not checked by minizip against
    // its central directory: one its bytes cannot hold is refused before
    // anything is sized by it.
    std::error_code ec;
    const uint64_t packageBytes = fs::file_size(packagePath, ec);
    if (ec || count > packageBytes / kCentralRecordBytes)
        return false;
    std::string root = fs::weakly_canonical(fs::path(targetFolder), ec).string();
    if (ec || root.empty())
        return false;
    std::set<std::string> fileTargets;
    std::set<std::string> neededFolders;
    const std::string targetKey = samePlace(targetFolder);
    uint64_t announcedBytes = 0;
    uint64_t budget = unpackLimit;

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
        announcedBytes += entry.size;
        if (entry.size == kUnknownSize || entry.size > unpackLimit || announcedBytes > unpackLimit)
            return false;
        if ((info.version >> 8) == 3) {  // made on Unix: the mode is in the high half
            const mode_t unixMode = static_cast<mode_t>(info.external_fa >> 16);
            const mode_t type = unixMode & S_IFMT;
            // A link, device or pipe is never laid down as a file.
            if (!entry.folder && type != 0 && type != S_IFREG)
                return false;
            entry.unixMode = true;
            entry.executable = (unixMode & 0111) != 0;
        }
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
        if (!entry.folder && !readEntry(zip.get(), entry.size, nullptr, budget))
            return false;
        entries.push_back(std::move(entry));
    }
    for (const std::string& file : fileTargets) {
        if (neededFolders.count(file))
            return false;
    }

    // The run's private folder, made afresh; no entry may lead into it.
    std::vector<char> made(targetFolder.begin(), targetFolder.end());
    made.insert(made.end(), kPrivateFolder, kPrivateFolder + sizeof kPrivateFolder);
    if (!mkdtemp(made.data()))
        return false;
    const std::string privateFolder = made.data();
    const std::string privateResolved = fs::weakly_canonical(fs::path(privateFolder), ec).string();
    if (ec || privateResolved.empty()) {
        rmdir(privateFolder.c_str());
        return false;
    }

    // Second pass: each file into the private folder under its index.
    std::vector<std::string> madeFolders;
    budget = unpackLimit;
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
        std::string folder = entry.folder ? entry.target : parentOf(entry.target);
        if (!makeFolders(folder, madeFolders) ||
            isInside(fs::weakly_canonical(fs::path(folder), ec).string(), privateResolved) || ec) {
            ok = false;
            break;
        }
        if (entry.folder)
            continue;
        if (!entry.unixMode) {
            // No mode in the archive: an executable stays one.
            struct stat old;
            entry.executable = stat(entry.target.c_str(), &old) == 0 && (old.st_mode & 0111) != 0;
        }
        entry.staged = privateFolder + "/" + std::to_string(index);
        std::unique_ptr<FILE, FileCloser> out(makeStagedFile(entry.staged, entry.executable));
        if (!out) {
            entry.staged.clear();
            ok = false;
            break;
        }
        ok = readEntry(zip.get(), entry.size, out.get(), budget);
        ok = std::fclose(out.release()) == 0 && ok;
    }
    zip.reset();

    // Into place: each old file moved aside into the private folder, the new
    // one renamed over it; any failure puts the old files back.
    for (size_t index = 0; ok && index < entries.size(); ++index) {
        Entry& entry = entries[index];
        if (entry.folder)
            continue;
        fs::file_status status = fs::symlink_status(entry.target, ec);
        if (fs::is_directory(status)) {
            ok = false;  // a folder is never moved aside for a file
            break;
        }
        if (fs::exists(status)) {
            entry.backup = privateFolder + "/old-" + std::to_string(index);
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
        removePrivateFolder(privateFolder, entries, false);
        return false;
    }
    removePrivateFolder(privateFolder, entries, true);
    std::string oldRoot = oldFolder;
    for (Entry& entry : entries) {
        if (!entry.folder && !oldRoot.empty() && oldRoot != targetFolder)
            deleteFile(oldRoot + entry.target.substr(targetFolder.size()));
    }
    installed = true;
    if (started && installListener)
        installListener->OnProgress(100, 100);
    return true;
}
