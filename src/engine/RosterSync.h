#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/Avatars.h"
#include "engine/CSSessionList.h"
#include "engine/ContactCaches.h"
#include "engine/EngineStores.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/JobQueue.h"
#include "engine/PictureDownloads.h"
#include "engine/RosterChange.h"
#include "records/CmsMemberInfo.h"
#include "records/RosterInfo.h"

class CSRstDB;

// The chat server's roster: full rosters compared with the stored one and
// single pushes merged into it, both on the RosterCompare thread in the
// order they arrived, so the two never race on the cache or rst.db. Then
// the batch profile fetch of the uids whose mobile no member knows.
class RosterSync {
public:
    // Asks for a friend's published picture beside the roster's thread; its
    // answer reaches the roster, the caches and the windows as a
    // publication does.
    using AskPicture = std::function<void(const RosterInfo& item)>;

    RosterSync(ThreadPoster& poster, CSCmsClient& cmsClient, AccountData& account, EventBroadcaster& broadcaster,
               ContactCaches& caches, PictureDownloads& downloads, Avatars& avatars, CSSessionList& sessions,
               const EngineStores& stores, AskPicture askPicture = {});

    // The outcome of merging a received roster into the held one.
    struct Merge {
        std::list<RosterInfo> merged;
        std::list<RosterChange> changes;
    };
    // Full comparison of `received` against `old` (the caller's copy of the
    // cache, which becomes the merged list), without side effects but the
    // picture fetches `fetch` makes (it gets an item, sets its local path).
    template <typename Fetch>
    static Merge CompareLists(std::list<RosterInfo> old, const std::list<RosterInfo>& received, Fetch fetch);
    static void Unescape(RosterInfo& item);

    // Told of each friend the roster gains or renames, with a name, once the
    // cache has it: the name he is shown under may have changed. Set before
    // any roster is merged.
    void OnNamed(std::function<void(const std::string& uid)> told) { named = std::move(told); }

    void SetRosterCache(std::list<RosterInfo> roster) { caches.SetRosterList(roster); }
    std::list<RosterInfo> GetRosterCache();
    void SetPendingUidBatch(std::list<std::string> uids);
    // A renamed user: display name and its two pinyin search keys, in the
    // cache only.
    void RenameEntries(const std::string& uid, const std::string& name, const std::string& full,
                       const std::string& initials);

    // The sink: both queue for the RosterCompare thread, each job in the
    // session under way; a job of a session that ended is dropped.
    void OnRecvRoster(std::list<RosterInfo> roster);
    bool OnRosterPush(RosterInfo item);
    void PushRosterSnapshot(const std::list<RosterInfo>& roster);
    // Handles one queued roster or push; false when none waited.
    bool DealRosterCompare();
    void CompareRoster(std::list<RosterInfo> received);
    void MergeRosterPush(RosterInfo item);
    void QueueRosterMobileLookup();
    int PictureFetches() const { return fetches; }

    // The batch profile fetch of the pending uids: their mobiles reach the
    // roster cache and the roster store; a failed request changes nothing.
    // The batch belongs to the session that queued it and goes with it.
    void DealBatUserInfo();
    void ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer) { caches.ApplyBatchMobiles(answer); }
    void StoreBatchMobiles(const std::list<CmsMemberInfo>& answer);
    bool QueryUserInfo(std::string uid, CmsMemberInfo& out);

    void SetRosterVersion(int value, std::string text, std::string version);
    std::string GetRosterVersion();

private:
    const EngineStores stores;
    struct Job {
        bool push = false;
        std::list<RosterInfo> items;
        AccountSession::Ticket session;
    };
    void Broadcast(std::list<RosterChange> changes);
    void CompareRoster(std::list<RosterInfo> received, const AccountSession::Ticket& session);
    void MergeRosterPush(RosterInfo item, const AccountSession::Ticket& session);
    // A friend without his picture (new, or made one by a push that did not
    // fetch it): the picture file when it is there, else asked for.
    // Returns whether it was asked for.
    bool FollowFriendPicture(RosterInfo& item);
    // A friend's new name in his one-to-one conversation and member records.
    void FollowRenamedContact(const RosterInfo& item);
    // Within a Run of the session.
    void QueueRosterMobileLookup(const AccountSession::Ticket& session);

    ThreadPoster& poster;
    CSCmsClient& cmsClient;
    AccountData& account;
    EventBroadcaster& broadcaster;
    ContactCaches& caches;
    PictureDownloads& downloads;
    Avatars& avatars;
    CSSessionList& sessions;
    AskPicture askPicture;
    std::function<void(const std::string& uid)> named;

    JobQueue<Job> jobs;
    std::mutex mutex;  // the pending uids of the batch fetch
    std::list<std::string> pendingUidBatch;
    AccountSession::Ticket batchSession;
    std::atomic<int> fetches{0};
    std::string rosterVersion;
};

#include "engine/RosterSyncCompare.h"
