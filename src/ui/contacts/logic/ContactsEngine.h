#pragma once

#include <list>
#include <set>
#include <string>

#include "engine/ContactCaches.h"
#include "engine/LoginPassport.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "records/OrgInvitedInfo.h"
#include "records/OperationAnswer.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"
#include "records/RosterInfo.h"
#include "records/SubAskData.h"
#include "records/UserInfo.h"
#include "records/UserInfoMask.h"

class CSLMWork;

// The engine entries the contacts views call, all on the GUI thread. The
// process uses the work engine (WorkEngineContacts); tests may wrap it to record
// what the views asked for.
class ContactsEngine {
public:
    virtual ~ContactsEngine() = default;

    // Conversations
    virtual bool GetSessionList(std::list<RoomInfo>& out) = 0;
    virtual std::string GetDisplayTime(const std::string& stamp) = 0;
    virtual bool MarkSessionRead(const std::string& roomid) = 0;
    virtual bool SetSessionTop(const std::string& roomid, int top) = 0;
    virtual bool DeleteRoom(const std::string& roomid) = 0;
    // Room entries of the messaging engine: the job is queued in any case;
    // 1 when the chat connection is down, else 0.
    virtual OperationAnswer ModifyRoomSubject(const std::string& roomsrv, const std::string& name) = 0;
    virtual OperationAnswer ExitRoom(const std::string& roomsrv, const std::string& ownJid) = 0;
    // True when the engine made the room (it fills the record); false, the
    // record as it was, while offline.
    virtual bool CreateRoom(RoomInfo& room, std::list<std::string> own, std::list<std::string> members,
                            std::list<std::pair<std::string, std::string>> others) = 0;

    // Friends
    virtual void GetFriendList(std::list<RosterInfo>& out) = 0;
    virtual bool GetFriendInfo(int uid, RosterInfo& out) = 0;
    virtual int GetFriendState(const std::string& uid) = 0;
    virtual bool SetFriendStar(const std::string& jid, int star) = 0;
    virtual bool GetSubAskList(std::list<SubAskData>& out) = 0;
    virtual bool FillContactInfo(const std::string& uid, RoomUserInfo& out) = 0;
    // The name the user knows for a person now: his number when nobody
    // knows him.
    virtual std::string ShownName(const std::string& uid) = 0;
    virtual int AddFriend(const std::string& uid, const std::string& greeting) = 0;
    virtual int AddFriendByMobile(const std::string& mobile, const std::string& name, const std::string& greeting,
                                  std::string* answer) = 0;
    virtual int AgreeFriend(const std::string& contact) = 0;
    virtual int RejectFriend(const std::string& contact) = 0;
    virtual int DelFriend(const std::string& uid) = 0;

    // Organisations
    virtual bool GetOrgList(std::list<CmsOrgInfo>& out) = 0;
    virtual bool GetOrgContent(int orgid, int grpid, OrgContent& out) = 0;
    // False while the sign-in still reads the members: a query of them
    // would wait for the read.
    virtual bool MembersLoaded() { return true; }
    virtual bool GetOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, bool skipInvited) = 0;
    virtual bool GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, bool skipInvited) = 0;
    virtual bool GetMemberInfo(int orgid, int uid, CmsMemberInfoEx& out) = 0;
    virtual bool IsOrgAdmin(int orgid, int uid) = 0;
    virtual bool QuitOrg(int orgid, int uid) = 0;
    virtual bool SetOrgTop(int orgid, int top) = 0;
    virtual bool SetGroupTop(int orgid, int grpid, int top) = 0;
    virtual bool GetOrgInviteList(std::list<OrgInvitedInfo>& out) = 0;
    virtual bool ConfirmOrgInvite(const std::string& orgid, const std::string& grpid, bool agree) = 0;

    // Own account
    virtual std::string GetUid() = 0;
    virtual void GetLoginPassport(LoginPassport& out) = 0;
    virtual std::string GetOrgSiteUrl() = 0;
    virtual bool AsyncUpdateUserInfo(const UserInfoMask& mask, const UserInfo& info) = 0;
};

// The engine behind the contacts views: the one set by setContactsEngine,
// else the process's engine.
ContactsEngine* contactsEngine();
// Not owned; null returns to the process's engine.
void setContactsEngine(ContactsEngine* engine);

// The name a member row draws. The user's own rows take his name as the
// engine shows it now (ShownName), so a display name he sets after the
// sign-in shows there too; anyone else's is the organisation's record
// (MemberShownName).
std::string memberRowName(const CmsMemberInfoEx& member);

// The contacts entries over a work engine.
class WorkEngineContacts : public ContactsEngine {
public:
    explicit WorkEngineContacts(CSLMWork* engine);

    bool GetSessionList(std::list<RoomInfo>& out) override;
    std::string GetDisplayTime(const std::string& stamp) override;
    bool MarkSessionRead(const std::string& roomid) override;
    bool SetSessionTop(const std::string& roomid, int top) override;
    bool DeleteRoom(const std::string& roomid) override;
    OperationAnswer ModifyRoomSubject(const std::string& roomsrv, const std::string& name) override;
    OperationAnswer ExitRoom(const std::string& roomsrv, const std::string& ownJid) override;
    bool CreateRoom(RoomInfo& room, std::list<std::string> own, std::list<std::string> members,
                    std::list<std::pair<std::string, std::string>> others) override;

    void GetFriendList(std::list<RosterInfo>& out) override;
    bool GetFriendInfo(int uid, RosterInfo& out) override;
    int GetFriendState(const std::string& uid) override;
    bool SetFriendStar(const std::string& jid, int star) override;
    bool GetSubAskList(std::list<SubAskData>& out) override;
    bool FillContactInfo(const std::string& uid, RoomUserInfo& out) override;
    std::string ShownName(const std::string& uid) override;
    int AddFriend(const std::string& uid, const std::string& greeting) override;
    int AddFriendByMobile(const std::string& mobile, const std::string& name, const std::string& greeting,
                          std::string* answer) override;
    int AgreeFriend(const std::string& contact) override;
    int RejectFriend(const std::string& contact) override;
    int DelFriend(const std::string& uid) override;

    bool GetOrgList(std::list<CmsOrgInfo>& out) override;
    bool GetOrgContent(int orgid, int grpid, OrgContent& out) override;
    bool MembersLoaded() override;
    bool GetOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, bool skipInvited) override;
    bool GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, bool skipInvited) override;
    bool GetMemberInfo(int orgid, int uid, CmsMemberInfoEx& out) override;
    bool IsOrgAdmin(int orgid, int uid) override;
    bool QuitOrg(int orgid, int uid) override;
    bool SetOrgTop(int orgid, int top) override;
    bool SetGroupTop(int orgid, int grpid, int top) override;
    bool GetOrgInviteList(std::list<OrgInvitedInfo>& out) override;
    bool ConfirmOrgInvite(const std::string& orgid, const std::string& grpid, bool agree) override;

    std::string GetUid() override;
    void GetLoginPassport(LoginPassport& out) override;
    std::string GetOrgSiteUrl() override;
    bool AsyncUpdateUserInfo(const UserInfoMask& mask, const UserInfo& info) override;

private:
    CSLMWork* engine;
};
