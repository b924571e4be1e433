#pragma once

#include <string>

// The "filemanager" settings document: {"defalt_save_folder": text}, the
// default folder for received files (the key's spelling is the stored one).
class FolderSetting {
public:
    // False, folder unchanged, unless the key is present and a string.
    bool Parse();
    std::string ToJson() const;
    static std::string ToJson(const std::string& folder);

    std::string json;
    std::string folder;
};
