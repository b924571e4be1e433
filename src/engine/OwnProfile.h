#pragma once

#include <list>
#include <mutex>
#include <string>

#include "engine/AccountData.h"
#include "engine/ProfileChange.h"

class CSCmsClient;
namespace chatcore {
class IMLogic;
}

// Changes of the own profile sent to the chat server (signature, picture)
// and kept until the server confirms them, and the user's feedback.
class OwnProfile {
public:
    OwnProfile(chatcore::IMLogic& imLogic, CSCmsClient& cmsClient, AccountData& account);

    void SetMySignature(std::string text);
    // Uploads the picture, then tells the chat server its address; false,
    // nothing sent, when the upload fails.
    bool SetMyAvatar(std::string path);
    bool PublishSignature(std::string text);
    bool PublishAvatar(std::string text);
    void AddProfileChange(const ProfileChange& change);
    // The last change with this packet id; it stays in the list.
    bool FindProfileChange(std::string packetId, ProfileChange* out);
    void ClearProfileChanges();
    bool CommitFeedback(std::string text);

    // Not built yet.
    void OnSetMyInfoResult(int result, std::string packetId);

private:
    chatcore::IMLogic& imLogic;
    CSCmsClient& cmsClient;
    AccountData& account;

    std::mutex mutex;
    std::list<ProfileChange> changes;
};
