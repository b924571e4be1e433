#pragma once

#include <string>

class FolderSource;

// The media folders of the account as the messaging topics use them, and
// the names of picture files.
//
// Ids, names and extensions that arrive from peers never choose a path: a
// name part that is not [A-Za-z0-9_-] becomes its MD5, and an extension
// comes from a fixed set.
class MediaFolders {
public:
    explicit MediaFolders(FolderSource& source);

    std::string GetPictDir();
    std::string GetCutPictDir();
    std::string GetVoiceDir();
    std::string GetAppearDir();
    bool CreatePictDir();
    bool CreateCutPictDir();
    bool CreateVoiceDir();

    // The image format of an address: the text after its last ".", or the
    // name of the format it stands for (pictureformat::ofFileName) when it is
    // none or in lower case ("jpg" gives "jpeg", "JPG" stays). "" for an
    // empty address.
    static std::string GetPictFormat(const std::string& address);
    // The extension of a picture file named after an address: its format
    // when that is a known picture format (case kept), else "jpeg".
    static std::string PictFileExtension(const std::string& address);
    // Where a received message's full picture is kept (in the picture
    // folder `pictFolder`, with its closing '/'): in its folder of full
    // pictures (DocumentsLayout), the lower-case MD5 of the address + "." +
    // its picture extension, one file for every message naming the address;
    // "" for an empty address or folder.
    static std::string ReceivedPictPath(const std::string& pictFolder, const std::string& url);
    // Where an earlier version kept it, by conversation and message name
    // (DocumentsLayout::EarlierReceivedPictFolder).
    static std::string EarlierReceivedPictPath(const std::string& pictFolder, const std::string& url,
                                               const std::string& roomid, const std::string& name);
    // Where a received card's 40 x 40 icon is kept; "" for an empty address.
    std::string GetCardIconPath(const std::string& address);

    // The text itself when it is a plain name, else its lower-case MD5
    // (DocumentsLayout::SafeName).
    static std::string SafeName(const std::string& text);
    // A lower-case extension of the fixed set; anything else becomes "dat".
    static std::string SafeExtension(const std::string& ext);

private:
    FolderSource& source;
};
