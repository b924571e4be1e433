#include "engine/ContactCaches.h"

#include <cstdlib>
#include <vector>

#include "directory/CSIntArrayJson.h"
#include "directory/CSUserInfoJson.h"
#include "foundation/PathUtil.h"
#include "foundation/Pinyin.h"
#include "foundation/StringUtil.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"

namespace {

bool isFriend(const RosterInfo& item)
{
    return item.sub == "both" || item.sub == "to";
}

int uidOf(const std::string& text)
{
    return std::atoi(text.c_str());
}

std::string unescapeApos(const std::string& text)
{
    return replaceAll(text, "&apos;", "'");
}

}  // namespace

ContactCaches::ContactCaches(AccountData& accountRef, AccountFolders& foldersRef, CSSessionList& sessionsRef,
                             CSServerClock& clockRef, CSCmsClient& cmsClientRef)
    : account(accountRef), folders(foldersRef), sessions(sessionsRef), clock(clockRef), cmsClient(cmsClientRef)
{}

std::string ContactCaches::ExistingOrEmpty(const std::string& path)
{
    return !path.empty() && fileExists(path) ? path : std::string();
}

void ContactCaches::PinyinOf(const std::string& text, std::string& full, std::string& initials)
{
    // Texts are UTF-8 throughout, so the name goes to the pinyin table as is.
    toPinyin(text, full, initials);
}

// ---- Load and reset

void ContactCaches::LoadCaches()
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
    if (imDB && !imDB->SelectRoomsWithLastMsg(rooms))
        rooms.clear();
    if (cmsDB && !cmsDB->LoadAll(orgList, groupList, memberList, profile, invitedCount)) {
        orgList.clear();
        groupList.clear();
        memberList.clear();
    }
    if (uhaDB && !uhaDB->LoadUidAppears(&appears))
        appears.clear();
    if (rstDB && !rstDB->LoadRoster(rosterList, requests)) {
        rosterList.clear();
        requests.clear();
    }
    sessions.Assign(rooms);
    SetOrgList(orgList);
    SetGroupList(groupList);
    SetMemberList(memberList);
    SetRosterList(rosterList);
    SetUidAppearMap(appears);
    SetSubAskList(requests);

    const std::string text = profile.cmsUserInfo;
    profile.cmsUserInfo.clear();
    // The stored password hash has no use in memory.
    profile.userPswd.clear();
    CSUserInfoJson json(text);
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
    account.SetOwnInfo(profile);
}

void ContactCaches::ClearCaches()
{
    ++clears;
    ClearOrgList();
    ClearGroupList();
    ClearMemberList();
    ClearRosterList();
    ClearGroupVersionList();
    ClearUidAppearMap();
    ClearSubAskList();
    sessions.Clear();
    folders.Reset();
}

void ContactCaches::ClearRecorders()
{
    ++recorderClears;
}

void ContactCaches::ClearOrgList()
{
    std::lock_guard<std::mutex> guard(orgMutex);
    orgs.clear();
}

void ContactCaches::ClearGroupList()
{
    std::lock_guard<std::mutex> guard(groupMutex);
    groups.clear();
    ReindexGroupsLocked();
}

void ContactCaches::ClearMemberList()
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    members.clear();
    ReindexMembersLocked();
}

void ContactCaches::ClearRosterList()
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    roster.clear();
}

void ContactCaches::ClearGroupVersionList()
{
    std::lock_guard<std::mutex> guard(versionMutex);
    groupVersions.clear();
}

void ContactCaches::ClearUidAppearMap()
{
    std::lock_guard<std::mutex> guard(appearMutex);
    uidAppearMap.clear();
}

void ContactCaches::ClearSubAskList()
{
    std::lock_guard<std::mutex> guard(subAskMutex);
    subAsks.clear();
}

// ---- Whole caches

void ContactCaches::SetOrgList(const std::list<CmsOrgInfo>& list)
{
    std::lock_guard<std::mutex> guard(orgMutex);
    orgs = list;
}

void ContactCaches::SetGroupList(const std::list<CmsGroupInfo>& list)
{
    std::lock_guard<std::mutex> guard(groupMutex);
    groups = list;
    ReindexGroupsLocked();
}

void ContactCaches::SetMemberList(const std::list<CmsMemberInfoEx>& list)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    members = list;
    ReindexMembersLocked();
}

void ContactCaches::ReindexMembersLocked()
{
    membersByUid.clear();
    membersByGroup.clear();
    for (CmsMemberInfoEx& member : members) {
        membersByUid[member.uid].push_back(&member);
        membersByGroup[GroupKey(member.orgid, member.grpid)].push_back(&member);
    }
}

void ContactCaches::ReindexGroupsLocked()
{
    groupsByParent.clear();
    for (const CmsGroupInfo& group : groups)
        groupsByParent[GroupKey(group.orgid, group.pgrpid)].push_back(&group);
}

void ContactCaches::SetRosterList(const std::list<RosterInfo>& list)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    roster = list;
}

void ContactCaches::SetUidAppearMap(const std::map<int, UidAppearInfo>& map)
{
    std::lock_guard<std::mutex> guard(appearMutex);
    uidAppearMap = map;
}

void ContactCaches::SetSubAskList(const std::list<SubAskData>& list)
{
    std::lock_guard<std::mutex> guard(subAskMutex);
    subAsks = list;
}

void ContactCaches::SetGroupVersionList(const std::list<GroupVersionInfo>& list)
{
    std::lock_guard<std::mutex> guard(versionMutex);
    groupVersions = list;
}

void ContactCaches::ResetOrgEntryFlag(int orgid)
{
    std::lock_guard<std::mutex> guard(versionMutex);
    for (GroupVersionInfo& entry : groupVersions) {
        if (entry.orgid == orgid) {
            entry.pending = 0;
            return;
        }
    }
}

void ContactCaches::CopyGroupVersionList(std::list<GroupVersionInfo>& out)
{
    std::lock_guard<std::mutex> guard(versionMutex);
    out = groupVersions;
}

void ContactCaches::CopyOrgList(std::list<CmsOrgInfo>& out)
{
    std::lock_guard<std::mutex> guard(orgMutex);
    out = orgs;
}

void ContactCaches::CopyGroupList(std::list<CmsGroupInfo>& out)
{
    std::lock_guard<std::mutex> guard(groupMutex);
    out = groups;
}

void ContactCaches::CopyRosterList(std::list<RosterInfo>& out)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    out = roster;
}

void ContactCaches::GetUidAppearMap(std::map<int, UidAppearInfo>& out)
{
    std::lock_guard<std::mutex> guard(appearMutex);
    out = uidAppearMap;
}

bool ContactCaches::GetOrgList(std::list<CmsOrgInfo>& out)
{
    CopyOrgList(out);
    return true;
}

bool ContactCaches::CopyMemberList(std::list<CmsMemberInfoEx>& out)
{
    GetMemberList(out);
    return true;
}

void ContactCaches::GetMemberList(std::list<CmsMemberInfoEx>& out)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    out = members;
}

void ContactCaches::CopySubAskList(std::list<SubAskData>& out)
{
    std::lock_guard<std::mutex> guard(subAskMutex);
    out = subAsks;
}

void ContactCaches::GetFriendItems(std::list<RosterInfo>& out)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (const RosterInfo& item : roster) {
        if (isFriend(item))
            out.push_back(item);
    }
}

// ---- Organisation queries

bool ContactCaches::GetOrgContent(int orgid, int grpid, OrgContent& out, int skipInvited)
{
    const GroupKey key(static_cast<unsigned>(orgid), static_cast<unsigned>(grpid));
    {
        std::lock_guard<std::mutex> guard(groupMutex);
        const auto found = groupsByParent.find(key);
        if (found != groupsByParent.end()) {
            for (const CmsGroupInfo* group : found->second)
                out.groups.push_back(*group);
        }
    }
    std::list<CmsMemberInfoEx> taken;
    {
        std::lock_guard<std::recursive_mutex> guard(memberMutex);
        const auto found = membersByGroup.find(key);
        if (found != membersByGroup.end()) {
            for (const CmsMemberInfoEx* member : found->second) {
                if (!(skipInvited == 1 && member->invitedtag == 1))
                    taken.push_back(*member);
            }
        }
    }
    ApplyAvatarRule(RuleA, taken);
    out.members.splice(out.members.end(), taken);
    return true;
}

bool ContactCaches::ReadFirstMember(unsigned uid, const std::function<void(const CmsMemberInfoEx&)>& read)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    const auto found = membersByUid.find(uid);
    if (found == membersByUid.end() || found->second.empty())
        return false;
    read(*found->second.front());
    return true;
}

void ContactCaches::ApplyAvatarRule(AvatarRule rule, std::list<CmsMemberInfoEx>& list)
{
    std::vector<CmsMemberInfoEx*> toCheck;
    {
        std::lock_guard<std::mutex> guard(appearMutex);
        for (CmsMemberInfoEx& member : list) {
            if (member.invitedtag == 1) {
                member.photourllocalstore.clear();
                continue;
            }
            const auto found = uidAppearMap.find(static_cast<int>(member.uid));
            if (found != uidAppearMap.end()) {
                if (rule == RuleA && member.photourllocalstore.empty())
                    member.photourllocalstore = found->second.photourllocalstore;
                else if (rule == RuleC)
                    member.photourllocalstore = found->second.photourllocalstore;
                toCheck.push_back(&member);
            } else if (rule == RuleA) {
                toCheck.push_back(&member);
            }
        }
    }
    for (CmsMemberInfoEx* member : toCheck)
        member->photourllocalstore = ExistingOrEmpty(member->photourllocalstore);
}

bool ContactCaches::GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, std::set<int>& taken,
                                    int skipInvited)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    // The group list is copied once; the walk of the tree uses the copy.
    CollectGroupMembers(orgid, grpid, out, taken, skipInvited);
    ApplyAvatarRule(RuleB, out);
    return true;
}

void ContactCaches::CollectGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, std::set<int>& taken,
                                        int skipInvited)
{
    std::list<CmsGroupInfo> all;
    CopyGroupList(all);
    // Children of each group by id, so the walk is linear in the tree size.
    std::map<unsigned, std::list<unsigned>> children;
    for (const CmsGroupInfo& group : all) {
        if (group.orgid == static_cast<unsigned>(orgid))
            children[group.pgrpid].push_back(group.grpid);
    }
    // Depth first, a group's own members after those of all its descendants.
    std::set<unsigned> visited;
    struct Frame {
        unsigned grpid;
        std::list<unsigned>::const_iterator next;
        std::list<unsigned>::const_iterator end;
    };
    static const std::list<unsigned> none;
    auto frameOf = [&](unsigned id) {
        const auto found = children.find(id);
        const std::list<unsigned>& list = found == children.end() ? none : found->second;
        return Frame{id, list.begin(), list.end()};
    };
    std::list<Frame> stack{frameOf(static_cast<unsigned>(grpid))};
    visited.insert(static_cast<unsigned>(grpid));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next != top.end) {
            const unsigned child = *top.next++;
            // A group listed as its own ancestor would loop forever.
            if (visited.insert(child).second)
                stack.push_back(frameOf(child));
            continue;
        }
        const auto inGroup = membersByGroup.find(GroupKey(static_cast<unsigned>(orgid), top.grpid));
        static const std::vector<const CmsMemberInfoEx*> nobody;
        for (const CmsMemberInfoEx* member : inGroup == membersByGroup.end() ? nobody : inGroup->second) {
            if (skipInvited == 1 && member->invitedtag == 1)
                continue;
            if (taken.insert(static_cast<int>(member->uid)).second)
                out.push_back(*member);
        }
        stack.pop_back();
    }
}

bool ContactCaches::GetOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, int skipInvited)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    std::set<unsigned> seen;
    for (const CmsMemberInfoEx& member : members) {
        if (member.orgid != static_cast<unsigned>(orgid) || (skipInvited == 1 && member.invitedtag == 1))
            continue;
        if (seen.insert(member.uid).second)
            out.push_back(member);
    }
    ApplyAvatarRule(RuleC, out);
    return true;
}

bool ContactCaches::GetOrgMembersWithMember(int orgid, int uid, std::list<CmsMemberInfoEx>& out,
                                            CmsMemberInfoEx& member)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    std::set<unsigned> seen;
    for (const CmsMemberInfoEx& entry : members) {
        if (entry.orgid != static_cast<unsigned>(orgid))
            continue;
        if (seen.insert(entry.uid).second)
            out.push_back(entry);
        if (entry.uid == static_cast<unsigned>(uid))
            member = entry;
    }
    return true;
}

bool ContactCaches::FindGroup(int orgid, int grpid, CmsGroupInfo& out)
{
    std::lock_guard<std::mutex> guard(groupMutex);
    for (const CmsGroupInfo& group : groups) {
        if (group.orgid == static_cast<unsigned>(orgid) && group.grpid == static_cast<unsigned>(grpid)) {
            out = group;
            return true;
        }
    }
    return false;
}

bool ContactCaches::GetMemberInfo(int orgid, int uid, CmsMemberInfoEx& out)
{
    std::list<CmsMemberInfoEx> found;
    {
        std::lock_guard<std::recursive_mutex> guard(memberMutex);
        const auto same = membersByUid.find(static_cast<unsigned>(uid));
        if (same != membersByUid.end()) {
            for (const CmsMemberInfoEx* member : same->second) {
                if (member->orgid == static_cast<unsigned>(orgid) && member->invitedtag != 1) {
                    found.push_back(*member);
                    break;
                }
            }
        }
    }
    if (found.empty())
        return true;
    ApplyAvatarRule(RuleC, found);
    out = found.front();
    return true;
}

bool ContactCaches::GetOrgInfo(int orgid, CmsOrgInfo& out)
{
    std::lock_guard<std::mutex> guard(orgMutex);
    for (const CmsOrgInfo& org : orgs) {
        if (org.orgid == static_cast<unsigned>(orgid)) {
            out = org;
            return true;
        }
    }
    return false;
}

bool ContactCaches::GetOrgMemberDetail(int orgid, int grpid, int uid, CmsOrgInfo& org, CmsGroupInfo& group,
                                       std::list<std::string>& adminNames, CmsMemberInfoEx& member)
{
    CmsOrgInfo found;
    if (!GetOrgInfo(orgid, found))
        return false;
    org = found;
    FindGroup(orgid, grpid, group);
    adminNames = AdminNamesOf(found);
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    const auto same = membersByUid.find(static_cast<unsigned>(uid));
    if (same == membersByUid.end())
        return true;
    for (const CmsMemberInfoEx* entry : same->second) {
        if (entry->orgid == static_cast<unsigned>(orgid)) {
            member = *entry;
            break;
        }
    }
    return true;
}

std::list<std::string> ContactCaches::AdminNamesOf(const CmsOrgInfo& org)
{
    std::list<std::string> names;
    CSIntArrayJson admins(org.json_admin);
    std::vector<int> uids;
    if (!admins.Parse() || !admins.GetValues(&uids))
        return names;
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    for (int uid : uids) {
        const auto same = membersByUid.find(static_cast<unsigned>(uid));
        if (same == membersByUid.end())
            continue;
        for (const CmsMemberInfoEx* member : same->second) {
            if (member->orgid == org.orgid && member->invitedtag != 1) {
                names.push_back(member->udata_realname);
                break;
            }
        }
    }
    return names;
}

bool ContactCaches::FindGroupMember(int orgid, int grpid, int uid, CmsMemberInfoEx& out)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    const auto same = membersByUid.find(static_cast<unsigned>(uid));
    if (same == membersByUid.end())
        return false;
    for (const CmsMemberInfoEx* member : same->second) {
        if (member->orgid == static_cast<unsigned>(orgid) && member->grpid == static_cast<unsigned>(grpid)) {
            out = *member;
            return true;
        }
    }
    return false;
}

bool ContactCaches::IsOrgAdmin(int orgid, int uid)
{
    std::list<CmsMemberInfo> admins;
    std::string errorText;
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
    std::lock_guard<std::mutex> guard(orgMutex);
    for (const CmsOrgInfo& org : list) {
        for (auto it = orgs.begin(); it != orgs.end(); ++it) {
            if (it->orgid == org.orgid) {
                orgs.erase(it);
                break;
            }
        }
    }
    orgs.insert(orgs.end(), list.begin(), list.end());
    list = orgs;
}

void ContactCaches::MergeGroupList(const std::list<CmsOrgInfo>& fresh, std::list<CmsGroupInfo>& list)
{
    std::set<unsigned> ids;
    for (const CmsOrgInfo& org : fresh)
        ids.insert(org.orgid);
    std::lock_guard<std::mutex> guard(groupMutex);
    groups.remove_if([&](const CmsGroupInfo& group) { return ids.count(group.orgid) != 0; });
    groups.insert(groups.end(), list.begin(), list.end());
    ReindexGroupsLocked();
    list = groups;
}

void ContactCaches::MergeMemberList(const std::list<CmsOrgInfo>& fresh, std::list<CmsMemberInfoEx>& list)
{
    std::set<unsigned> ids;
    for (const CmsOrgInfo& org : fresh)
        ids.insert(org.orgid);
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    members.remove_if([&](const CmsMemberInfoEx& member) { return ids.count(member.orgid) != 0; });
    members.insert(members.end(), list.begin(), list.end());
    ReindexMembersLocked();
    list = members;
}

bool ContactCaches::RemoveCachedOrg(int orgid)
{
    std::lock_guard<std::mutex> guard(orgMutex);
    orgs.remove_if([&](const CmsOrgInfo& org) { return org.orgid == static_cast<unsigned>(orgid); });
    return true;
}

bool ContactCaches::RemoveCachedOrgGroups(int orgid)
{
    std::lock_guard<std::mutex> guard(groupMutex);
    groups.remove_if([&](const CmsGroupInfo& group) { return group.orgid == static_cast<unsigned>(orgid); });
    ReindexGroupsLocked();
    return true;
}

bool ContactCaches::RemoveCachedOrgMembers(int orgid)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    members.remove_if([&](const CmsMemberInfoEx& member) { return member.orgid == static_cast<unsigned>(orgid); });
    ReindexMembersLocked();
    return true;
}

void ContactCaches::ApplyRosterNamesToMembers(const std::list<RosterInfo>& list)
{
    std::map<unsigned, std::string> names;
    for (const RosterInfo& item : list)
        names[static_cast<unsigned>(uidOf(item.uid))] = item.displayname;
    // A uid listed twice takes its last item's name, as walking the items in
    // order would.
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    for (CmsMemberInfoEx& member : members) {
        const auto found = names.find(member.uid);
        if (found != names.end())
            member.udata_realname = found->second;
    }
}

// ---- Pins and stars

bool ContactCaches::SetOrgTop(int orgid, int pin)
{
    std::string key;
    double ole = 0;
    clock.Now(key, ole);
    std::list<CmsOrgInfo> list;
    if (cmsDB)
        cmsDB->SetOrgTop(orgid, pin, key, list);
    SetOrgList(list);
    return true;
}

bool ContactCaches::SetGroupTop(int orgid, int grpid, int pin)
{
    std::string key;
    double ole = 0;
    clock.Now(key, ole);
    std::list<CmsGroupInfo> list;
    if (cmsDB)
        cmsDB->SetGrpTop(orgid, grpid, pin, key, list);
    SetGroupList(list);
    return true;
}

bool ContactCaches::SetFriendStar(std::string jid, int star)
{
    if (rstDB)
        rstDB->SetRosterStar(jid, star);
    SetRosterStar(jid, star);
    return true;
}

// ---- Friends, room members and conversations

void ContactCaches::GetFriendList(std::list<RosterInfo>& out)
{
    out.clear();
    std::list<RosterInfo> friends;
    GetFriendItems(friends);
    std::map<int, UidAppearInfo> map;
    GetUidAppearMap(map);
    for (RosterInfo& item : friends) {
        const auto found = map.find(uidOf(item.uid));
        if (found == map.end())
            continue;
        item.photourllocalstore = ExistingOrEmpty(found->second.photourllocalstore);
        if (item.remark.empty())
            item.remark = unescapeApos(found->second.signature);
    }
    out = std::move(friends);
}

void ContactCaches::GetStarredFriendList(std::list<RosterInfo>& out)
{
    std::list<RosterInfo> friends;
    GetFriendList(friends);
    out.clear();
    for (const RosterInfo& item : friends) {
        if (item.startag == 1)
            out.push_back(item);
    }
}

bool ContactCaches::GetRoomMembers(std::string roomid, std::list<RoomUserInfo>& out)
{
    out.clear();
    if (imDB)
        imDB->SelectRoomUsers(roomid, out);
    std::list<RosterInfo> friends;
    GetFriendItems(friends);
    std::list<CmsMemberInfoEx> memberList;
    CopyMemberList(memberList);
    std::map<int, UidAppearInfo> map;
    GetUidAppearMap(map);
    std::map<std::string, const RosterInfo*> friendByUid;
    for (const RosterInfo& item : friends)
        friendByUid.emplace(item.uid, &item);
    std::map<unsigned, const CmsMemberInfoEx*> memberByUid;
    for (const CmsMemberInfoEx& member : memberList)
        memberByUid.emplace(member.uid, &member);
    for (RoomUserInfo& user : out) {
        const int key = uidOf(user.uid);
        const auto appear = map.find(key);
        if (appear != map.end()) {
            user.photourllocalstore = ExistingOrEmpty(appear->second.photourllocalstore);
            if (user.signature.empty())
                user.signature = unescapeApos(appear->second.signature);
        } else {
            user.photourllocalstore.clear();
        }
        const auto asFriend = friendByUid.find(user.uid);
        if (asFriend != friendByUid.end()) {
            user.name = asFriend->second->displayname;
        } else {
            const auto asMember = memberByUid.find(static_cast<unsigned>(key));
            if (asMember != memberByUid.end())
                user.name = asMember->second->name.empty() ? asMember->second->udata_realname : asMember->second->name;
        }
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
        room.roomdate = CSImDB::FormatMsgDate(room.roomdate);
        const int type = room.lastmsg.msgtype;
        if (type == 2 || type == 5 || type == 15)
            room.lastmsg.msgdata = "[图片]";
        else if (type == 3 || type == 6 || type == 16)
            room.lastmsg.msgdata = "[声音]";
        else if (type >= 7 && type <= 10)
            room.lastmsg.msgdata = "[名片]";
    }
    out.sort([](const RoomInfo& a, const RoomInfo& b) { return a < b; });
}

// ---- Single roster items

void ContactCaches::UpdateRosterAvatar(std::string jid, std::string path)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (RosterInfo& item : roster) {
        if (item.jid != jid)
            continue;
        if (!item.photourllocalstore.empty() && item.photourllocalstore != path)
            deleteFile(item.photourllocalstore);
        item.photourllocalstore = path;
        item.photostatus = 0;
        return;
    }
}

void ContactCaches::UpdateRosterSignature(std::string jid, std::string signature)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (RosterInfo& item : roster) {
        if (item.jid == jid) {
            item.remark = signature;
            return;
        }
    }
}

void ContactCaches::SetRosterStar(std::string jid, int star)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (RosterInfo& item : roster) {
        if (item.jid == jid) {
            item.startag = star;
            return;
        }
    }
}

void ContactCaches::RemoveRosterItem(std::string jid)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (auto it = roster.begin(); it != roster.end(); ++it) {
        if (it->jid == jid) {
            roster.erase(it);
            return;
        }
    }
}

bool ContactCaches::FindRosterItem(const std::string& uid, RosterInfo& out)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (const RosterInfo& item : roster) {
        if (item.uid == uid) {
            out = item;
            return true;
        }
    }
    return false;
}

bool ContactCaches::FindRosterItemByJid(std::string jid, RosterInfo& out)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (const RosterInfo& item : roster) {
        if (item.jid == jid) {
            out = item;
            return true;
        }
    }
    return false;
}

void ContactCaches::SetRosterSubscription(std::string jid, std::string sub)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (RosterInfo& item : roster) {
        if (item.jid == jid) {
            item.sub = sub;
            item.ask.clear();
            return;
        }
    }
}

void ContactCaches::RenameRosterEntries(const std::string& uid, const std::string& name, const std::string& full,
                                        const std::string& initials)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (RosterInfo& item : roster) {
        if (item.uid != uid)
            continue;
        item.displayname = name;
        item.zmpyq = full;
        item.zmpyf = initials;
    }
}

void ContactCaches::AddOrReplaceRosterItem(RosterInfo item)
{
    std::map<int, UidAppearInfo> map;
    GetUidAppearMap(map);
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (RosterInfo& entry : roster) {
        if (entry.jid == item.jid) {
            entry = item;
            return;
        }
    }
    if (item.photourllocalstore.empty()) {
        const auto found = map.find(uidOf(item.uid));
        if (found != map.end())
            item.photourllocalstore = ExistingOrEmpty(found->second.photourllocalstore);
    }
    roster.push_back(item);
}

std::list<std::string> ContactCaches::FillRosterMobilesFromMembers()
{
    std::list<RosterInfo> items;
    CopyRosterList(items);
    // The first member of each uid, in cache order, gives the mobile.
    std::map<unsigned, std::string> mobiles;
    for (const RosterInfo& item : items) {
        const unsigned uid = static_cast<unsigned>(uidOf(item.uid));
        ReadFirstMember(uid, [&](const CmsMemberInfoEx& member) { mobiles.emplace(uid, member.mobile); });
    }
    std::list<std::string> missing;
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (RosterInfo& item : roster) {
        const auto found = mobiles.find(static_cast<unsigned>(uidOf(item.uid)));
        if (found != mobiles.end())
            item.mobile = found->second;
        else
            missing.push_back(item.uid);
    }
    return missing;
}

void ContactCaches::ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer)
{
    std::lock_guard<std::mutex> guard(rosterMutex);
    for (RosterInfo& entry : roster) {
        const unsigned uid = static_cast<unsigned>(std::strtoul(entry.uid.c_str(), nullptr, 10));
        for (const CmsMemberInfo& member : answer) {
            if (member.uid == uid)
                entry.mobile = member.mobile;
        }
    }
}

// ---- Member records from the directory server

void ContactCaches::ApplyMemberInfoToCache(CmsMemberInfo info)
{
    std::string full;
    std::string initials;
    if (!info.name.empty())
        PinyinOf(info.name, full, initials);
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    const auto same = membersByUid.find(info.uid);
    if (same == membersByUid.end())
        return;
    for (CmsMemberInfoEx* member : same->second) {
        if (member->orgid != info.orgid)
            continue;
        member->name = info.name;
        member->pyq_name = full;
        member->pyf_name = initials;
        member->position = info.position;
        member->email = info.email;
        member->telphone = info.telphone;
        member->sex = info.sex;
        member->open_mobile = info.open_mobile;
    }
}

void ContactCaches::SetCachedMemberName(int orgid, int uid, const std::string& name)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    const auto same = membersByUid.find(static_cast<unsigned>(uid));
    if (same == membersByUid.end())
        return;
    for (CmsMemberInfoEx* member : same->second) {
        if (member->orgid == static_cast<unsigned>(orgid))
            member->name = name;
    }
}

void ContactCaches::ApplyMemberChanges(const CmsMemberInfo& info)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    const auto same = membersByUid.find(info.uid);
    if (same == membersByUid.end())
        return;
    for (CmsMemberInfoEx* member : same->second) {
        if (member->orgid != info.orgid)
            continue;
        if (info.nameChanged)
            member->name = info.name;
        if (info.emailChanged)
            member->email = info.email;
        if (info.telphoneChanged)
            member->telphone = info.telphone;
    }
}

void ContactCaches::ApplyOwnProfileToMembers(unsigned uid, const UserInfoMask& flags, const UserInfo& info)
{
    std::lock_guard<std::recursive_mutex> guard(memberMutex);
    const auto same = membersByUid.find(uid);
    if (same == membersByUid.end())
        return;
    for (CmsMemberInfoEx* member : same->second) {
        if (flags.realname)
            member->udata_realname = info.displayName;
        if (flags.email)
            member->email = info.email;
        if (flags.sex)
            member->sex = std::atoi(info.sex.c_str());
        if (flags.telphone)
            member->telphone = info.tel;
    }
}

void ContactCaches::StoreMemberInfo(CmsMemberInfo info)
{
    info.pyq_name.clear();
    info.pyf_name.clear();
    if (!info.name.empty())
        PinyinOf(info.name, info.pyq_name, info.pyf_name);
    if (cmsDB)
        cmsDB->UpdateOrgGrpMembInfo(info);
}

// ---- Avatar map

bool ContactCaches::LookupUidAppear(int uid, UidAppearInfo& out)
{
    std::lock_guard<std::mutex> guard(appearMutex);
    const auto found = uidAppearMap.find(uid);
    if (found == uidAppearMap.end())
        return false;
    out = found->second;
    return true;
}

std::string ContactCaches::GetAvatarPathByUid(const std::string& uid)
{
    if (uid.empty())
        return std::string();
    UidAppearInfo info;
    if (!LookupUidAppear(uidOf(uid), info))
        return std::string();
    return ExistingOrEmpty(info.photourllocalstore);
}

void ContactCaches::UpdateUidAppear(int uid, int kind, const std::string& value, const std::string& localPath)
{
    std::lock_guard<std::mutex> guard(appearMutex);
    const auto found = uidAppearMap.find(uid);
    if (found == uidAppearMap.end())
        return;
    if (kind == 2) {
        found->second.photourl = value;
        found->second.photourllocalstore = localPath;
    } else if (kind == 1) {
        found->second.signature = value;
    }
}

void ContactCaches::MergeUidAppearsLocked(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added)
{
    for (const UidAppearInfo& entry : changed) {
        const auto found = uidAppearMap.find(entry.uid);
        if (found == uidAppearMap.end())
            continue;
        found->second.photourl = entry.photourl;
        found->second.photourllocalstore = entry.photourllocalstore;
        found->second.signature = entry.signature;
        if (entry.photostatus == 2 && !entry.oldphotourllocalstore.empty())
            deleteFile(entry.oldphotourllocalstore);
    }
    for (const UidAppearInfo& entry : added)
        uidAppearMap.emplace(entry.uid, entry);
}

bool ContactCaches::MergeAndSaveUidAppears(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added)
{
    std::lock_guard<std::mutex> guard(appearMutex);
    MergeUidAppearsLocked(changed, added);
    return uhaDB && uhaDB->SaveUidAppears(&changed, &added);
}

void ContactCaches::SyncUidAppearsFromRoster(const std::list<RosterInfo>& list)
{
    std::lock_guard<std::mutex> guard(appearMutex);
    std::list<UidAppearInfo> changed;
    std::list<UidAppearInfo> added;
    std::set<int> addedUids;
    for (const RosterInfo& item : list) {
        const int uid = uidOf(item.uid);
        UidAppearInfo entry;
        entry.uid = uid;
        entry.photourl = item.photourl;
        entry.photourllocalstore = item.photourllocalstore;
        entry.signature = item.remark;
        const auto found = uidAppearMap.find(uid);
        if (found == uidAppearMap.end()) {
            // Of two items with one uid the first wins, as the map insert does.
            if (addedUids.insert(uid).second)
                added.push_back(entry);
        } else if (found->second.photourllocalstore != item.photourllocalstore ||
                   found->second.signature != item.remark) {
            changed.push_back(entry);
        }
    }
    if (changed.empty() && added.empty())
        return;
    MergeUidAppearsLocked(changed, added);
    if (uhaDB)
        uhaDB->SaveUidAppears(&changed, &added);
}
