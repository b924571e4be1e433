/*
 * Works out the account's folder paths on demand and keeps them until Reset. The public getters
 * and creators lead to Get, which joins the base folder from the callback with a fixed subfolder.
 * One mutex guards the kept paths and is held while the callback runs, so the callback must not
 * call back into this object.
 */
#include "engine/AccountFolders.h"

#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"

namespace {

// Indexed by the Folder enum, so the order here must follow it: Appear, Pict, CutPict, Voice,
// File.
const char* const kSubFolders[] = {DocumentsLayout::kAppearFolder, DocumentsLayout::kPictFolder,
                                   DocumentsLayout::kCutPictFolder, DocumentsLayout::kVoiceFolder,
                                   DocumentsLayout::kFileFolder};

}  // namespace

AccountFolders::AccountFolders(std::function<std::string()> accountFolderFn) : accountFolder(std::move(accountFolderFn))
{}

void AccountFolders::Reset()
{
    std::lock_guard<std::mutex> guard(mutex);
    for (std::string& path : kept)
        path.clear();
}

std::string AccountFolders::Get(Folder folder)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (kept[folder].empty()) {
        const std::string base = accountFolder ? accountFolder() : std::string();
        // Nothing is kept on this path, so the next call asks the callback again.
        if (base.empty() || base[0] != '/')
            return std::string();
        kept[folder] = base + kSubFolders[folder];
    }
    return kept[folder];
}

bool AccountFolders::Create(Folder folder)
{
    const std::string path = Get(folder);
    return !path.empty() && createDirectoryPath(path);
}

std::string AccountFolders::GetAppearDir()
{
    return Get(Appear);
}
std::string AccountFolders::GetPictDir()
{
    return Get(Pict);
}
std::string AccountFolders::GetCutPictDir()
{
    return Get(CutPict);
}
std::string AccountFolders::GetVoiceDir()
{
    return Get(Voice);
}
std::string AccountFolders::GetFileDir()
{
    return Get(File);
}

void AccountFolders::SetFileDir(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Get returns this path as given, without the base folder; an empty one brings back the
    // default.
    kept[File] = path;
}

bool AccountFolders::CreateAppearDir()
{
    return Create(Appear);
}
bool AccountFolders::CreatePictDir()
{
    return Create(Pict);
}
bool AccountFolders::CreateCutPictDir()
{
    return Create(CutPict);
}
bool AccountFolders::CreateVoiceDir()
{
    return Create(Voice);
}
bool AccountFolders::CreateFileDir()
{
    return Create(File);
}
