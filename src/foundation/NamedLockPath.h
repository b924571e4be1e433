#pragma once

#include <string>

// Named locks that cross processes are lock files in the folder
// Lumo/sys/lock under the user's documents folder, next to the machine-wide
// appset.db that the client and the updater share.
//
// The lock file for a name of the given kind ("mutex" or "semaphore"); the
// name's bytes other than letters, digits, '-' and '_' are written as %XX, so
// no name can reach outside the folder. Makes the folder; false when it cannot
// or the name is empty or longer than 120 bytes.
bool namedLockPath(const std::string& kind, const std::string& name, std::string* path);
