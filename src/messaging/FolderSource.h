#pragma once

#include <string>

// The signed-in account's data folders, each ending in "/"; "" while the
// account or the documents folder is unknown. The engine keeps them (and
// forgets them at sign-in and sign-out); the topics only ask.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    virtual std::string GetAppearDir() = 0;
    virtual std::string GetPictDir() = 0;
    virtual std::string GetCutPictDir() = 0;
    virtual std::string GetVoiceDir() = 0;
    virtual std::string GetFileDir() = 0;
};
