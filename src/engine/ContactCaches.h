#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/AccountFolders.h"
#include "engine/CSSessionList.h"
#include "engine/Leftovers.h"
#include "engine/EngineStores.h"
#include "engine/MemberCache.h"
#include "engine/OrgTreeCache.h"
#include "engine/RosterCache.h"
#include "engine/UidAppearCache.h"
#include "foundation/CSServerClock.h"
#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "records/GroupVersionInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"
#include "records/RosterInfo.h"
#include "records/SubAskData.h"
#include "records/UidAppearInfo.h"
#include "records/UserInfo.h"
#include "records/UserInfoMask.h"

// What the organisation tree shows under one group.
struct OrgContent {
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
    // Set by a caller that keeps the members: they come as the member
    // cache's shared records in `records` rather than as copies in
    // `members`. A source that answers with copies leaves `records` empty.
    bool shareMembers = false;
    std::vector<SharedMemberInfo> records;
};

// The in-memory organisation, group, member, roster, avatar-map and
// friend-request caches that sign-in loads from the account's stores and
// sign-out clears, and the queries the windows make on them. The state lives
// in four topics, each with its own lock (the organisation tree, the
// members, the roster and friend requests, the avatar map); this class keeps
// the names callers use and answers the queries that join topics, taking one
// topic's lock at a time. Queries hand out copies.
class ContactCaches {
public:
    ContactCaches(AccountData& account, AccountFolders& folders, CSSessionList& sessions, CSServerClock& clock,
                  CSCmsClient& cmsClient, const EngineStores& stores);

    // ---- Load and reset
    void LoadCaches();
    // The sign-in's load in two steps: the members first marked as loading
    // (every use of them then waits for the end of the load), every other
    // cache loaded, then the members read and the mark taken away.
    void BeginMemberLoad();
    void LoadCachesButMembers();
    void LoadMemberList();
    // Whether the members are loaded (no load under way); never waits.
    bool MembersLoaded();
    // Returns with every cache empty; what they held is freed later on the
    // freeing thread, so that a sign-out is not held by the size of the
    // old account's organisation.
    void ClearCaches();
    // Where the old account's records are freed.
    Leftovers& Freeing() { return leftovers; }
    void ClearRecorders();
    void ClearOrgList();
    void ClearGroupList();
    void ClearMemberList();
    void ClearRosterList();
    void ClearGroupVersionList();
    void ClearUidAppearMap();
    void ClearSubAskList();

    int LoadCount() const { return loads; }
    int ClearCount() const { return clears; }
    int RecorderClearCount() const { return recorderClears; }

    // ---- Whole caches
    void SetOrgList(const std::list<CmsOrgInfo>& list);
    void SetGroupList(const std::list<CmsGroupInfo>& list);
    void SetMemberList(const std::list<CmsMemberInfoEx>& list);
    // The same, moving the entries rather than copying them; `list` is left empty.
    void SetMemberList(std::list<CmsMemberInfoEx>&& list);
    void SetRosterList(const std::list<RosterInfo>& list);
    void SetUidAppearMap(const std::map<int, UidAppearInfo>& map);
    void SetSubAskList(const std::list<SubAskData>& list);
    void SetGroupVersionList(const std::list<GroupVersionInfo>& list);
    // Clears the first mark of the entry of that orgid.
    void ResetOrgEntryFlag(int orgid);
    void CopyGroupVersionList(std::list<GroupVersionInfo>& out);
    void CopyOrgList(std::list<CmsOrgInfo>& out);
    void CopyGroupList(std::list<CmsGroupInfo>& out);
    void CopyRosterList(std::list<RosterInfo>& out);
    void GetUidAppearMap(std::map<int, UidAppearInfo>& out);
    bool GetOrgList(std::list<CmsOrgInfo>& out);
    bool CopyMemberList(std::list<CmsMemberInfoEx>& out);
    void GetMemberList(std::list<CmsMemberInfoEx>& out);
    // Calls `read` under the member lock with the whole list, not copied.
    void ReadMemberList(const std::function<void(const std::vector<SharedMemberInfo>&)>& read);
    void CopySubAskList(std::list<SubAskData>& out);
    // Appends the friends (RosterCache::IsFriendSub) in cache order, each
    // named as the windows show him (NameAsShown).
    void GetFriendItems(std::list<RosterInfo>& out, bool waitForMembers = true);

    // ---- Organisation queries
    bool GetOrgContent(int orgid, int grpid, OrgContent& out, int skipInvited);
    // Calls `read` under the member lock with the first cached member of
    // that uid in cache order; false (not called) when there is none.
    bool ReadFirstMember(unsigned uid, const std::function<void(const CmsMemberInfoEx&)>& read);
    bool GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, std::set<int>& taken, int skipInvited);
    bool GetOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, int skipInvited);
    bool GetOrgMembersWithMember(int orgid, int uid, std::list<CmsMemberInfoEx>& out, CmsMemberInfoEx& member);
    bool FindGroup(int orgid, int grpid, CmsGroupInfo& out);
    // The member with his avatar map's picture and signature; an invited
    // member leaves `out` untouched.
    bool GetMemberInfo(int orgid, int uid, CmsMemberInfoEx& out);
    bool GetOrgInfo(int orgid, CmsOrgInfo& out);
    // The organisation list is the directory's for this sign-in: from now on
    // an organisation missing from it is one the user does not belong to.
    void MarkOrgListSynced() { tree.MarkOrgListSynced(); }
    bool MayBelongToOrg(const std::string& orgid) { return tree.MayBelongToOrg(orgid); }
    // The organisation, one of its groups, the real names of its
    // administrators and one member, as cached. False (all untouched) when
    // the organisation is not cached; a group or member that is not leaves
    // its record untouched.
    bool GetOrgMemberDetail(int orgid, int grpid, int uid, CmsOrgInfo& org, CmsGroupInfo& group,
                            std::list<std::string>& adminNames, CmsMemberInfoEx& member);
    // The names of the cached members of the organisation whose uids its
    // administrator list names, in the list's order.
    std::list<std::string> AdminNamesOf(const CmsOrgInfo& org);
    // The cached entry of (orgid, grpid, uid), invitations included.
    bool FindGroupMember(int orgid, int grpid, int uid, CmsMemberInfoEx& out);
    // Asks the directory server on the caller's thread every time.
    bool IsOrgAdmin(int orgid, int uid);

    // ---- Organisation merges and removals of the synchronisation; each
    // leaves the whole merged cache in its list argument.
    void MergeOrgList(std::list<CmsOrgInfo>& orgs);
    void MergeGroupList(const std::list<CmsOrgInfo>& fresh, std::list<CmsGroupInfo>& groups);
    void MergeMemberList(const std::list<CmsOrgInfo>& fresh, std::list<CmsMemberInfoEx>& members);
    // The lists the three merges would leave, the caches unchanged.
    void MergedLists(std::list<CmsOrgInfo>& orgList, std::list<CmsGroupInfo>& groupList,
                     std::list<CmsMemberInfoEx>& memberList);
    // A whole member list made ready on the caller's thread; putting it in
    // place is then a swap (the replaced list is the caller's to free).
    static MemberCache::Prepared PrepareMemberList(std::list<CmsMemberInfoEx>&& list);
    // `renamed` (may be null): as MemberCache::Install.
    void InstallMemberList(MemberCache::Prepared& list, std::vector<MemberCache::NameChange>* renamed = nullptr);
    bool RemoveCachedOrg(int orgid);
    bool RemoveCachedOrgGroups(int orgid);
    bool RemoveCachedOrgMembers(int orgid);
    // Every cached member of the roster items' uids takes the item's name as
    // its real name.
    void ApplyRosterNamesToMembers(const std::list<RosterInfo>& roster);

    // ---- Pins and stars (this computer only)
    bool SetOrgTop(int orgid, int pin);
    bool SetGroupTop(int orgid, int grpid, int pin);
    bool SetFriendStar(std::string jid, int star);

    // ---- Names
    // The name the caches give the uid (NameInOrder); empty when none of
    // them names him. ContactDetails::KnownName puts the directory after it.
    std::string CachedName(const std::string& uid);
    // The name a roster item's person is shown under: NameInOrder with the
    // item as his roster entry. Without `waitForMembers`, the organisation's
    // name is left out while the members are still being read.
    std::string ShownNameOf(const RosterInfo& item, bool waitForMembers = true);
    // The item renamed to ShownNameOf, its two pinyin keys made anew when
    // the name changes.
    void NameAsShown(RosterInfo& item, bool waitForMembers = true);
    // The friends the organisation names otherwise than their roster items.
    std::list<std::string> FriendsNamedOtherwise();

    // ---- Friends, room members and conversations
    // The friends with their appearances, for the windows: it never waits
    // for the members' read at sign-in, a friend then keeps his roster name
    // until the read is in (OrgSync::TellFriendsNamed names him again).
    void GetFriendList(std::list<RosterInfo>& out);
    void GetStarredFriendList(std::list<RosterInfo>& out);
    bool GetRoomMembers(std::string roomid, std::list<RoomUserInfo>& out);
    bool GetSessionList(std::list<RoomInfo>& out);
    void BuildSessionSummaries(std::list<RoomInfo>& out);

    // ---- Single roster items (the cache only)
    void UpdateRosterAvatar(std::string jid, std::string path);
    void UpdateRosterSignature(std::string jid, std::string signature);
    void SetRosterStar(std::string jid, int star);
    // False when no item has that jid; `removed` (may be null) gets the item.
    bool RemoveRosterItem(std::string jid, RosterInfo* removed = nullptr);
    bool FindRosterItemByJid(std::string jid, RosterInfo& out);
    bool FindRosterItem(const std::string& uid, RosterInfo& out);
    void SetRosterSubscription(std::string jid, std::string sub);
    // A renamed user: display name and its two pinyin keys, every item of
    // the uid.
    void RenameRosterEntries(const std::string& uid, const std::string& name, const std::string& full,
                             const std::string& initials);
    void AddOrReplaceRosterItem(RosterInfo item);
    // Mobiles of the roster items from the member cache; the uids no member
    // knows are returned for the directory batch.
    std::list<std::string> FillRosterMobilesFromMembers();
    void ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer);

    // ---- Member records from the directory server
    void ApplyMemberInfoToCache(CmsMemberInfo info);
    // The name of every cached member of that orgid and uid.
    void SetCachedMemberName(int orgid, int uid, const std::string& name);
    // The flagged name, email and telephone of a member update.
    void ApplyMemberChanges(const CmsMemberInfo& info);
    // The user's own changed profile fields in every cached member of that
    // uid: real name, email, sex and telephone as the flags say. The name an
    // organisation gives the member stays.
    void ApplyOwnProfileToMembers(unsigned uid, const UserInfoMask& flags, const UserInfo& info);
    void StoreMemberInfo(CmsMemberInfo info);

    // ---- Avatar map
    bool LookupUidAppear(int uid, UidAppearInfo& out);
    std::string GetAvatarPathByUid(const std::string& uid);
    // Kind 2 sets the address and path, kind 1 the signature, of a uid the
    // map already holds.
    void UpdateUidAppear(int uid, int kind, const std::string& value, const std::string& localPath);
    // Changed entries overwrite, new ones are inserted (a present uid keeps
    // its entry), then both are stored in uha.db, all under the map's lock.
    bool MergeAndSaveUidAppears(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added);
    // The avatar-map refresh of a roster comparison.
    void SyncUidAppearsFromRoster(const std::list<RosterInfo>& roster);

    // 0 when the uid is no friend, 2 for a starred friend, else 1.
    int GetFriendState(const std::string& uid);

    // Full pinyin and initials of a local-code-page text.
    static void PinyinOf(const std::string& text, std::string& full, std::string& initials);
    // The path, or "" when no file is there.
    static std::string ExistingOrEmpty(const std::string& path);

private:
    void LoadCachesReading(bool withMembers);
    // The order every place names a person in, written once: the user's own
    // profile name (for himself, while he has one), the organisation's name
    // for a person it lists (MemberShownName of his first member record:
    // its name for him, else his own profile's), else a friend's roster
    // name (`item`'s, or his roster entry's when null); empty when none of
    // them names him.
    std::string NameInOrder(const std::string& uid, const RosterInfo* item, bool waitForMembers = true);
    // MemberShownName of the uid's first member record; empty when none
    // (and, without `waitForMembers`, while the members are being read).
    std::string MemberName(const std::string& uid, bool waitForMembers = true);

    // First, so that it ends last, once nothing is handed to it any more.
    Leftovers leftovers;
    const EngineStores stores;
    AccountData& account;
    AccountFolders& folders;
    CSSessionList& sessions;
    CSServerClock& clock;
    CSCmsClient& cmsClient;

    OrgTreeCache tree;
    MemberCache members;
    RosterCache roster;
    UidAppearCache appears{stores};

    std::atomic<int> loads{0};
    std::atomic<int> clears{0};
    std::atomic<int> recorderClears{0};
};
