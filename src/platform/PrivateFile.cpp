/*
 * Both openers share one open(2) call that sets the mode at creation, so a new file never exists
 * with wider permissions.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;

int openForWriting(const std::string& path, bool alsoRead)
{
    return ::open(path.c_str(), (alsoRead ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
}

}  // namespace

std::FILE* openPrivateFile(const std::string& path, bool alsoRead)
{
    const int fd = openForWriting(path, alsoRead);
    if (fd < 0)
        return nullptr;
    // fdopen does not truncate, even with "w"; O_TRUNC has already emptied the file.
    std::FILE* file = ::fdopen(fd, alsoRead ? "wb+" : "wb");
    if (!file)
        ::close(fd);
    return file;
}

int openPrivateFileDescriptor(const std::string& path)
{
    return openForWriting(path, false);
}
