#pragma once

#include <list>
#include <string>

#include "records/MsgInfo.h"
#include "records/OrgInvitedInfo.h"

class CSCmsClient;
class ContactDirectory;
class MessagingHost;

// The direct queries of the windows that reach the directory (caller's
// thread, no queue): the stored organisation invitations, the details of a
// card message, and pinning organisation and group members.
class DirectoryQueries {
public:
    DirectoryQueries(MessagingHost& host, ContactDirectory& contacts, CSCmsClient& cmsClient);

    // The stored invitations with inviter and invitee read from their
    // profile JSON texts.
    bool GetOrgInviteList(std::list<OrgInvitedInfo>& out);
    // One stored message; a card's fields are completed from the avatar map
    // and the directory server (blocking requests). False when no message
    // has the id.
    bool GetMsgCardDetail(const std::string& msgid, MsgInfo& out);
    // Pins (top not 0, stamped with the local time) or unpins a member.
    bool SetOrgMembTop(int orgid, int uid, int top);
    bool SetGroupMembTop(int orgid, int grpid, int uid, int top);

    // A hidden mobile as the card shows it: the first 3 characters, "****"
    // and the 4 from the eighth on.
    static std::string MaskMobile(const std::string& mobile);

private:
    void FillFriendCard(CardInfo& card);
    void FillMemberCard(CardInfo& card);
    void FillFromAvatarMap(CardInfo& card);
    static std::string TopDate(int top);

    MessagingHost& host;
    ContactDirectory& contacts;
    CSCmsClient& cmsClient;
};
