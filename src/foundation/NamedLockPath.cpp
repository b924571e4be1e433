/*
 * Builds a lock file's path from a kind and a name, making the lock folder on the way. *path is
 * written only after every step that can fail has succeeded.
 */
#include "foundation/NamedLockPath.h"

#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"

namespace {

bool isPlain(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool namedLockPath(const std::string& kind, const std::string& name, std::string* path)
{
    if (name.empty() || name.size() > 120 || !path)
        return false;
    std::string folder;
    if (!getMyDocumentsPath(&folder) || folder.empty())
        return false;
    folder += DocumentsLayout::LockFolder();
    if (!createDirectoryPath(folder))
        return false;
    static const char hex[] = "0123456789ABCDEF";
    std::string file = kind + "-";
    // '%' is not plain either and becomes %25, so two names of one kind cannot end up with the
    // same text; "a/b" becomes "a%2Fb".
    for (unsigned char c : name) {
        if (isPlain(c)) {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    *path = folder + "/" + file + ".lock";
    return true;
}
