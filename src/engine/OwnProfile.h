#pragma once

#include <list>
#include <mutex>
#include <string>

#include "engine/AccountData.h"
#include "engine/EngineStores.h"
#include "records/CmsPassport.h"
#include "records/UserInfoMask.h"
#include "engine/ProfileChange.h"

class CLMLogic;
class CSBaseUserData;
class CSCmsClient;
class CSSessionList;
class CSTaskPool;
class ContactCaches;
class EventBroadcaster;
class RosterSync;
namespace chatcore {
class IMLogic;
}

// Changes of the own profile: the directory profile (spread through the
// engine's copies), signature and picture sent to the chat server and kept
// until it confirms them; the profile and member look-ups of other users and
// the user's feedback.
class OwnProfile {
public:
    OwnProfile(chatcore::IMLogic& imLogic, CSCmsClient& cmsClient, AccountData& account, CSTaskPool& taskPool,
               CLMLogic& logic, CSBaseUserData& callbacks, CSSessionList& sessions, RosterSync& roster,
               ContactCaches& caches, EventBroadcaster& broadcaster, const EngineStores& stores);

    // GUI thread: a new picture is uploaded and a new signature sent to the
    // chat server at once (SetMyAvatar, SetMySignature); the other fields go
    // to the directory by a queued task. False when the upload failed or the
    // task was refused.
    bool AsyncUpdateUserInfo(UserInfoMask flags, UserInfo info);
    bool AsyncGetCmsUserInfo(int uid, std::string key);
    bool AsyncGetOguInfo(int orgid, int grpid, int uid, std::string key);
    // Pool workers. The update belongs to the session that asked for it: an
    // answer that comes after its end goes nowhere (the directory keeps the
    // change, and the account's next sign-in stores what it answers).
    void UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info, AccountSession::Ticket session);
    // In the session under way.
    void UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info);
    // The look-ups answer and store for the session that asked only.
    void GetCmsUserInfo(CmsPassport passport, int uid, std::string key, AccountSession::Ticket session);
    void GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key,
                    AccountSession::Ticket session);
    // In the session under way.
    void GetCmsUserInfo(CmsPassport passport, int uid, std::string key);
    void GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key);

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
    // Within a Run of the session that asked.
    void ApplyOwnUpdate(const UserInfoMask& flags, const UserInfo& info);

    const EngineStores stores;
    chatcore::IMLogic& imLogic;
    CSCmsClient& cmsClient;
    AccountData& account;
    CSTaskPool& taskPool;
    CLMLogic& logic;
    CSBaseUserData& callbacks;
    CSSessionList& sessions;
    RosterSync& roster;
    ContactCaches& caches;
    EventBroadcaster& broadcaster;

    std::mutex mutex;
    std::list<ProfileChange> changes;
};
