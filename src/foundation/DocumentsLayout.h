#pragma once

#include <string>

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

// A conversation's full pictures (kFullPictFolder) or previews
// (kPreviewFolder) in the account's picture folder (`pictFolder`, with its
// closing '/'), by the conversation's folder name, which the caller makes
// safe; with its closing '/'.
inline std::string ConversationPictFolder(const std::string& pictFolder, const std::string& conversation,
                                          const char* part)
{
    return pictFolder + conversation + "/" + part;
}

}  // namespace DocumentsLayout
