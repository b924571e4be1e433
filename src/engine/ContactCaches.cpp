/*
 * Keeps the signed-in account's organisation tree, members, friends, avatars and conversations in
 * memory and answers questions about them. Loading reads the stores into local lists and then
 * hands each list to the cache for its topic; the members can be loaded apart, by BeginMemberLoad,
 * LoadCachesButMembers and LoadMemberList. Many methods pass straight on to one cache. The others
 * join several: a name may come from the own profile, a member record or the roster, and pictures
 * come from the avatar map. Changes made by the user, such as pins and stars, go to the store
 * first and then to the cache.
 */
#include "engine/ContactCaches.h"

#include <vector>

#include "chatcore/Jid.h"
#include "directory/CSIntArrayJson.h"
#include "directory/CSUserInfoJson.h"
#include "foundation/PathUtil.h"
#include "foundation/Pinyin.h"
#include "foundation/StringUtil.h"
#include "records/MsgKinds.h"
#include "records/RoomUserOf.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"

namespace {

// Gives the uid as the int that keys the avatar map. Member look-ups cast it on to unsigned, and
// MemberName takes 0 to mean that there is nobody to look up.
int uidOf(const std::string& text)
{
    return static_cast<int>(chatcore::jid::uidNumber(text));
}

}  // namespace

ContactCaches::ContactCaches(AccountData& accountRef, AccountFolders& foldersRef, CSSessionList& sessionsRef,
                             CSServerClock& clockRef, CSCmsClient& cmsClientRef, const EngineStores& storesRef)
    : stores(storesRef),
      account(accountRef),
      folders(foldersRef),
      sessions(sessionsRef),
      clock(clockRef),
      cmsClient(cmsClientRef)
{}

std::string ContactCaches::ExistingOrEmpty(const std::string& path)
{
    return UidAppearCache::ExistingOrEmpty(path);
}

void ContactCaches::PinyinOf(const std::string& text, std::string& full, std::string& initials)
{
    // Texts are UTF-8 throughout, so the name goes to the pinyin table as is.
    toPinyin(text, full, initials);
}

// ---- Load and reset

void ContactCaches::LoadCaches()
{
    LoadCachesReading(true);
}

void ContactCaches::BeginMemberLoad()
{
    // Opens the member load that LoadMemberList closes with EndLoad. Callers that must not wait in
    // between pass waitForMembers as false, which leads MemberName to ReadFirstLoadedMember.
    members.BeginLoad();
}

void ContactCaches::LoadCachesButMembers()
{
    // The member cache is not touched on this path. Setting it to the empty local list would wipe
    // out whatever LoadMemberList had installed, so that method alone supplies the members here.
    LoadCachesReading(false);
}

void ContactCaches::LoadMemberList()
{
    std::list<CmsMemberInfoEx> memberList;
    // A store that cannot be read leaves the list empty.
    if (stores.cms && !stores.cms->LoadMembers(memberList))
        memberList.clear();
    // Reached with an empty list too, when there is no store or its read failed, so that a load
    // opened by BeginMemberLoad is closed in every case.
    members.EndLoad(std::move(memberList));
}

bool ContactCaches::MembersLoaded()
{
    return members.Loaded();
}

// Reads everything into local lists before the first cache is set, so slow database work is done
// before the caches change. Each store fails on its own: with an unreadable roster the friends
// come out empty, while organisations and conversations still load. A store that is not there
// counts as read and leaves its lists empty.
void ContactCaches::LoadCachesReading(bool withMembers)
{
    ++loads;
    folders.Reset();
    std::list<RoomInfo> rooms;
    std::list<CmsOrgInfo> orgList;
    std::list<CmsGroupInfo> groupList;
    std::list<CmsMemberInfoEx> memberList;
    UserInfo profile;
    int invitedCount = 0;
    std::map<int, UidAppearInfo> appears;
    std::list<RosterInfo> rosterList;
    std::list<SubAskData> requests;
    // A store that cannot be read leaves its list empty.
    if (stores.im && !stores.im->SelectRoomsWithLastMsg(rooms))
        rooms.clear();
    const bool cmsRead =
        !stores.cms || (withMembers ? stores.cms->LoadAll(orgList, groupList, memberList, profile, invitedCount)
                                    : stores.cms->LoadAllButMembers(orgList, groupList, profile, invitedCount));
    // A read that failed part-way may have filled some of these lists. They are dropped together,
    // so that no groups or members are installed without the organisations they belong to.
    if (!cmsRead) {
        orgList.clear();
        groupList.clear();
        memberList.clear();
    }
    if (stores.uha && !stores.uha->LoadUidAppears(&appears))
        appears.clear();
    // Friends and subscription requests come from one read, so a failure drops both.
    if (stores.rst && !stores.rst->LoadRoster(rosterList, requests)) {
        rosterList.clear();
        requests.clear();
    }
    // A conversation's stored picture is the one its peer had at its last
    // text: it shows the one the friend list shows now (the avatar map's,
    // else his roster entry's), as soon as it is listed.
    std::map<std::string, std::string> rosterPictures;
    // Keyed by the uid as text, to be matched below with the room id of a one-to-one conversation.
    // If a uid is listed twice, the last item that has a picture wins.
    for (const RosterInfo& item : rosterList) {
        if (!item.uid.empty() && !item.photourllocalstore.empty())
            rosterPictures[item.uid] = item.photourllocalstore;
    }
    for (RoomInfo& room : rooms) {
        if (room.roomtype != ROOMTYPE_SINGLE)
            continue;
        // In a one-to-one conversation the room id is the peer's uid. Room "1005" is looked up as
        // the number 1005 in the avatar map and, if that gives no usable path, as the text "1005"
        // among the roster pictures. If both come back empty, the room keeps its stored picture.
        std::string current;
        if (auto appear = appears.find(static_cast<int>(chatcore::jid::uidNumber(room.roomid)));
            appear != appears.end())
            current = ExistingOrEmpty(appear->second.photourllocalstore);
        if (auto item = rosterPictures.find(room.roomid); current.empty() && item != rosterPictures.end())
            current = ExistingOrEmpty(item->second);
        if (!current.empty())
            room.roomheadappear = current;
    }
    sessions.Assign(rooms);
    SetOrgList(orgList);
    SetGroupList(groupList);
    // Fifty thousand members are not copied twice.
    if (withMembers)
        SetMemberList(std::move(memberList));
    SetRosterList(rosterList);
    SetUidAppearMap(appears);
    SetSubAskList(requests);

    // The raw document is copied out before it is cleared, as the parser below still needs it. The
    // profile kept in memory then holds only the fields taken from it.
    const std::string text = profile.cmsUserInfo;
    profile.cmsUserInfo.clear();
    // The stored password hash has no use in memory.
    profile.userPswd.clear();
    CSUserInfoJson json(text);
    // A document that cannot be parsed is treated like a missing one: only sex and uid are given
    // fallback values, and the other fields stay as the store filled them.
    if (!text.empty() && json.Parse()) {
        profile.birthday = json.GetBirthday();
        profile.email = json.GetEmail();
        profile.hobby = json.GetFav();
        profile.tel = json.GetTelphone();
        profile.sex = std::to_string(json.GetSex());
        profile.uid = std::to_string(json.GetUid());
    } else {
        // Without a stored document the sign-in fills the uid later.
        profile.sex = "0";
        profile.uid = account.GetOwnUid();
    }
    // NameInOrder later reads the user's own display name from this profile. That name is not
    // among the fields taken from the document, so it is the one the store gave.
    account.SetOwnInfo(profile);
}

void ContactCaches::ClearCaches()
{
    ++clears;
    // Each topic is emptied under its own lock in a moment; the old records
    // are freed on the freeing thread, which the sign-out does not wait for.
    struct Taken {
        OrgTreeCache::Contents tree;
        MemberCache::Prepared members;
        RosterCache::Contents roster;
        std::map<int, UidAppearInfo> appears;
    };
    // The braces evaluate from left to right, so the tree is emptied first, then members, roster
    // and avatars. Each call is over before the next begins: a reader in between can find the
    // organisations gone while the members are still there.
    leftovers.Free(Taken{tree.TakeAll(), members.TakeMemberList(), roster.TakeAll(), appears.TakeUidAppearMap()});
    sessions.Clear();
    folders.Reset();
}

void ContactCaches::ClearRecorders()
{
    // Only the count moves; no cache is changed.
    ++recorderClears;
}

void ContactCaches::ClearOrgList()
{
    tree.ClearOrgList();
}

void ContactCaches::ClearGroupList()
{
    tree.ClearGroupList();
}

void ContactCaches::ClearMemberList()
{
    members.ClearMemberList();
}

void ContactCaches::ClearRosterList()
{
    roster.ClearRosterList();
}

void ContactCaches::ClearGroupVersionList()
{
    tree.ClearGroupVersionList();
}

void ContactCaches::ClearUidAppearMap()
{
    appears.ClearUidAppearMap();
}

void ContactCaches::ClearSubAskList()
{
    roster.ClearSubAskList();
}

// ---- Whole caches

void ContactCaches::SetOrgList(const std::list<CmsOrgInfo>& list)
{
    tree.SetOrgList(list);
}

void ContactCaches::SetGroupList(const std::list<CmsGroupInfo>& list)
{
    tree.SetGroupList(list);
}

void ContactCaches::SetMemberList(const std::list<CmsMemberInfoEx>& list)
{
    members.SetMemberList(list);
}

void ContactCaches::SetMemberList(std::list<CmsMemberInfoEx>&& list)
{
    // Takes the records over instead of copying them, so the caller must not rely on what its list
    // holds afterwards.
    members.SetMemberList(std::move(list));
}

void ContactCaches::SetRosterList(const std::list<RosterInfo>& list)
{
    roster.SetRosterList(list);
}

void ContactCaches::SetUidAppearMap(const std::map<int, UidAppearInfo>& map)
{
    appears.SetUidAppearMap(map);
}

void ContactCaches::SetSubAskList(const std::list<SubAskData>& list)
{
    roster.SetSubAskList(list);
}

void ContactCaches::SetGroupVersionList(const std::list<GroupVersionInfo>& list)
{
    tree.SetGroupVersionList(list);
}

void ContactCaches::ResetOrgEntryFlag(int orgid)
{
    tree.ResetOrgEntryFlag(orgid);
}

void ContactCaches::CopyGroupVersionList(std::list<GroupVersionInfo>& out)
{
    tree.CopyGroupVersionList(out);
}

void ContactCaches::CopyOrgList(std::list<CmsOrgInfo>& out)
{
    tree.CopyOrgList(out);
}

void ContactCaches::CopyGroupList(std::list<CmsGroupInfo>& out)
{
    tree.CopyGroupList(out);
}

void ContactCaches::CopyRosterList(std::list<RosterInfo>& out)
{
    roster.CopyRosterList(out);
}

void ContactCaches::GetUidAppearMap(std::map<int, UidAppearInfo>& out)
{
    appears.GetUidAppearMap(out);
}

bool ContactCaches::GetOrgList(std::list<CmsOrgInfo>& out)
{
    CopyOrgList(out);
    // The result is fixed and does not tell whether the list holds anything; an empty cache gives
    // true as well.
    return true;
}

bool ContactCaches::CopyMemberList(std::list<CmsMemberInfoEx>& out)
{
    GetMemberList(out);
    return true;
}

void ContactCaches::ReadMemberList(const std::function<void(const std::vector<SharedMemberInfo>&)>& read)
{
    // Lends the callback the shared records, where GetMemberList fills a list with full ones. It
    // suits callers that only need to look through the whole organisation.
    members.ReadMemberList(read);
}

void ContactCaches::GetMemberList(std::list<CmsMemberInfoEx>& out)
{
    members.GetMemberList(out);
}

void ContactCaches::CopySubAskList(std::list<SubAskData>& out)
{
    roster.CopySubAskList(out);
}

void ContactCaches::GetFriendItems(std::list<RosterInfo>& out, bool waitForMembers)
{
    // Gathered in a list of their own, so that only this call's friends are renamed. The splice
    // then adds them behind whatever the caller's list already held.
    std::list<RosterInfo> friends;
    roster.GetFriendItems(friends);
    for (RosterInfo& item : friends)
        NameAsShown(item, waitForMembers);
    out.splice(out.end(), friends);
}

// ---- Names

std::string ContactCaches::MemberName(const std::string& uid, bool waitForMembers)
{
    std::string name;
    const unsigned key = static_cast<unsigned>(uidOf(uid));
    // Only the shown name is copied out of the record, not the record itself. The name stays empty
    // if no member is found or the uid is 0, and NameInOrder takes that as the sign to go on to
    // the roster.
    const auto read = [&](const CmsMemberInfoEx& member) { name = MemberShownName(member); };
    if (key != 0 && waitForMembers)
        members.ReadFirstMember(key, read);
    else if (key != 0)
        members.ReadFirstLoadedMember(key, read);
    return name;
}

// Settles which name wins: the own profile's for the user himself, then the member record's, then
// the roster's. If uid 1005 is "Al" in the roster and "Alan" as a member, he is shown as "Alan".
// An own profile without a display name falls through to the same steps as anybody else. A caller
// that already has the roster item passes it in, which saves searching the roster once for each
// friend.
std::string ContactCaches::NameInOrder(const std::string& uid, const RosterInfo* item, bool waitForMembers)
{
    // The user goes under his own name, in his member rows as in his lines.
    if (uid == account.GetOwnUid()) {
        std::string own = account.GetOwnInfo().displayName;
        if (!own.empty())
            return own;
    }
    std::string name = MemberName(uid, waitForMembers);
    if (!name.empty())
        return name;
    if (item)
        return item->displayname;
    // Reached only without an item, as from CachedName. A uid the roster does not know gives an
    // empty string, on which GetRoomMembers keeps the name stored with the room.
    RosterInfo found;
    return roster.FindRosterItem(uid, found) ? found.displayname : std::string();
}

std::string ContactCaches::CachedName(const std::string& uid)
{
    return NameInOrder(uid, nullptr);
}

std::string ContactCaches::ShownNameOf(const RosterInfo& item, bool waitForMembers)
{
    return NameInOrder(item.uid, &item, waitForMembers);
}

std::list<std::string> ContactCaches::FriendsNamedOtherwise()
{
    std::list<RosterInfo> friends;
    // The friends are taken from the roster cache itself, with their stored names. The items of
    // this class's own GetFriendItems already carry the shown name, so comparing those would find
    // no difference.
    roster.GetFriendItems(friends);
    std::list<std::string> uids;
    for (const RosterInfo& item : friends) {
        if (ShownNameOf(item) != item.displayname)
            uids.push_back(item.uid);
    }
    return uids;
}

void ContactCaches::NameAsShown(RosterInfo& item, bool waitForMembers)
{
    // The stored pinyin belongs to the stored name, so it is worked out anew only when the name
    // changes. An unchanged item returns early and is spared the conversion.
    std::string name = ShownNameOf(item, waitForMembers);
    if (name == item.displayname)
        return;
    item.displayname = std::move(name);
    PinyinOf(item.displayname, item.zmpyq, item.zmpyf);
}

// ---- Organisation queries

bool ContactCaches::GetOrgContent(int orgid, int grpid, OrgContent& out, int skipInvited)
{
    const unsigned org = static_cast<unsigned>(orgid);
    const unsigned group = static_cast<unsigned>(grpid);
    tree.AppendChildGroups(org, group, out.groups);
    if (out.shareMembers) {
        // Taken into a separate container, so that the avatar rule sees only this call's records
        // and not those the caller had gathered before. The copying branch below does the same
        // with its list.
        std::vector<SharedMemberInfo> taken;
        members.AppendGroupRecords(org, group, taken, skipInvited);
        appears.ApplyAvatarRule(UidAppearCache::RuleA, taken);
        out.records.insert(out.records.end(), std::make_move_iterator(taken.begin()),
                           std::make_move_iterator(taken.end()));
        return true;
    }
    std::list<CmsMemberInfoEx> taken;
    members.AppendGroupMembers(org, group, taken, skipInvited);
    appears.ApplyAvatarRule(UidAppearCache::RuleA, taken);
    out.members.splice(out.members.end(), taken);
    return true;
}

bool ContactCaches::ReadFirstMember(unsigned uid, const std::function<void(const CmsMemberInfoEx&)>& read)
{
    return members.ReadFirstMember(uid, read);
}

bool ContactCaches::GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, std::set<int>& taken,
                                    int skipInvited)
{
    // Depth first, a group's own members after those of all its descendants.
    const std::vector<unsigned> order =
        tree.SubtreeDescendantsFirst(static_cast<unsigned>(orgid), static_cast<unsigned>(grpid));
    // The caller owns the set and can pass the same one to several calls, so what it holds on
    // entry matters to the result. Start with an empty set for an independent query.
    members.AppendMembersOfGroups(static_cast<unsigned>(orgid), order, out, taken, skipInvited);
    // The rule is given the whole of the caller's list, including entries that were in it before
    // this call, unlike in GetOrgContent.
    appears.ApplyAvatarRule(UidAppearCache::RuleB, out);
    return true;
}

bool ContactCaches::GetOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, int skipInvited)
{
    members.AppendOrgMembers(orgid, out, skipInvited);
    appears.ApplyAvatarRule(UidAppearCache::RuleC, out);
    return true;
}

bool ContactCaches::GetOrgMembersWithMember(int orgid, int uid, std::list<CmsMemberInfoEx>& out,
                                            CmsMemberInfoEx& member)
{
    // No avatar rule is applied here, unlike in GetOrgMembers, so pictures come as the member
    // cache holds them.
    members.AppendOrgMembersWithMember(orgid, uid, out, member);
    return true;
}

bool ContactCaches::FindGroup(int orgid, int grpid, CmsGroupInfo& out)
{
    return tree.FindGroup(orgid, grpid, out);
}

bool ContactCaches::GetMemberInfo(int orgid, int uid, CmsMemberInfoEx& out)
{
    // A list of one, because the avatar rule is applied to lists. The caller's record is written
    // only once the member has been found and the rule applied.
    std::list<CmsMemberInfoEx> found(1);
    // An unknown member also returns true and leaves the caller's record as it was, so the result
    // alone does not tell whether he exists.
    if (!members.FindOrgMember(orgid, uid, true, found.front()))
        return true;
    appears.ApplyAvatarRule(UidAppearCache::RuleC, found);
    out = found.front();
    // The member's signature lives in the avatar map, as the cards' do.
    UidAppearInfo appear;
    // Without an entry in the avatar map the member record's own signature stays. With one, a
    // stored "it&apos;s me" is shown as "it's me".
    if (appears.LookupUidAppear(uid, appear))
        out.signature = replaceAll(appear.signature, "&apos;", "'");
    return true;
}

bool ContactCaches::GetOrgInfo(int orgid, CmsOrgInfo& out)
{
    return tree.GetOrgInfo(orgid, out);
}

bool ContactCaches::GetOrgMemberDetail(int orgid, int grpid, int uid, CmsOrgInfo& org, CmsGroupInfo& group,
                                       std::list<std::string>& adminNames, CmsMemberInfoEx& member)
{
    // Looked up in a local record, so the caller's organisation is unchanged when the call fails.
    // Only a missing organisation is a failure: an unknown group or member still gives true, with
    // the rest filled in.
    CmsOrgInfo found;
    if (!GetOrgInfo(orgid, found))
        return false;
    org = found;
    FindGroup(orgid, grpid, group);
    adminNames = AdminNamesOf(found);
    members.FindOrgMember(orgid, uid, false, member);
    return true;
}

std::list<std::string> ContactCaches::AdminNamesOf(const CmsOrgInfo& org)
{
    // The administrators are stored with the organisation as an array of uids. If that cannot be
    // read the result is an empty list, the same as for an organisation that names none.
    CSIntArrayJson admins(org.json_admin);
    std::vector<int> uids;
    if (!admins.Parse() || !admins.GetValues(&uids))
        return {};
    return members.ShownNamesOf(org.orgid, uids);
}

bool ContactCaches::FindGroupMember(int orgid, int grpid, int uid, CmsMemberInfoEx& out)
{
    return members.FindGroupMember(orgid, grpid, uid, out);
}

bool ContactCaches::IsOrgAdmin(int orgid, int uid)
{
    std::list<CmsMemberInfo> admins;
    std::string errorText;
    // Asks the directory server on each call rather than a cache, so the caller waits for the
    // answer. A failed request also gives false, which therefore does not prove that the user is
    // no administrator.
    if (!cmsClient.GetAdminV2(account.MakePassport(), static_cast<unsigned>(orgid), &admins, &errorText))
        return false;
    for (const CmsMemberInfo& admin : admins) {
        if (admin.uid == static_cast<unsigned>(uid))
            return true;
    }
    return false;
}

// ---- Merges and removals

void ContactCaches::MergeOrgList(std::list<CmsOrgInfo>& list)
{
    tree.MergeOrgList(list);
}

void ContactCaches::MergeGroupList(const std::list<CmsOrgInfo>& fresh, std::list<CmsGroupInfo>& list)
{
    tree.MergeGroupList(fresh, list);
}

void ContactCaches::MergeMemberList(const std::list<CmsOrgInfo>& fresh, std::list<CmsMemberInfoEx>& list)
{
    // The member cache needs only the ids of the organisations the answer covers; one listed twice
    // counts once.
    std::set<unsigned> ids;
    for (const CmsOrgInfo& org : fresh)
        ids.insert(org.orgid);
    members.MergeMemberList(ids, list);
}

void ContactCaches::MergedLists(std::list<CmsOrgInfo>& orgList, std::list<CmsGroupInfo>& groupList,
                                std::list<CmsMemberInfoEx>& memberList)
{
    // The answer's organisations are the fresh ones: the organisation list
    // is merged last.
    std::set<unsigned> ids;
    // The ids are collected before any merging, since MergedOrgList rewrites this same list and it
    // may then hold more than the organisations of the answer.
    for (const CmsOrgInfo& org : orgList)
        ids.insert(org.orgid);
    tree.MergedGroupList(orgList, groupList);
    members.MergedMemberList(ids, memberList);
    tree.MergedOrgList(orgList);
}

MemberCache::Prepared ContactCaches::PrepareMemberList(std::list<CmsMemberInfoEx>&& list)
{
    // Works without a cache object, so a large list can be made ready ahead of time.
    // InstallMemberList then puts the result in place.
    return MemberCache::Prepare(std::move(list));
}

void ContactCaches::InstallMemberList(MemberCache::Prepared& list, std::vector<MemberCache::NameChange>* renamed)
{
    members.Install(list, renamed);
}

bool ContactCaches::RemoveCachedOrg(int orgid)
{
    // Only the tree is changed. Members of the organisation stay in the member cache until
    // RemoveCachedOrgMembers is called for it.
    tree.RemoveOrg(orgid);
    return true;
}

bool ContactCaches::RemoveCachedOrgGroups(int orgid)
{
    tree.RemoveOrgGroups(orgid);
    return true;
}

bool ContactCaches::RemoveCachedOrgMembers(int orgid)
{
    members.RemoveOrgMembers(orgid);
    return true;
}

void ContactCaches::ApplyRosterNamesToMembers(const std::list<RosterInfo>& list)
{
    // Collected first and applied in one call. If uid 1005 is listed as "Al", then without a name,
    // then as "Alan", the map ends with "Alan"; the nameless item in the middle changes nothing.
    std::map<unsigned, std::string> names;
    for (const RosterInfo& item : list) {
        // An item without a name (one a subscription made) leaves the
        // member's name as the directory gave it.
        if (!item.displayname.empty())
            names[static_cast<unsigned>(uidOf(item.uid))] = item.displayname;
    }
    // A uid listed twice takes its last named item's name, as walking the
    // items in order would.
    members.SetRealNames(names);
}

// ---- Pins and stars

bool ContactCaches::SetOrgTop(int orgid, int pin)
{
    std::string key;
    double ole = 0;
    // The time text is stored along with the pin. The clock also gives the time as a number, which
    // is not needed here.
    clock.Now(key, ole);
    std::list<CmsOrgInfo> list;
    if (stores.cms)
        stores.cms->SetOrgTop(orgid, pin, key, list);
    // The cache takes the list the store handed back instead of changing the one entry, so both
    // agree on the pins and their times.
    SetOrgList(list);
    return true;
}

bool ContactCaches::SetGroupTop(int orgid, int grpid, int pin)
{
    std::string key;
    double ole = 0;
    clock.Now(key, ole);
    std::list<CmsGroupInfo> list;
    if (stores.cms)
        stores.cms->SetGrpTop(orgid, grpid, pin, key, list);
    SetGroupList(list);
    return true;
}

bool ContactCaches::SetFriendStar(std::string jid, int star)
{
    if (stores.rst)
        stores.rst->SetRosterStar(jid, star);
    // The store is written first, then the cached item. Without a store only the cache changes,
    // and the star lasts no longer than the cached roster does.
    SetRosterStar(jid, star);
    return true;
}

// ---- Friends, room members and conversations

void ContactCaches::GetFriendList(std::list<RosterInfo>& out)
{
    out.clear();
    std::list<RosterInfo> friends;
    // The friend list does not wait for the members. As long as they are not loaded a friend can
    // appear under his roster name, which is the last choice in NameInOrder.
    GetFriendItems(friends, false);
    appears.FillFriendAppearances(friends);
    out = std::move(friends);
}

void ContactCaches::GetStarredFriendList(std::list<RosterInfo>& out)
{
    std::list<RosterInfo> friends;
    GetFriendList(friends);
    out.clear();
    for (const RosterInfo& item : friends) {
        // Only the value 1 counts as starred; an item with any other value is passed over.
        if (item.startag == 1)
            out.push_back(item);
    }
}

bool ContactCaches::GetRoomMembers(std::string roomid, std::list<RoomUserInfo>& out)
{
    out.clear();
    if (stores.im)
        stores.im->SelectRoomUsers(roomid, out);
    // Pictures are filled in before the names; the two steps touch different sources, the avatar
    // map here and NameInOrder's order of names below.
    appears.FillRoomUserAppearances(out);
    // Each a look-up, not a copy of the organisation; a member nobody here
    // names keeps the name stored with him.
    for (RoomUserInfo& user : out) {
        std::string name = CachedName(user.uid);
        if (!name.empty())
            user.name = std::move(name);
    }
    return true;
}

bool ContactCaches::GetSessionList(std::list<RoomInfo>& out)
{
    out.clear();
    BuildSessionSummaries(out);
    return true;
}

void ContactCaches::BuildSessionSummaries(std::list<RoomInfo>& out)
{
    sessions.GetSorted(out);
    for (RoomInfo& room : out) {
        // These are copies, so the cached conversations keep their raw date and message text, and
        // a later call starts from the unformatted values again.
        room.roomdate = CSImDB::FormatMsgDate(room.roomdate);
        // A message kind without a label gives null, and the conversation then shows the message's
        // own text.
        if (const char* label = MsgSummaryLabel(room.lastmsg.msgtype))
            room.lastmsg.msgdata = label;
    }
    // Sorted again after the rewriting, so the comparison sees the formatted values. The list sort
    // is stable: conversations that compare equal keep the order GetSorted gave them.
    out.sort([](const RoomInfo& a, const RoomInfo& b) { return a < b; });
}

// ---- Single roster items

void ContactCaches::UpdateRosterAvatar(std::string jid, std::string path)
{
    roster.UpdateRosterAvatar(jid, path);
}

void ContactCaches::UpdateRosterSignature(std::string jid, std::string signature)
{
    roster.UpdateRosterSignature(jid, signature);
}

void ContactCaches::SetRosterStar(std::string jid, int star)
{
    roster.SetRosterStar(jid, star);
}

bool ContactCaches::RemoveRosterItem(std::string jid, RosterInfo* removed)
{
    return roster.RemoveRosterItem(jid, removed);
}

bool ContactCaches::FindRosterItem(const std::string& uid, RosterInfo& out)
{
    return roster.FindRosterItem(uid, out);
}

bool ContactCaches::FindRosterItemByJid(std::string jid, RosterInfo& out)
{
    return roster.FindRosterItemByJid(jid, out);
}

void ContactCaches::SetRosterSubscription(std::string jid, std::string sub)
{
    roster.SetRosterSubscription(jid, sub);
}

void ContactCaches::RenameRosterEntries(const std::string& uid, const std::string& name, const std::string& full,
                                        const std::string& initials)
{
    // The caller supplies the pinyin with the name, and both must belong together, as nothing is
    // worked out here.
    roster.RenameRosterEntries(uid, name, full, initials);
}

void ContactCaches::AddOrReplaceRosterItem(RosterInfo item)
{
    // The avatar map is asked only when the item brings no local picture of its own. What it finds
    // goes beside the item, not into it, and is empty when there is no entry or no usable path.
    std::string avatar;
    UidAppearInfo appear;
    if (item.photourllocalstore.empty() && appears.LookupUidAppear(uidOf(item.uid), appear))
        avatar = ExistingOrEmpty(appear.photourllocalstore);
    roster.AddOrReplaceRosterItem(std::move(item), avatar);
}

std::list<std::string> ContactCaches::FillRosterMobilesFromMembers()
{
    // The first member of each uid, in cache order, gives the mobile.
    std::map<unsigned, std::string> mobiles;
    for (const std::string& text : roster.ItemUids()) {
        // The roster hands out its uids first and gets the mobiles back in one call at the end, so
        // the member look-ups happen in between. A uid without a member record gets no entry in
        // the map.
        const unsigned uid = static_cast<unsigned>(uidOf(text));
        ReadFirstMember(uid, [&](const CmsMemberInfoEx& member) { mobiles.emplace(uid, member.mobile); });
    }
    return roster.SetMobiles(mobiles);
}

void ContactCaches::ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer)
{
    roster.ApplyBatchMobiles(answer);
}

int ContactCaches::GetFriendState(const std::string& uid)
{
    return roster.GetFriendState(uid);
}

// ---- Member records from the directory server

void ContactCaches::ApplyMemberInfoToCache(CmsMemberInfo info)
{
    // The pinyin is passed beside the record, whose own pinyin fields stay as they came. Both
    // texts are empty when the record has no name. Only the cache is changed; StoreMemberInfo
    // writes to the database.
    std::string full;
    std::string initials;
    if (!info.name.empty())
        PinyinOf(info.name, full, initials);
    members.ApplyMemberInfo(info, full, initials);
}

void ContactCaches::SetCachedMemberName(int orgid, int uid, const std::string& name)
{
    members.SetCachedMemberName(orgid, uid, name);
}

void ContactCaches::ApplyMemberChanges(const CmsMemberInfo& info)
{
    members.ApplyMemberChanges(info);
}

void ContactCaches::ApplyOwnProfileToMembers(unsigned uid, const UserInfoMask& flags, const UserInfo& info)
{
    members.ApplyOwnProfileToMembers(uid, flags, info);
}

void ContactCaches::StoreMemberInfo(CmsMemberInfo info)
{
    // Cleared first, so that a record without a name does not carry pinyin from elsewhere into the
    // store. The record is a copy, and the caller's stays as it was.
    info.pyq_name.clear();
    info.pyf_name.clear();
    if (!info.name.empty())
        PinyinOf(info.name, info.pyq_name, info.pyf_name);
    if (stores.cms)
        stores.cms->UpdateOrgGrpMembInfo(info);
}

// ---- Avatar map

bool ContactCaches::LookupUidAppear(int uid, UidAppearInfo& out)
{
    return appears.LookupUidAppear(uid, out);
}

std::string ContactCaches::GetAvatarPathByUid(const std::string& uid)
{
    if (uid.empty())
        return std::string();
    UidAppearInfo info;
    // An empty uid, a uid without an entry and an entry without a usable path all give an empty
    // string, so callers have one case to handle.
    if (!LookupUidAppear(uidOf(uid), info))
        return std::string();
    return ExistingOrEmpty(info.photourllocalstore);
}

void ContactCaches::UpdateUidAppear(int uid, int kind, const std::string& value, const std::string& localPath)
{
    appears.UpdateUidAppear(uid, kind, value, localPath);
}

bool ContactCaches::MergeAndSaveUidAppears(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added)
{
    return appears.MergeAndSaveUidAppears(changed, added);
}

void ContactCaches::SyncUidAppearsFromRoster(const std::list<RosterInfo>& list)
{
    appears.SyncUidAppearsFromRoster(list);
}
