/*
 * Keeps the own profile and other users' avatar data up to date. Uids given to SetPendingUids wait
 * until both readiness flags are up; DealUidAppear then turns them into one keyed job.
 * TakeNextUidListJob marks that job taken but leaves it in the list, SetUidListJobItems puts the
 * answer into it, and DealBatInsert removes it, fetches the pictures and merges the outcome. The
 * job carries its session's ticket along this path, so an answer for an ended session is dropped.
 * flagMutex guards the flags and pending uids, uidListMutex the jobs.
 */
#include "engine/Avatars.h"

#include <map>

#include "chatcore/Jid.h"
#include "foundation/PathUtil.h"
#include "messaging/AppearBatches.h"

#include <json/json.h>

#include <cstdlib>
#include <memory>

#include "directory/CmsJson.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLogext.h"
#include "engine/EngineLog.h"
#include "foundation/Guid.h"
#include "foundation/PathUtil.h"
#include "store/CSAppDB.h"
#include "store/CSCmsDB.h"
#include "store/CSRstDB.h"

Avatars::Avatars(EventBroadcaster& broadcasterRef, ContactCaches& cachesRef, AccountData& accountRef,
                 PictureDownloads& downloadsRef, CSCmsClient& cmsClientRef, const EngineStores& storesRef)
    : stores(storesRef),
      broadcaster(broadcasterRef),
      caches(cachesRef),
      account(accountRef),
      downloads(downloadsRef),
      cmsClient(cmsClientRef)
{}

void Avatars::ApplyOwnRosterItem(const RosterInfo& item)
{
    account.ChangeOwnInfo([&](UserInfo& own) {
        // An item without a name leaves the name the directory gave.
        if (!item.displayname.empty())
            own.displayName = item.displayname;
        // Signature and picture are taken even when empty, so clearing one in the roster clears it
        // here too; only the name is kept.
        own.signature = item.remark;
        own.photoUrl = item.photourl;
        own.photolocal = item.photourllocalstore;
    });
    const std::string mobile = account.GetAccountMobile();
    if (stores.app)
        stores.app->SetLastLoginHead(mobile, item.photourllocalstore, item.photourl);
    if (stores.cms) {
        RegCmsInfo info;
        // Read back from the account, not from the item, so an item without a name writes the kept
        // name into the row instead of an empty one.
        info.user_name = account.GetOwnInfo().displayName;
        info.imsignature = item.remark;
        info.imappearurl = item.photourl;
        info.imappearlocal = item.photourllocalstore;
        stores.cms->UpdateImProfile(mobile, info);
    }
    // Built after the change, so listeners get the merged profile. The event starts with no
    // references and is freed through those the broadcast hands to the listeners.
    auto* event = new CMsgGotSelfInfo;
    event->info = account.GetOwnInfo();
    broadcaster.BroadcastMsg(event);
}

bool Avatars::RequestUidAppear(int uid)
{
    (void)uid;
    return true;
}

bool Avatars::FetchUidAppear(const std::string& uid)
{
    (void)uid;
    return true;
}

bool Avatars::IsUidAppearReady()
{
    std::lock_guard<std::mutex> guard(flagMutex);
    return !busy && orgReady && appearReady;
}

bool Avatars::DealUidAppear()
{
    if (!IsUidAppearReady())
        return true;
    UidListJob job;
    job.key = newGuidMd5Hex();
    {
        // The readiness check has let the lock go again, so the ticket is tested under the same
        // lock that copies the uids; both then come from one SetPendingUids call.
        std::lock_guard<std::mutex> guard(flagMutex);
        // The uids of a session that ended are not asked for in the next.
        if (!pendingSession.Live())
            return true;
        job.uids = pendingUids;
        job.session = pendingSession;
        busy = true;
    }
    // Pushed once flagMutex is released, so this step never holds both mutexes.
    PushUidListJob(job);
    return true;
}

void Avatars::SetOrgReady(bool value)
{
    std::lock_guard<std::mutex> guard(flagMutex);
    orgReady = value;
}

void Avatars::SetAppearReady()
{
    std::lock_guard<std::mutex> guard(flagMutex);
    appearReady = true;
}

void Avatars::SetPendingUids(std::list<std::string> uids, const AccountSession::Ticket& session)
{
    std::lock_guard<std::mutex> guard(flagMutex);
    // Replaces uids still waiting instead of adding to them.
    pendingUids = std::move(uids);
    pendingSession = session;
}

std::list<std::string> Avatars::GetPendingUids()
{
    std::lock_guard<std::mutex> guard(flagMutex);
    return pendingUids;
}

bool Avatars::ParseUserInfoJson(const std::string& text, OrgInviteUser& out)
{
    Json::Value root;
    // Empty text, broken JSON or a root that is no object fails before any field of out is
    // touched.
    if (text.empty() || !CmsJson::Parse(text, &root) || !root.isObject())
        return false;
    auto textField = [&](const char* key, std::string& field) {
        if (root.isMember(key) && root[key].isString())
            field = root[key].asString();
    };
    // A missing key or a value of another type leaves the field as the caller had it: "sex": 1
    // sets sex to 1, while "sex": "1" changes nothing.
    auto intField = [&](const char* key, int& field) {
        if (root.isMember(key) && root[key].isInt())
            field = root[key].asInt();
    };
    textField("birthday", out.birthday);
    textField("email", out.email);
    textField("fav", out.fav);
    textField("realname", out.realname);
    textField("remark", out.remark);
    intField("sex", out.sex);
    textField("telphone", out.telphone);
    intField("uid", out.uid);
    return true;
}

bool Avatars::ConfirmOrgInvite(std::string orgid, std::string grpid, std::string name, bool agree, int* resultCode)
{
    const std::string mobile = account.GetAccountMobile();
    RegCmsInfo row;
    CmsPassport passport;
    // Without a store or a row for this mobile the passport keeps its defaults, and the request is
    // made with those.
    if (stores.cms && stores.cms->SelectOtherRegCmsInfo(mobile, row)) {
        passport.uid = row.uid;
        passport.token = row.token;
        passport.expires = row.token_expires;
        passport.mobile = mobile;
    }
    std::string errorText;
    int transportCode = 0;
    int ignored = 0;
    // strtoul reads the leading digits: "12" gives 12, and text without a number gives 0. The
    // error text and transport code stay here; the caller learns only the success and the result
    // code, which may be null.
    const bool ok =
        cmsClient.ConfirmInvite(passport, static_cast<unsigned>(std::strtoul(grpid.c_str(), nullptr, 10)), name, agree,
                                &errorText, &transportCode, resultCode ? resultCode : &ignored);
    if (stores.cms)
        stores.cms->DeleteOrgInvited(orgid, grpid);
    return ok;
}

void Avatars::UpdateUidAppear(const std::string& uidText, int kind, const std::string& value,
                              const std::string& localPath)
{
    // The avatar map is keyed by number, so the uid text is converted first.
    caches.UpdateUidAppear(static_cast<int>(chatcore::jid::uidNumber(uidText)), kind, value, localPath);
}

bool Avatars::FindUidAppear(int uid, UidAppearInfo& out)
{
    if (LookupUidAppear(uid, out))
        return true;
    FetchUidAppear(std::to_string(uid));
    return false;
}

void Avatars::PushUidListJob(const UidListJob& job)
{
    std::lock_guard<std::mutex> guard(uidListMutex);
    uidListJobs.push_back(job);
}

bool Avatars::PopUidListJob(UidListJob& out)
{
    std::lock_guard<std::mutex> guard(uidListMutex);
    if (uidListJobs.empty())
        return false;
    out = uidListJobs.front();
    uidListJobs.pop_front();
    return true;
}

void Avatars::PopUidListJob(const std::string& key, UidListJob& out)
{
    std::lock_guard<std::mutex> guard(uidListMutex);
    if (uidListJobs.empty())
        return;
    // On another key, out stays as the caller passed it. DealBatInsert relies on this: its fresh
    // job then has no received items and it stops.
    if (uidListJobs.front().key == key)
        out = uidListJobs.front();
    uidListJobs.pop_front();
}

void Avatars::SetUidListJobItems(const std::string& key, const std::list<UidAppearInfo>& items)
{
    std::lock_guard<std::mutex> guard(uidListMutex);
    // Only the first job is compared: with jobs A and B waiting, items for B are dropped while A
    // is still in front.
    if (!uidListJobs.empty() && uidListJobs.front().key == key)
        uidListJobs.front().received = items;
}

bool Avatars::TakeNextUidListJob(UidListJob& out)
{
    std::lock_guard<std::mutex> guard(uidListMutex);
    for (UidListJob& job : uidListJobs) {
        // Taken jobs stay in the list for their answer, so the search skips them: with taken
        // values 1, 0, 0 the second job is marked and copied, and the next call gets the third.
        if (job.taken == 0) {
            job.taken = 1;
            out = job;
            return true;
        }
    }
    return false;
}

bool Avatars::FetchAppear(const std::string& url, std::string& path, const AccountSession::Ticket& session)
{
    // The avatar folder is the signed-in account's: after the end it may be
    // the next one's.
    if (!session.Live())
        return false;
    // Runs outside AccountSession::Run, because an end waits for work inside Run and a download
    // may be slow. The path is set even when the answer is false, so callers must go by the
    // result.
    path = downloads.DownloadAppearPict(url);
    return !path.empty() && fileExists(path);
}

void Avatars::MergeFor(const AccountSession::Ticket& session, std::list<UidAppearInfo>& changed,
                       std::list<UidAppearInfo>& added)
{
    if (changed.empty() && added.empty())
        return;
    // The session may have ended during the fetches, so Run tests the ticket again and holds off
    // an end until the merge is saved. For an ended session nothing is merged, and the false
    // result is ignored.
    account.Session().Run(session, [&] { caches.MergeAndSaveUidAppears(changed, added); });
}

void Avatars::OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items)
{
    // Texts are UTF-8 throughout, so the signatures need no conversion.
    SetUidListJobItems(key, items);
}

void Avatars::DealBatInsert(const std::string& key)
{
    std::map<int, UidAppearInfo> snapshot;
    caches.GetUidAppearMap(snapshot);
    UidListJob job;
    // The items must already be in the job, put there by OnRecvUidAppearBatch under the same key.
    // The job leaves the list here, even if the checks below then stop the work.
    PopUidListJob(key, job);
    if (job.received.empty() || !job.session.Live())
        return;
    const AccountSession::Ticket& session = job.session;
    std::list<UidAppearInfo> changed, added;
    // The fetches run without the map's lock, so the receive workers never
    // wait for a slow picture server; the merge takes it.
    AppearBatches::ClassifyBatch(
        snapshot, job.received,
        [this, &session](const std::string& url, std::string& path) { return FetchAppear(url, path, session); },
        changed, added);
    MergeFor(session, changed, added);
}

void Avatars::OnRecvRosterAppear(std::list<UidAppearInfo> items)
{
    // Taken before the snapshot: if the account changes after this, the ticket has ended and the
    // merge is refused. Taken later, it could let the old account's comparison into the next one's
    // map.
    const AccountSession::Ticket session = account.Session().Current();
    std::map<int, UidAppearInfo> snapshot;
    caches.GetUidAppearMap(snapshot);
    std::list<UidAppearInfo> changed, added;
    AppearBatches::ClassifyRosterAppear(
        snapshot, std::move(items),
        [this, &session](const std::string& url, std::string& path) { return FetchAppear(url, path, session); },
        changed, added);
    MergeFor(session, changed, added);
}

bool Avatars::RegisterAppearCallback(CSBaseUserData* object, const std::string& uid, const std::string& key)
{
    // The uid is only required to be present; the object is registered and later found by the key
    // alone. Without a registry from SetUserData nothing can be registered.
    if (!object || !userData || key.empty() || uid.empty())
        return false;
    userData->Add(object, key);
    return true;
}

void Avatars::OnAppearNotify(int code, std::string key)
{
    if (!userData)
        return;
    // A key nobody registered is passed over silently; otherwise the object is told on the calling
    // thread.
    if (CSBaseUserData* object = userData->Find(key))
        object->OnNotify(code);
}

bool Avatars::IsAppearReady()
{
    std::lock_guard<std::mutex> guard(flagMutex);
    return appearReady;
}
