#pragma once

#include <string>

#include "foundation/CSMd5.h"

// What the client and the update program keep under the user's documents
// folder, all in the product's folder:
//
//   Lumo/sys/log                  the client's logs
//   Lumo/sys/lock                 the lock files of named locks and of signed-in accounts
//   Lumo/sys/db                   appset.db, which the client and the update program share
//   Lumo/<mobile>/db              the account's stores (im.db, cms.db, ...)
//   Lumo/<mobile>/blob/Appear/    avatars
//   Lumo/<mobile>/blob/Msg/Pict/  chat pictures: received full pictures in yt/, by their
//                                 address; each conversation's folder the user's own full
//                                 pictures in yt/ and the previews in slt/
//   Lumo/<mobile>/blob/Msg/Voice/ voice clips
//   Lumo/<mobile>/blob/Cut/Pict/  screenshots
//   Lumo/<mobile>/File/           received files, unless the user chose another folder
//
// Each folder is given as the path below the documents folder, from a '/':
// the caller puts the documents folder in front.
namespace DocumentsLayout {

// The product's folder; the update program's test runs read another one's
// appset.db.
constexpr const char* kProduct = "Lumo";

inline std::string SysDbFolder(const std::string& product = kProduct)
{
    return "/" + product + "/sys/db";
}

inline std::string LogFolder()
{
    return "/" + std::string(kProduct) + "/sys/log";
}

inline std::string LockFolder()
{
    return "/" + std::string(kProduct) + "/sys/lock";
}

// An account's folder, by its mobile number.
inline std::string AccountFolder(const std::string& mobile)
{
    return "/" + std::string(kProduct) + "/" + mobile;
}

inline std::string AccountDbFolder(const std::string& mobile)
{
    return AccountFolder(mobile) + "/db";
}

// Below an account's folder, each with its closing '/'.
constexpr const char* kAppearFolder = "/blob/Appear/";
constexpr const char* kPictFolder = "/blob/Msg/Pict/";
constexpr const char* kVoiceFolder = "/blob/Msg/Voice/";
constexpr const char* kCutPictFolder = "/blob/Cut/Pict/";
constexpr const char* kFileFolder = "/File/";

// Below the picture folder, and below each conversation's folder in it: full
// pictures and previews, each with its closing '/'.
constexpr const char* kFullPictFolder = "yt/";
constexpr const char* kPreviewFolder = "slt/";

// A name made from an id that may stand in a path: the id itself when it
// is a plain name (at most 64 of [A-Za-z0-9_-]), else its lower-case MD5.
inline std::string SafeName(const std::string& id)
{
    bool plain = !id.empty() && id.size() <= 64;
    for (char c : id) {
        if (!plain)
            break;
        plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }
    if (plain)
        return id;
    std::string hashed = id;
    md5HexLower(hashed);
    return hashed;
}

// A conversation's full pictures (kFullPictFolder) or previews
// (kPreviewFolder) in the account's picture folder (`pictFolder`, with its
// closing '/'), by the conversation's id, which names the folder as
// SafeName makes it; with its closing '/'.
inline std::string ConversationPictFolder(const std::string& pictFolder, const std::string& conversation,
                                          const char* part)
{
    return pictFolder + SafeName(conversation) + "/" + part;
}

// An earlier version kept a received full picture in its conversation's
// folder of full pictures, by the message's name, each name made by its own
// rule: letters, digits, '-', '_', '@' and '.' kept, the rest left out, and
// the MD5 of the text when nothing but dots is left. Those files are read
// where that version wrote them; nothing new is written there.
inline std::string EarlierName(const std::string& text)
{
    std::string name;
    for (char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '@' || c == '.';
        if (keep)
            name += c;
    }
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) {
        name = text;
        md5HexLower(name);
    }
    return name;
}

// The folder of EarlierName's files, with its closing '/'.
inline std::string EarlierReceivedPictFolder(const std::string& pictFolder, const std::string& conversation)
{
    return pictFolder + EarlierName(conversation) + "/" + kFullPictFolder;
}

}  // namespace DocumentsLayout
