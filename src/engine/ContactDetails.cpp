#include "engine/ContactDetails.h"

#include <cstdlib>
#include <list>

#include "foundation/StringUtil.h"

ContactDetails::ContactDetails(ContactCaches& cachesRef, AccountData& accountRef, CSCmsClient& cmsClientRef)
    : caches(cachesRef), account(accountRef), cmsClient(cmsClientRef)
{
}

int ContactDetails::GetFriendState(const std::string& uid)
{
    std::list<RosterInfo> roster;
    caches.CopyRosterList(roster);
    for (const RosterInfo& item : roster) {
        if (item.uid == uid && (item.sub == "both" || item.sub == "to"))
            return item.startag == 1 ? 2 : 1;
    }
    return 0;
}

bool ContactDetails::FindRosterContact(const std::string& uid, RoomUserInfo& out)
{
    RosterInfo found;
    bool have = false;
    {
        std::list<RosterInfo> roster;
        caches.CopyRosterList(roster);
        for (const RosterInfo& item : roster) {
            if (item.uid == uid) {
                found = item;
                have = true;
                break;
            }
        }
    }
    if (!have)
        return false;
    out.uid = uid;
    out.name = found.displayname;
    out.signature = found.remark;
    out.sex = found.sex;
    out.photourl = found.photourl;
    out.photourllocalstore = found.photourllocalstore;
    out.mobile = found.mobile;
    return true;
}

bool ContactDetails::FindMemberContact(const std::string& uid, RoomUserInfo& out)
{
    if (uid.empty())
        return false;
    const unsigned key = static_cast<unsigned>(std::strtoul(uid.c_str(), nullptr, 10));
    std::list<CmsMemberInfoEx> members;
    caches.GetMemberList(members);
    for (const CmsMemberInfoEx& member : members) {
        if (member.uid == key) {
            out.uid = uid;
            out.name = member.udata_realname;
            out.sex = std::to_string(member.sex);
            out.mobile = member.mobile;
            return true;
        }
    }
    return false;
}

bool ContactDetails::LookUpDirectory(const std::string& uid, CmsMemberInfo& out)
{
    if (chatThread.load() == std::this_thread::get_id())
        return false;
    ++lookups;
    CmsMemberInfo member;
    member.uid = static_cast<unsigned>(std::strtoul(uid.c_str(), nullptr, 10));
    std::string errorText;
    if (!cmsClient.GetUserInfoV2(account.MakePassport(), &member, &errorText))
        return false;
    out = member;
    return true;
}

bool ContactDetails::FillContactInfo(std::string uid, RoomUserInfo& out)
{
    bool found = FindRosterContact(uid, out);
    if (!found)
        found = FindMemberContact(uid, out);
    CmsMemberInfo answer;
    if (!found && LookUpDirectory(uid, answer)) {
        out.uid = std::to_string(answer.uid);
        out.mobile = answer.mobile;
        out.name = answer.name;
        out.photourllocalstore.clear();
        found = true;
    }
    if (out.mobile.empty()) {
        RoomUserInfo scratch;
        if (FindMemberContact(uid, scratch) && !scratch.mobile.empty()) {
            out.mobile = scratch.mobile;
        } else if (LookUpDirectory(uid, answer)) {
            out.uid = std::to_string(answer.uid);
            out.mobile = answer.mobile;
            out.name = answer.name;
            found = true;
        }
    }
    if (out.name.empty() && LookUpDirectory(uid, answer)) {
        out.uid = std::to_string(answer.uid);
        out.mobile = answer.mobile;
        out.name = answer.name;
        out.photourllocalstore.clear();
        found = true;
    }
    UidAppearInfo appear;
    if (caches.LookupUidAppear(std::atoi(out.uid.c_str()), appear)) {
        out.signature = replaceAll(appear.signature, "&apos;", "'");
        if (out.photourllocalstore.empty())
            out.photourllocalstore = ContactCaches::ExistingOrEmpty(appear.photourllocalstore);
    }
    if (found) {
        ContactCaches::PinyinOf(out.name, out.pyqname, out.pyfname);
        ContactCaches::PinyinOf(out.signature, out.sigpyqname, out.sigpyfname);
    }
    out.jid = uid + "@" + account.GetImDomain();
    return found;
}
