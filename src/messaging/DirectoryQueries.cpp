/*
 * Answers the windows' questions about stored organisation invitations and card messages, and pins
 * members, on the calling thread. The database is asked of the host at each call; without one the
 * invitation list is empty, the card lookup fails and the pin calls do nothing. A card is parsed
 * from its stored message, then completed by kind from the avatar map and, where needed, by
 * blocking requests to the directory server. The completed card goes to the caller and is not
 * written back here.
 */
#include "messaging/DirectoryQueries.h"

#include <cstdlib>

#include "chatcore/Jid.h"
#include "directory/CSCmsClient.h"
#include "directory/CardJson.h"
#include "foundation/CSTime.h"
#include "messaging/ContactDirectory.h"
#include "messaging/MessagingHost.h"
#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"

DirectoryQueries::DirectoryQueries(MessagingHost& hostRef, ContactDirectory& contactsRef, CSCmsClient& cms)
    : host(hostRef), contacts(contactsRef), cmsClient(cms)
{}

bool DirectoryQueries::GetOrgInviteList(std::list<OrgInvitedInfo>& out)
{
    out.clear();
    CSCmsDB* db = host.CmsDB();
    if (!db)
        return true;
    db->SelectOrgInviteds(out);
    // The parse results are ignored, so an invitation whose text does not parse stays in the list.
    for (OrgInvitedInfo& invite : out) {
        contacts.ParseUserInfoJson(invite.fromjson, invite.from);
        contacts.ParseUserInfoJson(invite.tojson, invite.to);
    }
    return true;
}

bool DirectoryQueries::GetMsgCardDetail(const std::string& msgid, MsgInfo& out)
{
    CSImDB* db = host.ImDB();
    MsgInfo msg;
    // The empty msgid test catches a select that reports success but fills no message; `out` is
    // untouched on this path.
    if (!db || !db->SelectMsgById(msgid, msg) || msg.msgid.empty())
        return false;
    CardJson::Read(msg.msgtype, msg.msgdata, &msg.card);
    switch (CardJson::KindOf(msg.msgtype)) {
    case 0:
        FillFriendCard(msg.card);
        break;
    case 1:
        FillMemberCard(msg.card);
        break;
    default:
        break;
    }
    out = msg;
    return true;
}

void DirectoryQueries::FillFromAvatarMap(CardInfo& card)
{
    UidAppearInfo appear;
    if (contacts.GetUidAppear(static_cast<int>(chatcore::jid::uidNumber(card.uid)), appear)) {
        card.signature = appear.signature;
        card.icon_path = appear.photourllocalstore;
    }
}

void DirectoryQueries::FillFriendCard(CardInfo& card)
{
    FillFromAvatarMap(card);
    // With both mobile and name on the card the blocking request is spared. If either is missing,
    // the mobile comes from the profile, the name only when the card has none.
    if (!card.mobile.empty() && !card.name.empty())
        return;
    CmsMemberInfo profile;
    if (!contacts.QueryUserInfo(card.uid, profile))
        return;
    card.mobile = profile.mobile;
    if (card.name.empty())
        card.name = profile.name;
}

void DirectoryQueries::FillMemberCard(CardInfo& card)
{
    // Each request only after the one before answered; what a failed
    // request would have told becomes empty.
    const CmsPassport passport = host.Passport();
    const unsigned uid = chatcore::jid::uidNumber(card.uid);
    std::string errorText;
    CmsOrgInfo org;
    std::list<CmsMemberInfoEx> admins;
    const bool orgFound =
        cmsClient.GetOrgInfoV2(passport, static_cast<unsigned>(card.orgid), &org, &admins, &errorText);
    CmsMemberInfoEx member;
    std::list<CmsGroupInfo> groups;
    const bool memberFound =
        orgFound && cmsClient.GetMemberInfoV2(passport, static_cast<unsigned>(card.orgid),
                                              static_cast<unsigned>(card.groupid), uid, &member, &groups, &errorText);
    CmsMemberInfo profile;
    // The request has no uid argument: the record carries it in, and the answer comes back in the
    // same record.
    profile.uid = uid;
    const bool profileFound = memberFound && cmsClient.GetUserInfoV2(passport, &profile, &errorText);

    card.department = orgFound ? org.name : std::string();
    card.position = memberFound ? member.position : std::string();
    card.email = memberFound ? member.email : std::string();
    card.mobile = memberFound ? member.mobile : std::string();
    card.phone = memberFound ? member.telphone : std::string();
    card.displayname = profileFound ? profile.name : std::string();
    FillFromAvatarMap(card);
    // Masking comes after the server's mobile has replaced the card's; done earlier it would be
    // overwritten.
    if (card.show_mobile == 0)
        card.mobile = MaskMobile(card.mobile);
}

std::string DirectoryQueries::MaskMobile(const std::string& mobile)
{
    // "12345678901" becomes "123****8901"; 7 characters or fewer leave no tail, so "1234567" gives
    // "123****". The size test also keeps substr from throwing on a start past the end.
    const std::string tail = mobile.size() > 7 ? mobile.substr(7, 4) : std::string();
    return mobile.substr(0, 3) + "****" + tail;
}

std::string DirectoryQueries::TopDate(int top)
{
    if (top == 0)
        return std::string();
    std::string now;
    double ole = 0;
    CSTime::NowIso(now, ole);
    return now;
}

bool DirectoryQueries::SetOrgMembTop(int orgid, int uid, int top)
{
    if (CSCmsDB* db = host.CmsDB())
        db->SetOrgMembTop(orgid, uid, top, TopDate(top));
    return true;
}

bool DirectoryQueries::SetGroupMembTop(int orgid, int grpid, int uid, int top)
{
    if (CSCmsDB* db = host.CmsDB())
        db->SetOrgGrpMembTop(orgid, grpid, uid, top, TopDate(top));
    return true;
}
