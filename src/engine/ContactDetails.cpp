/*
 * Gathers what is shown about one person (name, mobile, signature, picture) from the caches first,
 * and asks the directory server for what they leave out. The directory is reached in two ways that
 * share the same remembered answers: directly on the caller's thread through `answers`, or beside
 * it through `beside`. Which one applies depends on the calling thread, so the chat and receive
 * threads must be marked before they make look-ups. The contact and card builders layer their
 * sources in a fixed order, and the avatar map comes late so that its signature replaces the one
 * found before.
 */
#include "engine/ContactDetails.h"

#include <list>

#include "chatcore/Jid.h"
#include "engine/Avatars.h"
#include "foundation/StringUtil.h"
#include "records/OrgInvitedInfo.h"
#include "records/RoomUserOf.h"
#include "store/CSCmsDB.h"

// `beside` is handed `answers`, so `answers` has to be declared before it in the class: members
// are built in declaration order, whatever this list says, and `beside` is then also destroyed
// first. The callback captures `this` and makes a passport for each request rather than keeping
// one.
ContactDetails::ContactDetails(ContactCaches& cachesRef, AccountData& accountRef, CSCmsClient& cmsClientRef,
                               const EngineStores& storesRef)
    : stores(storesRef),
      caches(cachesRef),
      account(accountRef),
      cmsClient(cmsClientRef),
      answers(accountRef.Session()),
      beside(answers, accountRef.Session(), [this](CmsMemberInfo& member) {
          ++lookups;
          std::string errorText;
          return cmsClient.GetUserInfoV2(account.MakePassport(), &member, &errorText);
      })
{}

int ContactDetails::GetFriendState(const std::string& uid)
{
    return caches.GetFriendState(uid);
}

bool ContactDetails::FindRosterContact(const std::string& uid, RoomUserInfo& out)
{
    RosterInfo found;
    if (!caches.FindRosterItem(uid, found))
        return false;
    // FillRoomUser runs first, so the uid set after it is the caller's own text whatever the
    // roster item held. A miss returns before this and leaves `out` as it was.
    FillRoomUser(out, found);
    out.uid = uid;
    return true;
}

bool ContactDetails::FindMemberContact(const std::string& uid, RoomUserInfo& out)
{
    const unsigned key = chatcore::jid::uidNumber(uid);
    // A uid that gives the number 0 stands for nobody here, so the cache is not searched for it.
    if (key == 0)
        return false;
    // Every incoming text asks: one look-up under the member lock, no copy
    // of the organisation.
    return caches.ReadFirstMember(key, [&](const CmsMemberInfoEx& member) {
        FillRoomUser(out, member);
        out.uid = uid;
    });
}

std::string ContactDetails::KnownName(const std::string& uid)
{
    return KnownName(uid, true);
}

std::string ContactDetails::ShownName(const std::string& uid)
{
    return ShownPersonName(KnownName(uid), uid);
}

// The caches come first, and the user's own uid stops there even when they return an empty name.
// For others the remembered or newly requested directory answer follows. An empty result therefore
// means "not known yet" as well as "not known".
std::string ContactDetails::KnownName(const std::string& uid, bool mayWait)
{
    std::string cached = caches.CachedName(uid);
    // The user himself is never asked about.
    if (!cached.empty() || uid == account.GetOwnUid())
        return cached;
    const unsigned key = chatcore::jid::uidNumber(uid);
    // A default-constructed thread id equals that of no running thread, so until MarkChatThread is
    // called this test turns nobody away.
    if (key == 0 || chatThread.load() == std::this_thread::get_id())
        return std::string();
    CmsMemberInfo answer;
    // Waiting needs both the caller's consent and the receive thread. A window thread passes false
    // even through the public KnownName.
    if (beside.Answer(key, answer, mayWait && receiveThread.load() == std::this_thread::get_id()))
        return answer.name;
    return std::string();
}

std::map<std::string, std::string> ContactDetails::NamesOf(const std::list<std::string>& uids)
{
    std::map<std::string, std::string> names;
    for (const std::string& uid : uids) {
        // A repeated uid is skipped only once it has a name; one that got none goes through
        // KnownName again at its next occurrence.
        if (uid.empty() || names.count(uid))
            continue;
        std::string name = KnownName(uid);
        if (!name.empty())
            names[uid] = std::move(name);
    }
    return names;
}

void ContactDetails::OnNamed(std::function<void(const std::string& uid, const std::string& name)> told)
{
    answers.OnNamed(
        [told = std::move(told)](unsigned uid, const std::string& name) { told(std::to_string(uid), name); });
}

// Answers true even when FillContactInfo finds nobody; the display name is then what
// ShownPersonName makes of the bare uid. A picture path already in `out` is kept, and the avatar
// map's path only fills an empty one.
bool ContactDetails::GetFriendInfo(int uid, RosterInfo& out)
{
    RoomUserInfo contact;
    FillContactInfo(std::to_string(uid), contact);
    out.mobile = contact.mobile;
    out.displayname = contact.name;
    out.remark = contact.signature;
    out.sex = contact.sex;
    UidAppearInfo appear;
    if (caches.LookupUidAppear(uid, appear)) {
        // The avatar map keeps apostrophes escaped, so a stored "it&apos;s" is shown as "it's".
        out.remark = replaceAll(appear.signature, "&apos;", "'");
        if (out.photourllocalstore.empty())
            out.photourllocalstore = ContactCaches::ExistingOrEmpty(appear.photourllocalstore);
    }
    return true;
}

// Takes one of three routes by thread: the chat thread gets false at once, the receive thread goes
// through `beside`, and any other thread asks through `answers` and may block on the server.
// Callers must treat false as "no answer now" and keep what they have.
bool ContactDetails::LookUpDirectory(const std::string& uid, CmsMemberInfo& out)
{
    const unsigned key = chatcore::jid::uidNumber(uid);
    if (chatThread.load() == std::this_thread::get_id() || key == 0 || uid == account.GetOwnUid())
        return false;
    if (receiveThread.load() == std::this_thread::get_id())
        return beside.Answer(key, out);
    return answers.Answer(key, out, [this](CmsMemberInfo& member) {
        ++lookups;
        std::string errorText;
        return cmsClient.GetUserInfoV2(account.MakePassport(), &member, &errorText);
    });
}

// Fills only the fields still empty, so roster or member data already in `out` wins over the
// profile. The picture and sex alone do not count as found; a name or mobile is needed. The empty
// check keeps an empty uid from matching an own uid that is empty too.
bool ContactDetails::FillOwnInfo(const std::string& uid, RoomUserInfo& out)
{
    if (uid.empty() || uid != account.GetOwnUid())
        return false;
    const UserInfo own = account.GetOwnInfo();
    if (out.name.empty())
        out.name = own.displayName;
    if (out.mobile.empty())
        out.mobile = account.GetAccountMobile();
    if (out.sex.empty())
        out.sex = own.sex;
    if (out.photourllocalstore.empty())
        out.photourllocalstore = ContactCaches::ExistingOrEmpty(own.photolocal);
    out.uid = uid;
    return !out.name.empty() || !out.mobile.empty();
}

bool ContactDetails::FillContactInfo(std::string uid, RoomUserInfo& out)
{
    // The member cache is searched only when the roster misses, so a friend's record is taken from
    // his roster entry. A friend without a mobile gets it from his member record a few lines
    // below.
    bool found = FindRosterContact(uid, out) || FindMemberContact(uid, out);
    if (uid == account.GetOwnUid() && (out.mobile.empty() || out.name.empty()) && FillOwnInfo(uid, out))
        found = true;
    RoomUserInfo asMember;
    if (out.mobile.empty() && FindMemberContact(uid, asMember))
        out.mobile = asMember.mobile;
    // The directory fills what the caches leave out; the session remembers
    // its answer (or refusal), so KnownName below asks nothing more.
    CmsMemberInfo answer;
    if ((!found || out.mobile.empty() || out.name.empty()) && LookUpDirectory(uid, answer)) {
        // With no cached source, a picture path still in `out` is the caller's leftover and may
        // belong to another person.
        if (!found)
            out.photourllocalstore.clear();
        out.uid = std::to_string(answer.uid);
        // Only the mobile is taken from the answer here; the name is settled further down through
        // KnownName, so that the order of names stays the same everywhere.
        if (out.mobile.empty())
            out.mobile = answer.mobile;
        found = true;
    }
    UidAppearInfo appear;
    // Searched by `out.uid`, so this has to follow the steps that set it.
    if (caches.LookupUidAppear(static_cast<int>(chatcore::jid::uidNumber(out.uid)), appear)) {
        out.signature = replaceAll(appear.signature, "&apos;", "'");
        if (out.photourllocalstore.empty())
            out.photourllocalstore = ContactCaches::ExistingOrEmpty(appear.photourllocalstore);
    }
    // Replaces the name even when the roster gave one. A friend listed by an organisation thus
    // appears under the organisation's name, and someone unknown under his number. False is passed
    // because LookUpDirectory may already have waited.
    if (chatcore::jid::uidNumber(uid) != 0)
        out.name = ShownPersonName(KnownName(uid, false), uid);
    // The pinyin keys are made last because they must match the final name and signature, both of
    // which may have changed above.
    if (found) {
        ContactCaches::PinyinOf(out.name, out.pyqname, out.pyfname);
        ContactCaches::PinyinOf(out.signature, out.sigpyqname, out.sigpyfname);
    }
    out.jid = chatcore::jid::completed(uid, "@" + account.GetImDomain());
    return found;
}

// An unmapped uid leaves both strings alone, so a signature already taken from a member record
// survives. A mapped one overwrites both, and the path becomes empty when its file is missing.
void ContactDetails::TakeAppearance(int uid, std::string& signature, std::string& path)
{
    UidAppearInfo appear;
    if (!caches.LookupUidAppear(uid, appear))
        return;
    signature = replaceAll(appear.signature, "&apos;", "'");
    path = ContactCaches::ExistingOrEmpty(appear.photourllocalstore);
}

bool ContactDetails::GetOrgWithAdmins(int orgid, CmsOrgInfo& org, std::list<std::string>& adminNames)
{
    if (!caches.GetOrgInfo(orgid, org))
        return false;
    adminNames = caches.AdminNamesOf(org);
    return true;
}

bool ContactDetails::GetOrgGroupWithAdmins(int orgid, int grpid, CmsOrgInfo& org, CmsGroupInfo& group,
                                           std::list<std::string>& adminNames)
{
    if (!GetOrgWithAdmins(orgid, org, adminNames))
        return false;
    // A missing group does not fail the call; `group` then still holds whatever the caller put
    // there.
    caches.FindGroup(orgid, grpid, group);
    return true;
}

bool ContactDetails::GetOrgMemberCard(int orgid, int grpid, int uid, CmsOrgInfo& org, CmsGroupInfo& group,
                                      std::list<CmsMemberInfoEx>& orgMembers, CmsMemberInfoEx& member,
                                      std::list<std::string>& adminNames)
{
    CmsMemberInfoEx found;
    // GetOrgMemberDetail also succeeds when only the member is missing, leaving `found` untouched.
    // The zero uid set here lets the comparison below tell that case, and `member` is then not
    // written.
    found.uid = 0;
    if (!caches.GetOrgMemberDetail(orgid, grpid, uid, org, group, adminNames, found))
        return false;
    orgMembers.clear();
    caches.GetOrgMembers(orgid, orgMembers, 0);
    if (found.uid == static_cast<unsigned>(uid) && found.orgid == static_cast<unsigned>(orgid)) {
        member = found;
        TakeAppearance(uid, member.signature, member.photourllocalstore);
    }
    return true;
}

bool ContactDetails::GetFriendCard(int uid, CardInfo& card)
{
    RosterInfo item;
    if (!caches.FindRosterItem(std::to_string(uid), item))
        return false;
    card.type = 0;
    card.uid = item.uid;
    card.jid = item.jid;
    card.name = caches.ShownNameOf(item);
    card.signature = item.remark;
    card.mobile = item.mobile;
    card.icon = item.photourl;
    card.icon_path = ContactCaches::ExistingOrEmpty(item.photourllocalstore);
    CmsMemberInfo answer;
    // On the chat thread this look-up is refused, and the card is still returned, with an empty
    // mobile.
    if (card.mobile.empty() && LookUpDirectory(card.uid, answer))
        card.mobile = answer.mobile;
    return true;
}

bool ContactDetails::GetMemberCard(int orgid, int grpid, int uid, CardInfo& card, std::string& orgName,
                                   std::list<std::string>& adminNames)
{
    CmsMemberInfoEx member;
    if (!caches.FindGroupMember(orgid, grpid, uid, member))
        return false;
    card.type = 1;
    card.uid = std::to_string(uid);
    card.jid = chatcore::jid::completed(card.uid, "@" + account.GetImDomain());
    card.name = MemberShownName(member);
    card.position = member.position;
    card.mobile = member.mobile;
    // Reduced to a flag: an `open_mobile` of 0 gives 0, any other value gives 1. The mobile itself
    // is filled in either way, so whoever shows the card has to heed the flag.
    card.show_mobile = member.open_mobile == 0 ? 0 : 1;
    card.phone = member.telphone;
    card.email = member.email;
    card.orgid = orgid;
    card.groupid = grpid;
    card.mid = static_cast<int>(member.mid);
    CmsOrgInfo org;
    if (caches.GetOrgInfo(orgid, org)) {
        orgName = org.name;
        adminNames = caches.AdminNamesOf(org);
    }
    CmsGroupInfo group;
    if (caches.FindGroup(orgid, grpid, group)) {
        card.department = group.name;
        card.parentid = static_cast<int>(group.pgrpid);
    }
    TakeAppearance(uid, card.signature, card.icon_path);
    return true;
}

// Tries the stored invitation, then the member record, then the directory, and the first that
// knows the person supplies the contact fields. The shared fields are set only after one has
// answered, so a complete miss leaves `card` untouched.
bool ContactDetails::GetInvitationCard(int orgid, int grpid, int uid, CardInfo& card)
{
    bool found = false;
    CmsMemberInfoEx member;
    // Looked up before the invitation because the member's name is preferred even when the
    // invitation supplies the rest.
    const bool listed = caches.FindGroupMember(orgid, grpid, uid, member);
    OrgInvitedInfo invitation;
    if (stores.cms && stores.cms->SelectOrgInvited(std::to_string(orgid), std::to_string(grpid), invitation) &&
        !invitation.orgid.empty()) {
        OrgInviteUser invited;
        // The invitation is selected by organisation and group alone, so it may name another
        // person; the uid in its JSON has to match before it is used.
        if (Avatars::ParseUserInfoJson(invitation.tojson, invited) && invited.uid == uid) {
            // The organisation's member list names him as every other place does.
            card.name = listed && !MemberShownName(member).empty() ? MemberShownName(member) : invited.realname;
            card.email = invited.email;
            card.phone = invited.telphone;
            card.department = invitation.grpname;
            found = true;
        }
    }
    if (!found && listed) {
        card.name = MemberShownName(member);
        card.mobile = member.mobile;
        card.email = member.email;
        card.phone = member.telphone;
        card.position = member.position;
        found = true;
    }
    CmsMemberInfo answer;
    if (!found && LookUpDirectory(std::to_string(uid), answer)) {
        card.name = answer.name;
        card.mobile = answer.mobile;
        found = true;
    }
    if (!found)
        return false;
    card.type = 1;
    card.uid = std::to_string(uid);
    card.jid = chatcore::jid::completed(card.uid, "@" + account.GetImDomain());
    card.orgid = orgid;
    card.groupid = grpid;
    TakeAppearance(uid, card.signature, card.icon_path);
    return true;
}

// Makes three requests on the caller's thread, past the remembered answers and without adding to
// `lookups`. The organisation and member answers serve only as conditions and their contents are
// dropped. `member` is written after the last success, so a failure leaves it unchanged.
bool ContactDetails::QueryMemberRealName(CmsMemberInfoEx& member)
{
    const CmsPassport passport = account.MakePassport();
    std::string errorText;
    CmsOrgInfo org;
    std::list<CmsMemberInfoEx> admins;
    if (!cmsClient.GetOrgInfoV2(passport, member.orgid, &org, &admins, &errorText))
        return false;
    CmsMemberInfoEx asMember;
    std::list<CmsGroupInfo> groups;
    if (!cmsClient.GetMemberInfoV2(passport, member.orgid, member.grpid, member.uid, &asMember, &groups, &errorText))
        return false;
    CmsMemberInfo user;
    user.uid = member.uid;
    if (!cmsClient.GetUserInfoV2(passport, &user, &errorText))
        return false;
    member.udata_realname = user.name;
    return true;
}
