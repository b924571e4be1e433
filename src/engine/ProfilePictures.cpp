/*
 * Downloads avatars for a roster item or the own profile and records where the files lie. The
 * Async methods only queue a task aimed at the logic object; the Get methods do the work, first
 * downloading and then making their changes inside the account session's Run. A session ticket
 * ties both steps together, so a download that outlives its session leaves the stores and caches
 * alone. The profile card takes the same way: its fields are stored first, then its picture is
 * queued.
 */
#include "engine/ProfilePictures.h"

#include "engine/CMsgEvents.h"
#include "engine/Tasks.h"
#include "foundation/PathUtil.h"
#include "store/CSRstDB.h"

ProfilePictures::ProfilePictures(CSTaskPool& taskPoolRef, CLMLogic& logicRef, EventBroadcaster& broadcasterRef,
                                 AccountData& accountRef, ContactCaches& cachesRef, PictureDownloads& downloadsRef,
                                 RosterSync& rosterRef, const EngineStores& storesRef)
    : stores(storesRef),
      taskPool(taskPoolRef),
      logic(logicRef),
      broadcaster(broadcasterRef),
      account(accountRef),
      caches(cachesRef),
      downloads(downloadsRef),
      roster(rosterRef)
{}

bool ProfilePictures::AsyncGetRosterAppear(const RosterInfo& item)
{
    auto* task = new TaskGetRosterAppear;
    task->SetKind(TaskGetRosterAppear::kKind);
    task->SetTarget(&logic);
    task->SetRosterInfo(item);
    return taskPool.Push(task);
}

bool ProfilePictures::AsyncGetSelfAppear(const UserInfo& info)
{
    auto* task = new TaskGetSelfAppear;
    task->SetKind(TaskGetSelfAppear::kKind);
    task->SetTarget(&logic);
    task->SetUserInfo(info);
    // Taken when the task is queued, not when it runs, so a task that waits past a sign-out still
    // carries the ticket of the session that asked.
    task->SetSession(account.Session().Current());
    return taskPool.Push(task);
}

std::string ProfilePictures::FetchPicture(const std::string& url, const AccountSession::Ticket& session)
{
    // The avatar folder is the signed-in account's: after the end it may be
    // the next one's.
    if (!session.Live())
        return std::string();
    // A returned path alone is not enough: the file must exist too, or callers would delete the
    // earlier picture and store a path to nothing.
    const std::string path = downloads.DownloadAppearPict(url);
    return !path.empty() && fileExists(path) ? path : std::string();
}

bool ProfilePictures::GetRosterAppear(RosterInfo item)
{
    // Taken before the download, so that Run below can tell whether the session ended while the
    // download was going on.
    const AccountSession::Ticket session = account.Session().Current();
    const std::string path = FetchPicture(item.photourl, session);
    if (path.empty())
        return false;
    return account.Session().Run(session, [&] {
        // The paths are compared because an unchanged path names the picture just fetched. With
        // "a.png" stored and "b.png" fetched, "a.png" goes; with "b.png" in both, nothing is
        // deleted.
        if (!item.photourllocalstore.empty() && item.photourllocalstore != path)
            deleteFile(item.photourllocalstore);
        if (stores.rst)
            stores.rst->UpdateRosterPhoto(item.jid, path, 0);
        caches.UpdateRosterAvatar(item.jid, path);
        auto* event = new CMsgRosterUpdateAvatar;
        event->jid = item.jid;
        event->uid = item.uid;
        event->url = item.photourl;
        event->path = path;
        broadcaster.BroadcastMsg(event);
    });
}

bool ProfilePictures::GetSelfAppear(UserInfo info, const AccountSession::Ticket& session)
{
    const std::string path = FetchPicture(info.photoUrl, session);
    if (path.empty())
        return false;
    return account.Session().Run(session, [&] {
        if (!info.photolocal.empty() && info.photolocal != path)
            deleteFile(info.photolocal);
        // Only photolocal is set on the live profile; writing back the whole info copy would undo
        // other changes made during the download.
        account.ChangeOwnInfo([&](UserInfo& own) { own.photolocal = path; });
        if (stores.rst)
            stores.rst->UpdateUserInfoPhoto(account.GetOwnUid(), account.GetOwnJid(), info.photoUrl, path, 0);
    });
}

void ProfilePictures::OnRecvSelfVcard(const std::list<std::pair<std::string, std::string>>& fields)
{
    UserInfo card;
    const std::pair<const char*, std::string UserInfo::*> keys[] = {
        {"name", &UserInfo::displayName},
        {"mobile", &UserInfo::phone},
        {"birthday", &UserInfo::birthday},
        {"email", &UserInfo::email},
        {"fav", &UserInfo::hobby},
        {"remark", &UserInfo::remark},
        {"sex", &UserInfo::sex},
        {"telephone", &UserInfo::tel},
        {"uid", &UserInfo::uid},
        {"self.signature", &UserInfo::signature},
        {"self.avatar", &UserInfo::photoUrl},
    };
    // Names outside the table are ignored, and the last of several equal names wins. A field that
    // is not sent stays empty in the card and overwrites the earlier value below.
    for (const auto& field : fields) {
        for (const auto& key : keys) {
            if (field.first == key.first)
                card.*key.second = field.second;
        }
    }
    // The card is the own one whatever uid it names.
    card.uid = account.GetOwnUid();
    card.jid = account.GetOwnJid();
    // Copied before the profile changes below, as the earlier address and file are still needed
    // for comparison.
    const UserInfo before = account.GetOwnInfo();
    // Carries the earlier file along to GetSelfAppear, which deletes it once a picture with
    // another path is there.
    card.photolocal = before.photolocal;

    const int kByUid = 11;
    std::list<UserInfo> stored;
    // A failed select counts like an empty one: both lead to the insert.
    if (stores.rst && stores.rst->SelectUserInfos(card.uid, kByUid, &stored) && !stored.empty())
        stores.rst->UpdateUserInfo(card);
    else if (stores.rst)
        stores.rst->InsertUserInfos({card});

    RosterInfo own;
    own.jid = card.jid;
    own.uid = card.uid;
    own.displayname = card.displayName;
    // A roster item keeps the signature in its remark; the card's own remark goes only to the user
    // record and the profile.
    own.remark = card.signature;
    own.mobile = card.phone;
    own.photourl = card.photoUrl;
    // The earlier file belongs to the earlier address, so a new address starts without a local
    // path instead of showing the old picture.
    own.photourllocalstore = card.photoUrl == before.photoUrl ? before.photolocal : std::string();
    own.sub = "both";
    roster.OnRosterPush(own);
    caches.SyncUidAppearsFromRoster({own});

    // photolocal is left out: the profile keeps the earlier picture until GetSelfAppear has the
    // new one.
    account.ChangeOwnInfo([&](UserInfo& profile) {
        profile.displayName = card.displayName;
        profile.signature = card.signature;
        profile.photoUrl = card.photoUrl;
        profile.phone = card.phone;
        profile.birthday = card.birthday;
        profile.email = card.email;
        profile.hobby = card.hobby;
        profile.sex = card.sex;
        profile.tel = card.tel;
        profile.remark = card.remark;
    });
    AsyncGetSelfAppear(card);
}
