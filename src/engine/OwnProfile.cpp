/*
 * Carries changes of the signed-in user's profile out to the directory and the chat server, and
 * brings what was accepted back into the local copies. Directory edits and look-ups take two
 * steps: an Async method packs the passport, the arguments and the current session ticket into a
 * pool task, and the method of the same name without Async makes the request and applies the
 * answer within Session().Run for that ticket. Signature and picture go another way: each is
 * listed under a new packet id before it is sent, and OnSetMyInfoResult finds it by that id and
 * publishes it. The mutex guards that list.
 */
#include "engine/OwnProfile.h"

#include <cstdlib>
#include <utility>

#include <json/json.h>

#include "chat/IMLogic.h"
#include "chatcore/Jid.h"
#include "directory/CSCmsClient.h"
#include "directory/CmsJson.h"
#include "engine/CLMLogic.h"
#include "engine/CSBaseUserData.h"
#include "engine/CSSessionList.h"
#include "engine/CMsgEvents.h"
#include "engine/CSTaskPool.h"
#include "engine/EventBroadcaster.h"
#include "engine/ContactCaches.h"
#include "engine/EngineLog.h"
#include "engine/RosterSync.h"
#include "engine/Tasks.h"
#include "foundation/Pinyin.h"
#include "records/CmsGroupInfo.h"
#include "records/CmsMemberInfo.h"
#include "records/RoomInfo.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"
#include "foundation/Guid.h"
#include "foundation/OsDescription.h"

OwnProfile::OwnProfile(chatcore::IMLogic& imLogicRef, CSCmsClient& cmsClientRef, AccountData& accountRef,
                       CSTaskPool& taskPoolRef, CLMLogic& logicRef, CSBaseUserData& callbacksRef,
                       CSSessionList& sessionsRef, RosterSync& rosterRef, ContactCaches& cachesRef,
                       EventBroadcaster& broadcasterRef, const EngineStores& storesRef)
    : stores(storesRef),
      imLogic(imLogicRef),
      cmsClient(cmsClientRef),
      account(accountRef),
      taskPool(taskPoolRef),
      logic(logicRef),
      callbacks(callbacksRef),
      sessions(sessionsRef),
      roster(rosterRef),
      caches(cachesRef),
      broadcaster(broadcasterRef)
{}

// The upload runs on the calling thread, and its failure does not stop the rest: signature and
// directory fields still go out. With avatar and email flagged, false can therefore mean that the
// email change was queued all the same.
bool OwnProfile::AsyncUpdateUserInfo(UserInfoMask flags, UserInfo info)
{
    // The picture and the signature belong to the chat server, which keeps
    // them and tells the contacts; the other fields to the directory.
    bool done = true;
    if (flags.avatar)
        done = SetMyAvatar(info.photolocal);
    if (flags.signature)
        SetMySignature(info.signature);
    // Without a directory field no task is made: a change of the picture alone returns the
    // upload's result, one of the signature alone returns true.
    if (!(flags.realname || flags.email || flags.birthday || flags.sex || flags.telphone || flags.fav || flags.remark))
        return done;
    auto* task = new TaskUpdateUserInfo;
    task->SetKind(TaskUpdateUserInfo::kKind);
    task->SetTarget(&logic);
    task->SetPassport(account.MakePassport());
    task->SetChangeFlags(flags);
    task->SetUserInfo(info);
    // The ticket names the session that asked. Taken later by the worker, it could be the next
    // account's, and the answer would land in the wrong profile.
    task->SetSession(account.Session().Current());
    // Push stands first on purpose: with done in front, a failed upload would skip the push and
    // lose the directory change.
    return taskPool.Push(task) && done;
}

bool OwnProfile::AsyncGetCmsUserInfo(int uid, std::string key)
{
    // One copy of the passport serves both the check and the task, so what was tested is what gets
    // sent.
    const CmsPassport passport = account.MakePassport();
    if (uid == 0 || key.empty() || passport.token.empty() || passport.uid == 0)
        return false;
    auto* task = new TaskGetCmsUserInfo;
    task->SetKind(TaskGetCmsUserInfo::kKind);
    task->SetTarget(&logic);
    task->SetKey(key);
    task->SetUid(uid);
    task->SetPassport(passport);
    task->SetSession(account.Session().Current());
    return taskPool.Push(task);
}

bool OwnProfile::AsyncGetOguInfo(int orgid, int grpid, int uid, std::string key)
{
    const CmsPassport passport = account.MakePassport();
    // The member is looked up inside a group, so the organisation and the group must be nonzero as
    // well as the uid.
    if (orgid == 0 || grpid == 0 || uid == 0 || key.empty() || passport.token.empty() || passport.uid == 0)
        return false;
    auto* task = new TaskGetOguInfo;
    task->SetKind(TaskGetOguInfo::kKind);
    task->SetTarget(&logic);
    task->SetKey(key);
    task->SetOrgId(orgid);
    task->SetGrpId(grpid);
    task->SetUid(uid);
    task->SetPassport(passport);
    task->SetSession(account.Session().Current());
    return taskPool.Push(task);
}

void OwnProfile::UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info)
{
    // The ticket is taken at the moment of this call, so work that has waited in a queue needs the
    // overload that is given its ticket.
    UpdateUserInfo(std::move(passport), flags, std::move(info), account.Session().Current());
}

void OwnProfile::UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info, AccountSession::Ticket session)
{
    // Saves the request when the session ended while the task was queued. It promises nothing for
    // later, since the session can also end during the request; Run covers that.
    if (!session.Live())
        return;
    std::string errorText;
    int code = 0;
    // A refused or failed update ends here: the local copies stay as they were and no message goes
    // out.
    if (!cmsClient.UpdateUserInfo(passport, &flags, &info, &errorText, &code))
        return;
    // By now another account may be signed in: its profile, caches and
    // stores are not this one's.
    account.Session().Run(session, [&] { ApplyOwnUpdate(flags, info); });
}

// Takes only the flagged fields from info and carries them through the copies in turn: account
// data, directory store, windows, member caches, and for a new name also the session list, the
// chat store and the roster.
void OwnProfile::ApplyOwnUpdate(const UserInfoMask& flags, const UserInfo& info)
{
    Json::Value document(Json::objectValue);
    std::string phone;
    // The document is filled from own after the edits, so it holds the whole profile and not just
    // the change: with only email flagged, birthday and the others keep their stored values.
    account.ChangeOwnInfo([&](UserInfo& own) {
        if (flags.realname)
            own.displayName = info.displayName;
        if (flags.birthday)
            own.birthday = info.birthday;
        if (flags.email)
            own.email = info.email;
        if (flags.fav)
            own.hobby = info.hobby;
        if (flags.remark)
            own.remark = info.remark;
        if (flags.sex)
            own.sex = info.sex;
        if (flags.telphone)
            own.tel = info.tel;
        document["birthday"] = own.birthday;
        document["email"] = own.email;
        document["fav"] = own.hobby;
        document["realname"] = own.displayName;
        document["remark"] = own.remark;
        // Sex is text in the profile but a number in the document: "1" becomes 1, an empty or
        // non-numeric text 0.
        document["sex"] = std::atoi(own.sex.c_str());
        document["telphone"] = own.tel;
        document["uid"] = static_cast<int>(chatcore::jid::uidNumber(own.uid));
        // Copied out so that the store is written after ChangeOwnInfo has returned, with a phone
        // from the same moment as the document.
        phone = own.phone;
    });
    if (stores.cms)
        stores.cms->UpdateCmsUserInfo(phone, CmsJson::Styled(document));
    // The windows show the profile the directory took (the main panel's name).
    auto* told = new CMsgGotSelfInfo;
    // Read back after the change, so the windows get the merged profile and not the request's,
    // whose unflagged fields may be blank.
    told->info = account.GetOwnInfo();
    broadcaster.BroadcastMsg(told);
    // Relies on the caller having set info.uid: it selects the member entries here, and the
    // conversation and the roster entry below.
    caches.ApplyOwnProfileToMembers(chatcore::jid::uidNumber(info.uid), flags, info);
    if (!flags.realname)
        return;
    std::list<RoomInfo> rooms;
    sessions.GetSorted(rooms);
    for (RoomInfo& room : rooms) {
        if (room.roomid != info.uid)
            continue;
        // room belongs to the local list, so this changes only the record written to the store;
        // SetRoomName changes the session list itself.
        room.roomname = info.displayName;
        sessions.SetRoomName(room.roomid, info.displayName);
        if (stores.im)
            stores.im->UpdateRoom(room.roomid, room);
        break;
    }
    std::string full;
    std::string initials;
    // Both spellings are made anew from the name, so the roster entry never pairs the new name
    // with the old pinyin.
    toPinyin(info.displayName, &full, &initials);
    roster.RenameEntries(info.uid, info.displayName, full, initials);
}

void OwnProfile::GetCmsUserInfo(CmsPassport passport, int uid, std::string key)
{
    GetCmsUserInfo(std::move(passport), uid, std::move(key), account.Session().Current());
}

void OwnProfile::GetCmsUserInfo(CmsPassport passport, int uid, std::string key, AccountSession::Ticket session)
{
    if (!session.Live())
        return;
    CmsMemberInfo member;
    member.uid = static_cast<unsigned>(uid);
    std::string errorText;
    if (!cmsClient.GetUserInfoV2(passport, &member, &errorText))
        return;
    // The key is looked up after the answer, because whoever asked may have gone meanwhile; Find
    // then yields null and the name is dropped.
    account.Session().Run(session, [&] {
        if (CSBaseUserData* callback = callbacks.Find(key))
            callback->OnUserName(member.name);
    });
}

void OwnProfile::GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key)
{
    GetOguInfo(std::move(passport), orgid, grpid, uid, std::move(key), account.Session().Current());
}

void OwnProfile::GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key,
                            AccountSession::Ticket session)
{
    if (!session.Live())
        return;
    CmsMemberInfo member;
    std::list<CmsGroupInfo> groups;
    std::string errorText;
    int code = 0;
    if (!cmsClient.GetMemberInfo(passport, static_cast<unsigned>(orgid), static_cast<unsigned>(grpid),
                                 static_cast<unsigned>(uid), &member, &groups, &errorText, &code))
        return;
    // The ids asked for are set after the answer, so the record is filed under that organisation
    // and group whatever the answer held.
    member.orgid = static_cast<unsigned>(orgid);
    member.grpid = static_cast<unsigned>(grpid);
    // The member cache and cms.db may be the next account's by now.
    account.Session().Run(session, [&] {
        // Cache and store come before the callback: a callback that reads them finds the new data,
        // and the answer is kept even when nobody listens any more.
        caches.ApplyMemberInfoToCache(member);
        caches.StoreMemberInfo(member);
        if (CSBaseUserData* callback = callbacks.Find(key))
            callback->OnMemberInfo(member);
    });
}

void OwnProfile::SetMySignature(std::string text)
{
    ProfileChange change;
    // 0 marks a signature and 1 a picture. OnSetMyInfoResult chooses the publish call by it and
    // takes anything but 0 for a picture.
    change.type = 0;
    change.packetId = newGuidMd5Hex();
    change.value = text;  // texts are UTF-8 throughout
    // Listed before sending, because a quick confirmation would otherwise find no entry for its
    // packet id and publish nothing.
    AddProfileChange(change);
    imLogic.SetMySignature(change.packetId, text);
}

bool OwnProfile::SetMyAvatar(std::string path)
{
    std::string answer;
    if (!cmsClient.UploadFile(account.GetAvatarUploadUrl(), account.GetOwnUid(), path, &answer))
        return false;
    ProfileChange change;
    change.type = 1;
    change.packetId = newGuidMd5Hex();
    // The upload's answer is kept, not the path, so the later publish hands out the same address
    // the server was given.
    change.value = answer;
    AddProfileChange(change);
    // The server and the other clients need the uploaded picture's address,
    // not a path on this machine.
    imLogic.SetMyHeadappear(change.packetId, answer);
    return true;
}

bool OwnProfile::PublishSignature(std::string text)
{
    // The true returned below says only that the call was made; it carries no outcome.
    imLogic.PubsubMyStatus(text);
    return true;
}

bool OwnProfile::PublishAvatar(std::string text)
{
    imLogic.PubsubMyHeadappear(text);
    return true;
}

void OwnProfile::AddProfileChange(const ProfileChange& change)
{
    std::lock_guard<std::mutex> guard(mutex);
    changes.push_back(change);
}

bool OwnProfile::FindProfileChange(std::string packetId, ProfileChange* out)
{
    std::lock_guard<std::mutex> guard(mutex);
    bool found = false;
    // The loop runs on after a match, so a later entry with the same id overwrites the earlier
    // copy. A null out merely asks whether the id is listed, and out stays untouched when it is
    // not.
    for (const ProfileChange& change : changes) {
        if (change.packetId == packetId) {
            if (out)
                *out = change;
            found = true;
        }
    }
    return found;
}

// Changes still awaiting their answer lose their value here, so a confirmation that comes later
// publishes nothing.
void OwnProfile::ClearProfileChanges()
{
    std::lock_guard<std::mutex> guard(mutex);
    changes.clear();
}

bool OwnProfile::CommitFeedback(std::string text)
{
    std::string edition;
    std::string version;
    getOsDescription(&edition, &version);
    std::string errorText;
    int code = 0;
    // The system's version goes into the device text: "10.0" is sent as "PC|10.0", with the
    // edition as a field of its own.
    return cmsClient.CommitFeedback(account.MakePassport(), cmsClient.GetDeviceId(), "PC|" + version, edition, "1.6.3",
                                    text, &errorText, &code);
}

void OwnProfile::OnSetMyInfoResult(int result, std::string packetId)
{
    // Confirmed: the contacts hear of it. The pending change stays listed.
    ProfileChange change;
    // The result is tested first, so a refused change is not even looked up; it stays listed like
    // a confirmed one.
    if (result != 0 || !FindProfileChange(packetId, &change))
        return;
    if (change.type == 0)
        PublishSignature(change.value);
    else
        PublishAvatar(change.value);
}
