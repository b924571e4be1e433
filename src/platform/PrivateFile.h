#pragma once

#include <cstdio>
#include <string>

// A file of one user's data (a picture, a received file): readable and
// writable by that user alone (0600) when it is made, whatever the umask, as
// the stores are. Opened for writing from its start: made when missing,
// emptied when there (an existing file keeps its mode). `alsoRead` opens it
// as "wb+" does, else as "wb". Null, with errno, when it cannot be opened.
std::FILE* openPrivateFile(const std::string& path, bool alsoRead = false);

// The same as a descriptor for writing (close(2) it); -1 with errno.
int openPrivateFileDescriptor(const std::string& path);
