/*
 * Passes the contacts views' calls on to the work engine. contactsEngine() picks the target: the
 * engine installed with setContactsEngine, else one WorkEngineContacts wrapped around the CSLMWork
 * singleton. Most methods hand their arguments and result straight through; the others turn flags
 * into ints, give the engine a scratch argument it needs, or derive an answer the engine does not
 * return itself, as for room jobs and room creation. memberRowName sits above this and goes
 * through contactsEngine(), so an installed engine also decides how the user's own rows are named.
 */
#include "ui/contacts/logic/ContactsEngine.h"

#include "chatcore/Jid.h"
#include "engine/CSLMWork.h"
#include "records/RoomUserOf.h"

#include <utility>

namespace {
ContactsEngine* chosenEngine = nullptr;
}

ContactsEngine* contactsEngine()
{
    // Tested before the static below, so the wrapper is not built, and CSLMWork::GetInstance() not
    // called from here, while an engine is installed. The choice is made anew on each call: a
    // pointer kept by a caller does not follow a later setContactsEngine.
    if (chosenEngine)
        return chosenEngine;
    static WorkEngineContacts processEngine(CSLMWork::GetInstance());
    return &processEngine;
}

void setContactsEngine(ContactsEngine* engine)
{
    // Just the pointer is stored. Whoever installed an engine must set null, or another one,
    // before destroying it, or contactsEngine() would hand out a dangling pointer.
    chosenEngine = engine;
}

std::string memberRowName(const CmsMemberInfoEx& member)
{
    const std::string own = contactsEngine()->GetUid();
    // A record with uid 0 goes straight to MemberShownName, so it can't pass for the user's own
    // even if his id yields the number 0. Otherwise the numbers are compared, not the strings, as
    // the member holds a number and GetUid() gives text.
    if (member.uid != 0 && chatcore::jid::uidNumber(own) == member.uid)
        return contactsEngine()->ShownName(own);
    return MemberShownName(member);
}

// The work engine is borrowed: it must outlive this object, and it is used without a null test in
// each method.
WorkEngineContacts::WorkEngineContacts(CSLMWork* work) : engine(work)
{}

bool WorkEngineContacts::GetSessionList(std::list<RoomInfo>& out)
{
    return engine->GetSessionList(out);
}

std::string WorkEngineContacts::GetDisplayTime(const std::string& stamp)
{
    return engine->GetDisplayTime(stamp);
}

bool WorkEngineContacts::MarkSessionRead(const std::string& roomid)
{
    return engine->MarkSessionRead(roomid);
}

bool WorkEngineContacts::SetSessionTop(const std::string& roomid, int top)
{
    return engine->SetSessionTop(roomid, top);
}

bool WorkEngineContacts::DeleteRoom(const std::string& roomid)
{
    return engine->DeleteRoom(roomid);
}

// The engine queues a room job whatever the connection; the answer tells
// the views whether it could go out.
OperationAnswer WorkEngineContacts::ModifyRoomSubject(const std::string& roomsrv, const std::string& name)
{
    // The job is queued before the connection is looked at, so kOperationOffline does not mean the
    // rename was dropped. The answer describes the connection just after queuing, not the outcome
    // of the job.
    engine->ModifyRoomSubject(roomsrv, name);
    return engine->IsOffline() ? kOperationOffline : kOperationQueued;
}

OperationAnswer WorkEngineContacts::ExitRoom(const std::string& roomsrv, const std::string& ownJid)
{
    // Same order as in ModifyRoomSubject: a caller that sees kOperationOffline must not assume the
    // exit was discarded, and asking again queues a second job.
    engine->ExitRoom(roomsrv, ownJid);
    return engine->IsOffline() ? kOperationOffline : kOperationQueued;
}

// The engine leaves the record as it was when it made no room (offline);
// a room it made has its new id under the temporary address.
bool WorkEngineContacts::CreateRoom(RoomInfo& room, std::list<std::string> own, std::list<std::string> members,
                                    std::list<std::pair<std::string, std::string>> others)
{
    // Copied first because the engine writes the new id into the same record. Success is read from
    // the record alone: an id that is not empty, differs from the old one and reappears in
    // roomsrv. With an empty id before, "77" and "77@temp" afterwards give true; a record left
    // untouched fails the comparison with `before` and gives false.
    const std::string before = room.roomid;
    engine->CreateRoom(&room, std::move(own), std::move(members), std::move(others));
    return !room.roomid.empty() && room.roomid != before && room.roomsrv == room.roomid + "@temp";
}

void WorkEngineContacts::GetFriendList(std::list<RosterInfo>& out)
{
    engine->GetFriendList(out);
}

bool WorkEngineContacts::GetFriendInfo(int uid, RosterInfo& out)
{
    return engine->GetFriendInfo(uid, out);
}

int WorkEngineContacts::GetFriendState(const std::string& uid)
{
    return engine->GetFriendState(uid);
}

bool WorkEngineContacts::SetFriendStar(const std::string& jid, int star)
{
    return engine->SetFriendStar(jid, star);
}

bool WorkEngineContacts::GetSubAskList(std::list<SubAskData>& out)
{
    return engine->GetSubAskList(out);
}

bool WorkEngineContacts::FillContactInfo(const std::string& uid, RoomUserInfo& out)
{
    return engine->FillContactInfo(uid, out);
}

std::string WorkEngineContacts::ShownName(const std::string& uid)
{
    return engine->ShownName(uid);
}

int WorkEngineContacts::AddFriend(const std::string& uid, const std::string& greeting)
{
    return engine->AddFriend(uid, greeting);
}

int WorkEngineContacts::AddFriendByMobile(const std::string& mobile, const std::string& name,
                                          const std::string& greeting, std::string* answer)
{
    // `answer` is passed on as it comes, null included; no text is written to it here.
    return engine->AddFriendByMobile(mobile, name, greeting, answer);
}

int WorkEngineContacts::AgreeFriend(const std::string& contact)
{
    return engine->AgreeFriend(contact);
}

int WorkEngineContacts::RejectFriend(const std::string& contact)
{
    return engine->RejectFriend(contact);
}

int WorkEngineContacts::DelFriend(const std::string& uid)
{
    return engine->DelFriend(uid);
}

bool WorkEngineContacts::GetOrgList(std::list<CmsOrgInfo>& out)
{
    return engine->GetOrgList(out);
}

bool WorkEngineContacts::GetOrgContent(int orgid, int grpid, OrgContent& out)
{
    return engine->GetOrgContent(orgid, grpid, out, 0);
}

bool WorkEngineContacts::MembersLoaded()
{
    // Replaces the base class's constant true. OrgDataCache polls this between slices, and with
    // the default it would start reading members while the sign-in still holds them up.
    return engine->MembersLoaded();
}

bool WorkEngineContacts::GetOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, bool skipInvited)
{
    return engine->GetOrgMembers(orgid, out, skipInvited ? 1 : 0);
}

bool WorkEngineContacts::GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, bool skipInvited)
{
    // The engine wants a set to work with, and the views have no use for it. A new empty one for
    // each call means that nothing noted in it during one query can influence the next.
    std::set<int> taken;
    return engine->GetGroupMembers(orgid, grpid, out, taken, skipInvited ? 1 : 0);
}

bool WorkEngineContacts::GetMemberInfo(int orgid, int uid, CmsMemberInfoEx& out)
{
    return engine->GetMemberInfo(orgid, uid, out);
}

bool WorkEngineContacts::IsOrgAdmin(int orgid, int uid)
{
    return engine->IsOrgAdmin(orgid, uid);
}

bool WorkEngineContacts::QuitOrg(int orgid, int uid)
{
    return engine->QuitOrg(orgid, uid);
}

bool WorkEngineContacts::SetOrgTop(int orgid, int top)
{
    return engine->SetOrgTop(orgid, top);
}

bool WorkEngineContacts::SetGroupTop(int orgid, int grpid, int top)
{
    return engine->SetGroupTop(orgid, grpid, top);
}

bool WorkEngineContacts::GetOrgInviteList(std::list<OrgInvitedInfo>& out)
{
    return engine->GetOrgInviteList(out);
}

bool WorkEngineContacts::ConfirmOrgInvite(const std::string& orgid, const std::string& grpid, bool agree)
{
    // Receives the engine's result code, which goes no further: the views learn just the bool.
    int result = 0;
    return engine->ConfirmOrgInvite(orgid, grpid, std::string(), agree, &result);
}

std::string WorkEngineContacts::GetUid()
{
    return engine->GetUid();
}

void WorkEngineContacts::GetLoginPassport(LoginPassport& out)
{
    engine->GetLoginPassport(out);
}

std::string WorkEngineContacts::GetOrgSiteUrl()
{
    return engine->GetOrgSiteUrl();
}

bool WorkEngineContacts::AsyncUpdateUserInfo(const UserInfoMask& mask, const UserInfo& info)
{
    return engine->AsyncUpdateUserInfo(mask, info);
}
