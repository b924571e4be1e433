#include "engine/MemberCache.h"

#include <cstdlib>

using Guard = std::lock_guard<MemberCache::LoadGate>;

void MemberCache::LoadGate::lock()
{
    std::unique_lock<std::recursive_mutex> held(mutex);
    // Nobody holds the gate while a load is under way (BeginLoad waits for
    // it like any other use), so the wait never leaves an outer lock held.
    loaded.wait(held, [this] { return !loading; });
    held.release();
}

void MemberCache::ClearMemberList()
{
    Guard guard(mutex);
    members.clear();
    ReindexMembersLocked();
}

void MemberCache::SetMemberList(const std::list<CmsMemberInfoEx>& list)
{
    Guard guard(mutex);
    members = list;
    ReindexMembersLocked();
}

void MemberCache::SetMemberList(std::list<CmsMemberInfoEx>&& list)
{
    Guard guard(mutex);
    members.swap(list);
    ReindexMembersLocked();
}

void MemberCache::GetMemberList(std::list<CmsMemberInfoEx>& out)
{
    Guard guard(mutex);
    out = members;
}

void MemberCache::BeginLoad()
{
    Guard guard(mutex);
    mutex.loading = true;
}

void MemberCache::EndLoad(std::list<CmsMemberInfoEx>&& list)
{
    {
        std::lock_guard<std::recursive_mutex> guard(mutex.mutex);
        members.swap(list);
        ReindexMembersLocked();
        mutex.loading = false;
    }
    mutex.loaded.notify_all();
}

void MemberCache::ReadMemberList(const std::function<void(const std::list<CmsMemberInfoEx>&)>& read)
{
    Guard guard(mutex);
    read(members);
}

bool MemberCache::Loaded()
{
    // Not under the mutex: the load's last step, the index, holds it a while.
    return !mutex.loading;
}

void MemberCache::ReindexMembersLocked()
{
    membersByUid.clear();
    membersByGroup.clear();
    for (CmsMemberInfoEx& member : members) {
        membersByUid[member.uid].push_back(&member);
        membersByGroup[GroupKey(member.orgid, member.grpid)].push_back(&member);
    }
}

bool MemberCache::ReadFirstMember(unsigned uid, const std::function<void(const CmsMemberInfoEx&)>& read)
{
    Guard guard(mutex);
    const auto found = membersByUid.find(uid);
    if (found == membersByUid.end() || found->second.empty())
        return false;
    read(*found->second.front());
    return true;
}

void MemberCache::AppendGroupMembers(unsigned orgid, unsigned grpid, std::list<CmsMemberInfoEx>& out, int skipInvited)
{
    Guard guard(mutex);
    const auto found = membersByGroup.find(GroupKey(orgid, grpid));
    if (found == membersByGroup.end())
        return;
    for (const CmsMemberInfoEx* member : found->second) {
        if (!(skipInvited == 1 && member->invitedtag == 1))
            out.push_back(*member);
    }
}

void MemberCache::AppendMembersOfGroups(unsigned orgid, const std::vector<unsigned>& grpids,
                                        std::list<CmsMemberInfoEx>& out, std::set<int>& taken, int skipInvited)
{
    Guard guard(mutex);
    for (unsigned grpid : grpids) {
        const auto inGroup = membersByGroup.find(GroupKey(orgid, grpid));
        if (inGroup == membersByGroup.end())
            continue;
        for (const CmsMemberInfoEx* member : inGroup->second) {
            if (skipInvited == 1 && member->invitedtag == 1)
                continue;
            if (taken.insert(static_cast<int>(member->uid)).second)
                out.push_back(*member);
        }
    }
}

void MemberCache::AppendOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, int skipInvited)
{
    Guard guard(mutex);
    std::set<unsigned> seen;
    for (const CmsMemberInfoEx& member : members) {
        if (member.orgid != static_cast<unsigned>(orgid) || (skipInvited == 1 && member.invitedtag == 1))
            continue;
        if (seen.insert(member.uid).second)
            out.push_back(member);
    }
}

void MemberCache::AppendOrgMembersWithMember(int orgid, int uid, std::list<CmsMemberInfoEx>& out,
                                             CmsMemberInfoEx& member)
{
    Guard guard(mutex);
    std::set<unsigned> seen;
    for (const CmsMemberInfoEx& entry : members) {
        if (entry.orgid != static_cast<unsigned>(orgid))
            continue;
        if (seen.insert(entry.uid).second)
            out.push_back(entry);
        if (entry.uid == static_cast<unsigned>(uid))
            member = entry;
    }
}

bool MemberCache::FindOrgMember(int orgid, int uid, bool skipInvited, CmsMemberInfoEx& out)
{
    Guard guard(mutex);
    const CmsMemberInfoEx* member = FirstEntryLocked(static_cast<unsigned>(uid), [&](const CmsMemberInfoEx& m) {
        return m.orgid == static_cast<unsigned>(orgid) && !(skipInvited && m.invitedtag == 1);
    });
    if (member)
        out = *member;
    return member != nullptr;
}

std::list<std::string> MemberCache::RealNamesOf(unsigned orgid, const std::vector<int>& uids)
{
    std::list<std::string> names;
    Guard guard(mutex);
    for (int uid : uids) {
        const CmsMemberInfoEx* member = FirstEntryLocked(static_cast<unsigned>(uid), [&](const CmsMemberInfoEx& m) {
            return m.orgid == orgid && m.invitedtag != 1;
        });
        if (member)
            names.push_back(member->udata_realname);
    }
    return names;
}

bool MemberCache::FindGroupMember(int orgid, int grpid, int uid, CmsMemberInfoEx& out)
{
    Guard guard(mutex);
    const CmsMemberInfoEx* member = FirstEntryLocked(static_cast<unsigned>(uid), [&](const CmsMemberInfoEx& m) {
        return m.orgid == static_cast<unsigned>(orgid) && m.grpid == static_cast<unsigned>(grpid);
    });
    if (member)
        out = *member;
    return member != nullptr;
}

void MemberCache::MergeMemberList(const std::set<unsigned>& orgids, std::list<CmsMemberInfoEx>& list)
{
    Guard guard(mutex);
    members.remove_if([&](const CmsMemberInfoEx& member) { return orgids.count(member.orgid) != 0; });
    members.insert(members.end(), list.begin(), list.end());
    ReindexMembersLocked();
    list = members;
}

void MemberCache::RemoveOrgMembers(int orgid)
{
    Guard guard(mutex);
    members.remove_if([&](const CmsMemberInfoEx& member) { return member.orgid == static_cast<unsigned>(orgid); });
    ReindexMembersLocked();
}

void MemberCache::SetRealNames(const std::map<unsigned, std::string>& names)
{
    Guard guard(mutex);
    for (CmsMemberInfoEx& member : members) {
        const auto found = names.find(member.uid);
        if (found != names.end())
            member.udata_realname = found->second;
    }
}

void MemberCache::ApplyMemberInfo(const CmsMemberInfo& info, const std::string& full, const std::string& initials)
{
    Guard guard(mutex);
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

void MemberCache::SetCachedMemberName(int orgid, int uid, const std::string& name)
{
    Guard guard(mutex);
    const auto same = membersByUid.find(static_cast<unsigned>(uid));
    if (same == membersByUid.end())
        return;
    for (CmsMemberInfoEx* member : same->second) {
        if (member->orgid == static_cast<unsigned>(orgid))
            member->name = name;
    }
}

void MemberCache::ApplyMemberChanges(const CmsMemberInfo& info)
{
    Guard guard(mutex);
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

void MemberCache::ApplyOwnProfileToMembers(unsigned uid, const UserInfoMask& flags, const UserInfo& info)
{
    Guard guard(mutex);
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
