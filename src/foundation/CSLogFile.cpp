/*
 * Appends log records to one path, opening and closing the file for each record under one mutex.
 * Open only remembers the path and tries it once. Write formats its record first, then takes the
 * lock and opens the file again, so no handle outlives the call. Until Open has stored a path,
 * Write refuses records.
 */
#include "foundation/CSLogFile.h"

#include "foundation/CSMutexLock.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log keeps message texts, as the message store does: private to the
// user like the stores (0600), whatever the umask.
FILE* openPrivateForAppend(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    // On success the FILE owns fd and fclose closes both; only a failed fdopen leaves fd to be
    // closed here.
    FILE* file = ::fdopen(fd, "a+b");
    if (!file)
        ::close(fd);
    return file;
}

const char* levelLine(int level)
{
    switch (level) {
    case 1:
        return "DBG_NOM\r\n";
    case 2:
        return "DBG_WRN\r\n";
    case 3:
        return "DBG_ERR\r\n";
    default:
        return "DBG_NONE\r\n";
    }
}

std::string localTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // A zeroed tm still formats, as 1900-01-00 00:00:00, so the record keeps its time line.
    if (!localtime_r(&now, &tm))
        tm = std::tm{};
    char buffer[128] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

}  // namespace

CSLogFile::CSLogFile() : file(nullptr)
{
    // Until Create gives it a state, the mutex cannot be taken and CSMutexLock would exclude
    // nobody.
    mutex.Create(nullptr);
}

CSLogFile::~CSLogFile()
{
    Close();
}

bool CSLogFile::Open(std::string newPath)
{
    if (newPath.empty())
        return false;
    CSMutexLock lock(&mutex);
    // Kept even when the probe below fails, so a later Write tries this path again.
    path = std::move(newPath);
    FILE* probe = openPrivateForAppend(path);
    if (!probe)
        return false;
    std::fclose(probe);
    return true;
}

std::string CSLogFile::FormatRecord(const std::string& caption, const std::string& time, const std::string& text,
                                    int level)
{
    std::string record;
    // The fixed parts need at most 27 bytes (2 + 2 + 10 + 9 + 4), so 40 spares a reallocation.
    record.reserve(caption.size() + time.size() + text.size() + 40);
    record += caption;
    record += "\r\n";
    record += time;
    record += "\r\n";
    record += levelLine(level);
    record += "__LOG__\r\n";
    record += text;
    record += "\r\n\r\n";
    return record;
}

bool CSLogFile::Write(std::string caption, std::string text, int level)
{
    // The time is taken before the lock, so concurrent records may land
    // slightly out of time order.
    const std::string record = FormatRecord(caption, localTimeText(), text, level);
    CSMutexLock lock(&mutex);
    if (path.empty())
        return false;
    file = openPrivateForAppend(path);
    if (!file)
        return false;
    std::fwrite(record.data(), 1, record.size(), file);
    std::fflush(file);
    std::fclose(file);
    file = nullptr;
    return true;
}

void CSLogFile::Close()
{
    CSMutexLock lock(&mutex);
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}
