#pragma once

#include <list>
#include <mutex>
#include <string>
#include <utility>

#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/CSBaseUserData.h"
#include "engine/ContactCaches.h"
#include "engine/EngineStores.h"
#include "engine/EventBroadcaster.h"
#include "engine/JobQueue.h"
#include "engine/PictureDownloads.h"
#include "engine/UidListJob.h"
#include "records/OrgInviteUser.h"
#include "records/RosterInfo.h"
#include "records/UidAppearInfo.h"
#include "records/UserInfo.h"

// Pictures and appearance of other users and the own one: the own profile
// refreshed from the own roster item, the uid-appearance worker with its
// pending uids and readiness flags, the uid-list jobs it leaves, and the
// small look-ups on the avatar map.
class Avatars {
public:
    Avatars(EventBroadcaster& broadcaster, ContactCaches& caches, AccountData& account, PictureDownloads& downloads,
            CSCmsClient& cmsClient, const EngineStores& stores);

    // The own roster item sets the own name, signature and picture, the
    // remembered picture of the sign-in history and the account row.
    void ApplyOwnRosterItem(const RosterInfo& item);
    void SyncUidAppearsFromRoster(const std::list<RosterInfo>& roster) { caches.SyncUidAppearsFromRoster(roster); }
    std::string GetAvatarPathByUid(const std::string& uid) { return caches.GetAvatarPathByUid(uid); }
    bool LookupUidAppear(int uid, UidAppearInfo& out) { return caches.LookupUidAppear(uid, out); }
    bool RequestUidAppear(int uid);
    bool FetchUidAppear(const std::string& uid);

    // The worker tick: once ready, hands the pending uids on as one job.
    bool DealUidAppear();
    bool IsUidAppearReady();
    void SetOrgReady(bool value);
    // The second readiness flag: the chat adapter's appearance answers came.
    void SetAppearReady();
    bool IsAppearReady();
    // The uids of the session's members; the worker hands them on only
    // while that session lasts.
    void SetPendingUids(std::list<std::string> uids, const AccountSession::Ticket& session);
    std::list<std::string> GetPendingUids();
    void PushUidListJob(const UidListJob& job);
    // Takes out the first job; false when there is none.
    bool PopUidListJob(UidListJob& out);
    // When the first job has this key, it is copied out; the first job is
    // removed in any case (an answer belongs to the oldest request).
    void PopUidListJob(const std::string& key, UidListJob& out);
    // The first job's received items, when it has this key.
    void SetUidListJobItems(const std::string& key, const std::list<UidAppearInfo>& items);
    // The first job not yet taken, now marked taken; false when none.
    bool TakeNextUidListJob(UidListJob& out);
    // BatInsert thread: fetches the answer's pictures and merges it into
    // the avatar map and uha.db, while the session that asked lasts.
    void DealBatInsert(const std::string& key);
    // Registers an object to hear the keyed notice; false for a missing argument.
    bool RegisterAppearCallback(CSBaseUserData* object, const std::string& uid, const std::string& key);
    void SetUserData(CSBaseUserData* registry) { userData = registry; }

    static bool ParseUserInfoJson(const std::string& text, OrgInviteUser& out);
    bool ConfirmOrgInvite(std::string orgid, std::string grpid, std::string name, bool agree, int* resultCode);

    // Profile-change notices: kind 2 sets the picture, kind 1 the signature.
    void UpdateUidAppear(const std::string& uidText, int kind, const std::string& value, const std::string& localPath);

    // The map entry of the uid; without one, the uid is handed to
    // FetchUidAppear and the answer is false.
    bool FindUidAppear(int uid, UidAppearInfo& out);

    // Paths the chat adapter never takes.
    void OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items);
    void OnRecvRosterAppear(std::list<UidAppearInfo> items);
    void OnAppearNotify(int code, std::string key);

private:
    const EngineStores stores;
    EventBroadcaster& broadcaster;
    ContactCaches& caches;
    AccountData& account;
    PictureDownloads& downloads;
    CSCmsClient& cmsClient;

    std::mutex flagMutex;  // the three flags and the pending uids
    bool orgReady = false;
    bool appearReady = false;
    bool busy = false;
    std::list<std::string> pendingUids;
    AccountSession::Ticket pendingSession;
    std::mutex uidListMutex;  // after the avatar map's, never before
    std::list<UidListJob> uidListJobs;
    CSBaseUserData* userData = nullptr;
    // Fetches an avatar address while the session lasts; true when its file
    // is there afterwards.
    bool FetchAppear(const std::string& url, std::string& path, const AccountSession::Ticket& session);
    // An answer merged into the avatar map and uha.db, for that session only.
    void MergeFor(const AccountSession::Ticket& session, std::list<UidAppearInfo>& changed,
                  std::list<UidAppearInfo>& added);
};
