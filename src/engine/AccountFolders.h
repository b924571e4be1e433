#pragma once

#include <functional>
#include <mutex>
#include <string>

// The signed-in account's data folders under <Documents>/Lumo/<mobile>.
// Each path is worked out on first use and forgotten at sign-in and sign-out
// (Reset), so a second account never writes into the first one's folders.
// A missing documents folder or account gives an empty path, never a
// relative one, and the next call tries again.
class AccountFolders {
public:
    // `accountFolder` gives <Documents>/Lumo/<mobile>, or "" when either part
    // is unknown.
    explicit AccountFolders(std::function<std::string()> accountFolder);

    void Reset();

    std::string GetAppearDir();
    std::string GetPictDir();
    std::string GetCutPictDir();
    std::string GetVoiceDir();
    std::string GetFileDir();
    // The received-files folder the user chose; kept until the next Reset.
    void SetFileDir(const std::string& path);

    bool CreateAppearDir();
    bool CreatePictDir();
    bool CreateCutPictDir();
    bool CreateVoiceDir();
    bool CreateFileDir();

private:
    enum Folder { Appear, Pict, CutPict, Voice, File, kFolderCount };
    std::string Get(Folder folder);
    bool Create(Folder folder);

    std::function<std::string()> accountFolder;
    std::mutex mutex;
    std::string kept[kFolderCount];
};
