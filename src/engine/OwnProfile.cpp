#include "engine/OwnProfile.h"

#include "chat/IMLogic.h"
#include "directory/CSCmsClient.h"
#include "engine/EngineLog.h"
#include "foundation/CSMd5.h"
#include "foundation/Guid.h"
#include "foundation/OsDescription.h"

namespace {

std::string uniqueId()
{
    std::string id = newGuidString();
    md5HexLower(id);
    return id;
}

}  // namespace

OwnProfile::OwnProfile(chatcore::IMLogic& imLogicRef, CSCmsClient& cmsClientRef, AccountData& accountRef)
    : imLogic(imLogicRef), cmsClient(cmsClientRef), account(accountRef)
{
}

void OwnProfile::SetMySignature(std::string text)
{
    ProfileChange change;
    change.type = 0;
    change.packetId = uniqueId();
    change.value = text;  // texts are UTF-8 throughout
    AddProfileChange(change);
    imLogic.SetMySignature(change.packetId, text);
}

bool OwnProfile::SetMyAvatar(std::string path)
{
    std::string answer;
    if (!cmsClient.UploadFile(account.GetAvatarUploadUrl(), account.GetOwnUid(), path, &answer))
        return false;
    ProfileChange change;
    change.type = 1;
    change.packetId = uniqueId();
    change.value = answer;
    AddProfileChange(change);
    // The server and the other clients need the uploaded picture's address,
    // not a path on this machine.
    imLogic.SetMyHeadappear(change.packetId, answer);
    return true;
}

bool OwnProfile::PublishSignature(std::string text)
{
    imLogic.PubsubMyStatus(text);
    return true;
}

bool OwnProfile::PublishAvatar(std::string text)
{
    imLogic.PubsubMyHeadappear(text);
    return true;
}

void OwnProfile::AddProfileChange(const ProfileChange& change)
{
    std::lock_guard<std::mutex> guard(mutex);
    changes.push_back(change);
}

bool OwnProfile::FindProfileChange(std::string packetId, ProfileChange* out)
{
    std::lock_guard<std::mutex> guard(mutex);
    bool found = false;
    for (const ProfileChange& change : changes) {
        if (change.packetId == packetId) {
            if (out)
                *out = change;
            found = true;
        }
    }
    return found;
}

void OwnProfile::ClearProfileChanges()
{
    std::lock_guard<std::mutex> guard(mutex);
    changes.clear();
}

bool OwnProfile::CommitFeedback(std::string text)
{
    std::string edition;
    std::string version;
    getOsDescription(&edition, &version);
    std::string errorText;
    int code = 0;
    return cmsClient.CommitFeedback(account.MakePassport(), cmsClient.GetDeviceId(), "PC|" + version, edition,
                                    "1.6.3", text, &errorText, &code);
}

void OwnProfile::OnSetMyInfoResult(int result, std::string packetId)
{
    (void)result;
    (void)packetId;
    logNotBuilt("OnSetMyInfoResult");
}
