/*
 * Turns picture addresses and names into local file paths, under folders asked of the source on
 * each call. Card icons and received pictures are named by the MD5 of their address, so the same
 * address leads to the same file name again. The extension comes from the address but is narrowed
 * to a known format first. An empty address or folder gives an empty path, which callers must
 * check for.
 */
#include "messaging/MediaFolders.h"

#include "foundation/CSMd5.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "foundation/PictureFormats.h"
#include "messaging/FolderSource.h"

MediaFolders::MediaFolders(FolderSource& sourceRef) : source(sourceRef)
{}

std::string MediaFolders::GetPictDir()
{
    return source.GetPictDir();
}

std::string MediaFolders::GetCutPictDir()
{
    return source.GetCutPictDir();
}

std::string MediaFolders::GetVoiceDir()
{
    return source.GetVoiceDir();
}

std::string MediaFolders::GetAppearDir()
{
    return source.GetAppearDir();
}

namespace {

bool createFolder(const std::string& folder)
{
    // An empty folder counts as a failure, and no creation is tried.
    return !folder.empty() && createDirectoryPath(folder);
}

}  // namespace

bool MediaFolders::CreatePictDir()
{
    return createFolder(GetPictDir());
}

bool MediaFolders::CreateCutPictDir()
{
    return createFolder(GetCutPictDir());
}

bool MediaFolders::CreateVoiceDir()
{
    return createFolder(GetVoiceDir());
}

namespace {

std::string lowerAscii(std::string text)
{
    // Only A to Z change, so the result does not depend on the locale and UTF-8 bytes pass
    // untouched.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string MediaFolders::GetPictFormat(const std::string& address)
{
    if (address.empty())
        return std::string();
    // The format's own name for an extension written as the list writes it
    // (or none), else the extension as the address writes it: the files
    // received before are named so ("a.JPG" as "….JPG") and are found again by it.
    const std::string extension = pictureformat::extensionOf(address);
    const pictureformat::Format format = pictureformat::ofFileName(address);
    if (format != pictureformat::Count && extension == lowerAscii(extension))
        return pictureformat::kNames[format];
    // An unlisted extension also leaves here unchanged; PictFileExtension is the one that replaces
    // it.
    return extension;
}

std::string MediaFolders::PictFileExtension(const std::string& address)
{
    const std::string format = GetPictFormat(address);
    return pictureformat::named(format) != pictureformat::Count ? format : pictureformat::kNames[pictureformat::Jpeg];
}

std::string MediaFolders::GetCardIconPath(const std::string& address)
{
    if (address.empty())
        return std::string();
    // Hashed in a copy, since md5HexLower overwrites its argument and the address is still needed
    // for the extension.
    std::string name = address;
    md5HexLower(name);
    const std::string folder = source.GetAppearDir();
    if (folder.empty())
        return std::string();
    // No separator is added, so the folder must end with one.
    return folder + name + "card." + PictFileExtension(address);
}

std::string MediaFolders::ReceivedPictPath(const std::string& pictFolder, const std::string& url)
{
    if (url.empty() || pictFolder.empty())
        return std::string();
    std::string name = url;
    md5HexLower(name);
    return pictFolder + DocumentsLayout::kFullPictFolder + name + "." + PictFileExtension(url);
}

std::string MediaFolders::EarlierReceivedPictPath(const std::string& pictFolder, const std::string& url,
                                                  const std::string& roomid, const std::string& name)
{
    if (url.empty() || pictFolder.empty())
        return std::string();
    // Here the file is found by room and name, not by a hash; the address only supplies the
    // extension.
    return DocumentsLayout::EarlierReceivedPictFolder(pictFolder, roomid) + DocumentsLayout::EarlierName(name) + "." +
           PictFileExtension(url);
}

std::string MediaFolders::SafeName(const std::string& text)
{
    return DocumentsLayout::SafeName(text);
}

// The result is a listed picture format, "amr", "wav" or "dat", so no path separator from a peer
// gets through: "AMR" gives "amr", "exe" gives "dat".
std::string MediaFolders::SafeExtension(const std::string& ext)
{
    const std::string lower = lowerAscii(ext);
    if (pictureformat::named(lower) != pictureformat::Count)
        return lower;
    if (lower == "amr" || lower == "wav")
        return lower;
    return "dat";
}
