/*
 * Carries sign-in, registration, SMS codes and password reset from a GUI call to a broadcast
 * event. An entry checks its input, fills a parameter record and queues a task; a sign-in entry
 * also calls Prepare first. The worker half asks the directory server, keeps what the answer gives
 * in the account data and cms.db, and reports. The three sign-in halves share SignIn, which runs
 * the request beside the cache load and ties what it keeps and tells to the session Prepare began.
 * The prepared mobile with its ticket, and the last SMS code's id with its number, cross between
 * threads under their own locks.
 */
#include "engine/SignInFlow.h"

#include "directory/CSUserInfoJson.h"
#include "engine/CLMLogic.h"
#include "engine/CMsgEvents.h"
#include "engine/EngineLog.h"
#include "engine/Tasks.h"
#include "foundation/CSMd5.h"
#include "foundation/CSTime.h"
#include "foundation/OsDescription.h"
#include "store/CSAppDB.h"
#include "store/CSCmsDB.h"

namespace {

const char* const kLoginFailed = "登录失败!";
const char* const kStoreFailed = "本地保存失败!";

// Looks the account up by uid (selector 2), where GetRegCmsInfo looks it up by mobile (selector
// 1). A failed query gives the same false as a missing row, and the callers then go on to insert.
bool hasAccountRow(CSCmsDB& cms, int uid)
{
    std::list<RegCmsInfo> rows;
    return cms.SelectRegCmsInfo(2, std::to_string(uid), rows) && !rows.empty();
}

// A first sign-in's account row: what every sign-in answer gives.
template <typename Params>
RegCmsInfo newAccountRow(const Params& params, const std::string& ownJid)
{
    // Both sign-in record types fit because only field names they share are read. What differs,
    // such as the password hashes or validid, is left for the caller to set.
    RegCmsInfo row;
    row.mobile = params.mobile;
    row.deviceid = params.deviceid;
    row.uid = params.uid;
    row.token = params.token;
    row.token_expires = params.expires;
    row.country = params.country;
    row.language = params.language;
    row.pswd_chg_count = params.passwd_chg_count;
    row.cms_user_info = params.userinfo;
    row.upgrade = params.upgrade;
    row.imjid = ownJid;
    return row;
}

}  // namespace

SignInFlow::SignInFlow(CSCmsClient& cmsClientRef, CSTaskPool& taskPoolRef, CLMLogic& logicRef, AccountData& accountRef,
                       ContactCaches& cachesRef, OrgSync& orgSyncRef, EventBroadcaster& broadcasterRef,
                       const EngineStores& storesRef)
    : stores(storesRef),
      cmsClient(cmsClientRef),
      taskPool(taskPoolRef),
      logic(logicRef),
      account(accountRef),
      caches(cachesRef),
      orgSync(orgSyncRef),
      broadcaster(broadcasterRef)
{}

// Overwrites these fields whatever the caller passed and leaves the rest of both records alone. A
// client id of "abc" becomes "PC|abc", so an entry that copies device.deviceid must do so after
// this call.
void SignInFlow::Describe(CmsDeviceInfo& device, CmsAppInfo& app)
{
    std::string edition;
    std::string version;
    getOsDescription(&edition, &version);
    device.hardwareindentifier = edition;
    device.osidentifier = "PC|" + version;
    device.deviceid = "PC|" + cmsClient.GetDeviceId();
    app.version_major = 1;
    app.version_minor = 6;
    app.version_patch = 3;
    app.application = "Lumo";
}

void SignInFlow::Prepare(const std::string& mobile)
{
    const AccountSession::Ticket session = account.Session().Begin();
    // The caches about to be filled take what the last sign-out freed.
    caches.Freeing().Reusing();
    {
        // Mobile and ticket change together under the lock, so PreparedSession on a worker cannot
        // pair the new number with the old session.
        std::lock_guard<std::mutex> guard(preparedLock);
        preparedMobile = mobile;
        preparedSession = session;
    }
    account.SetAccountMobile(mobile);
    account.SaveLoginHistory();
    // Raised for the next sign-in task to take. LoadCachesAside lowers it, so one Prepare leads to
    // at most one load.
    cachesToLoad = true;
}

AccountSession::Ticket SignInFlow::PreparedSession(const std::string& mobile)
{
    std::lock_guard<std::mutex> guard(preparedLock);
    // If A is prepared and then B, a task of A still in the queue finds B's number here and gets
    // an empty ticket, so SignIn drops it before any request.
    return mobile == preparedMobile ? preparedSession : AccountSession::Ticket();
}

// Only this constructor sets pending. A default-made load keeps it false and holds no valid
// futures, so starting it or waiting on it does nothing.
SignInFlow::CacheLoad::CacheLoad(std::promise<void> goRef, std::future<void> restRef, std::future<void> doneRef)
    : pending(true), go(std::move(goRef)), rest(std::move(restRef)), done(std::move(doneRef))
{}

// The members' read must be let go before the fields are destroyed. done is declared last and so
// goes first, and a future from std::async blocks in its destructor until its thread ends; that
// thread would still be waiting for go, and neither could move.
SignInFlow::CacheLoad::~CacheLoad()
{
    WaitForMembers();
}

void SignInFlow::CacheLoad::WaitForMembers()
{
    StartMembers();
    // wait, unlike get, leaves the future valid, so the destructor can wait again after
    // ReportSignedIn has done so.
    if (done.valid())
        done.wait();
}

void SignInFlow::CacheLoad::WaitForRest()
{
    if (rest.valid())
        rest.wait();
}

void SignInFlow::CacheLoad::StartMembers()
{
    // A second set_value would throw, and this is reached repeatedly: from a report, from
    // WaitForMembers and from the destructor. A plain bool is enough because the load stays with
    // the worker that asked for it.
    if (!pending)
        return;
    pending = false;
    go.set_value();
}

SignInFlow::CacheLoad SignInFlow::LoadCachesAside(const AccountSession::Ticket& session)
{
    // Test and reset are one atomic step, so two sign-in tasks on different workers cannot both
    // start a load for the same Prepare. The one that comes second gets an empty load and runs on
    // without waiting.
    if (!cachesToLoad.exchange(false))
        return {};
    // Marked before anything of this sign-in can reach a reader of the members.
    caches.BeginMemberLoad();
    // Two signals in opposite directions: go tells the loading thread to read the members, restIn
    // tells the sign-in worker that the other caches are in.
    std::promise<void> go;
    std::promise<void> restIn;
    // Taken before restIn moves into the lambda; afterwards the local promise has no state to give
    // a future for.
    std::future<void> rest = restIn.get_future();
    // std::launch::async is needed: a deferred call would start only at done.wait(), and
    // WaitForRest, which comes earlier, would wait for a signal that nobody sends. The lambda is
    // mutable because it sets the promise it owns.
    std::future<void> done = std::async(
        std::launch::async, [this, session, started = go.get_future(), restIn = std::move(restIn)]() mutable {
            // After a sign-out these would fill the caches it emptied.
            account.Session().Run(session, [this] { caches.LoadCachesButMembers(); });
            // Set outside Run, so it also comes when the session has ended and the load was
            // skipped; otherwise WaitForRest would hang.
            restIn.set_value();
            started.wait();
            // Read even for a session that ended: its end lets the waiting
            // uses of the members go on. A sign-out's clearing does not wait
            // for it: the load then drops what it read, and the next
            // account's load begins once this one is over.
            caches.LoadMemberList();
            // The friend rows drawn meanwhile named friends by their roster items.
            account.Session().Run(session, [this] { orgSync.TellFriendsNamed(); });
        });
    // Built straight in the caller's variable. CacheLoad can be neither copied nor moved, so this
    // must stay a returned temporary (C++17) and not become a named local.
    return CacheLoad(std::move(go), std::move(rest), std::move(done));
}

// Kind and target go in before Push, since a worker may take the task at once. From then on the
// worker that runs it deletes it, so callers must not touch the task after queueing it.
bool SignInFlow::Queue(TaskBase* task, int kind)
{
    task->SetKind(kind);
    task->SetTarget(&logic);
    return taskPool.Push(task);
}

void SignInFlow::ReportFailed(CacheLoad& load, const AccountSession::Ticket& session, const std::string& text, int code,
                              int origin)
{
    // Kept outside Run, so the members' read begins even when the session has ended and nothing is
    // told.
    load.StartMembers();
    account.Session().Run(session, [&] { Report(false, text, code, origin); });
}

void SignInFlow::ReportSignedIn(CacheLoad& load, const AccountSession::Ticket& session, const std::string& orgs,
                                const std::string& mobile, int origin)
{
    // The answer is kept: the members are read now, beside the chat
    // sign-in that the event starts.
    load.StartMembers();
    // A sign-out before this point skips the synchronisation as well. The members' read has
    // already been let go and is still waited for when SignIn destroys the load.
    if (!account.Session().Run(session, [&] { Report(true, "", 0, origin); }))
        return;
    // The synchronisation starts from the loaded tree, as when the caches
    // were loaded before the request, and rewrites the members' rows.
    load.WaitForMembers();
    orgSync.SyncOnSignIn(orgs, mobile, session);
}

// The origin travels in the event's type, 1 for an SMS code sign-in. CheckMobile reports its
// failed request through here too, so a listener of CMsgLogin can also hear of a number check.
void SignInFlow::Report(bool result, const std::string& text, int code, int origin)
{
    auto* event = new CMsgLogin;
    event->result = result;
    event->message = text;
    event->code = code;
    event->type = origin;
    broadcaster.BroadcastMsg(event);
}

// Goes without Prepare: a number check begins no session and causes no cache load.
bool SignInFlow::AsyncCheckMobile(std::string mobile, int purpose)
{
    if (mobile.empty())
        return false;
    auto* task = new TaskCheckMobile;
    task->SetMobile(mobile);
    task->SetType(purpose);
    return Queue(task, TaskCheckMobile::kKind);
}

bool SignInFlow::AsyncLoginPswd(std::string mobile, std::string password)
{
    return AsyncLoginPswd(mobile, password, CmsDeviceInfo(), CmsAppInfo(), 0, "zh", "cn");
}

bool SignInFlow::AsyncLoginPswd(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app,
                                int origin, std::string language, std::string country)
{
    if (mobile.empty() || password.empty())
        return false;
    CmsPswdLoginParams params;
    params.deviceinfo = device;
    params.appinfo = app;
    Describe(params.deviceinfo, params.appinfo);
    // Copied after Describe, so the request's own id carries the "PC|" prefix as well.
    params.deviceid = params.deviceinfo.deviceid;
    params.mobile = mobile;
    // The re-sign-in of a session hands in the hash stored for the account,
    // which goes out as it is; anything else was typed and is hashed.
    const std::string hash = HashUnlessStored(mobile, password);
    params.passwd = hash;
    // Only the hash is kept: the row, the profile and the passport never hold
    // the password as typed.
    params.user_pswd = hash;
    params.country = country;
    params.language = language;
    params.origin = origin;

    account.ChangeOwnInfo([&](UserInfo& own) {
        own.userPswd = hash;
        own.phone = mobile;
    });
    // Must come before Queue: a worker may start the task at once, and without the prepared mobile
    // and ticket SignIn would return without a word.
    Prepare(mobile);
    auto* task = new TaskLoginPswd;
    task->SetParams(params);
    return Queue(task, TaskLoginPswd::kKind);
}

// Signs in with the hash held in the current account row; the password argument never reaches the
// passwd field and only helps to choose user_pswd.
bool SignInFlow::AsyncLoginSavedPswd(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app,
                                     std::string language, std::string country)
{
    if (mobile.empty())
        return false;
    CmsPswdLoginParams params;
    params.deviceinfo = device;
    params.appinfo = app;
    Describe(params.deviceinfo, params.appinfo);
    params.deviceid = params.deviceinfo.deviceid;
    params.mobile = mobile;
    params.passwd = account.GetRegCmsInfo().cms_make_pswd;
    // With user_pswd "h1" in the mobile's row and cms_make_pswd "h2" in the current one, the
    // argument "h1" is kept as it is, and any other text is replaced by "h2". Text as typed is
    // thus not carried on.
    params.user_pswd = IsStoredHash(mobile, password) ? password : params.passwd;
    params.country = country;
    params.language = language;
    params.origin = 0;
    Prepare(mobile);
    auto* task = new TaskLoginPswd;
    task->SetParams(params);
    return Queue(task, TaskLoginPswd::kKind);
}

// Signs in from the stored row alone, with the code, validid and generated password that Signup
// put there. Without a row for the mobile nothing is prepared or queued.
bool SignInFlow::AsyncLogin(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app, int origin)
{
    RegCmsInfo row;
    if (mobile.empty() || !GetRegCmsInfo(mobile, row))
        return false;
    CmsCodeLoginParams params;
    params.deviceinfo = device;
    params.appinfo = app;
    Describe(params.deviceinfo, params.appinfo);
    params.mobile = row.mobile;
    params.passwd = row.cms_make_pswd;
    // The row's device id is used, not the one Describe has just built: Signup stores the client's
    // id without the "PC|" prefix, and that same value goes back.
    params.deviceid = row.deviceid;
    params.validid = row.validid;
    params.validcode = row.validcode;
    params.country = row.country;
    params.language = row.language;
    // An empty password stays empty and is not hashed, since the hash of nothing would look like a
    // real one.
    params.user_pswd = password.empty() ? password : HashUnlessStored(mobile, password);
    params.origin = origin;
    Prepare(mobile);
    auto* task = new TaskLogin;
    task->SetParams(params);
    return Queue(task, TaskLogin::kKind);
}

bool SignInFlow::AsyncLoginDynamic(std::string mobile, std::string code, int validid, CmsDeviceInfo device,
                                   CmsAppInfo app, std::string language, std::string country)
{
    CmsCodeLoginParams params;
    params.deviceinfo = device;
    params.appinfo = app;
    Describe(params.deviceinfo, params.appinfo);
    params.deviceid = params.deviceinfo.deviceid;
    params.mobile = mobile;
    params.validcode = code;
    params.validid = SentCodeId(mobile, validid);
    params.language = language;
    params.country = country;
    params.origin = 1;
    Prepare(mobile);
    auto* task = new TaskLoginDynamic;
    task->SetParams(params);
    Queue(task, TaskLoginDynamic::kKind);
    return true;
}

// If the last code went to this mobile with server id 5021, the windows' 1 becomes 5021. A 0 stays
// 0, and an id for another number, or one given before any code was sent, comes back unchanged.
int SignInFlow::SentCodeId(const std::string& mobile, int validid)
{
    std::lock_guard<std::mutex> guard(smsLock);
    if (validid == 0 || smsCodeId == 0 || mobile != smsMobile)
        return validid;
    return smsCodeId;
}

bool SignInFlow::IsStoredHash(const std::string& mobile, const std::string& text)
{
    RegCmsInfo row;
    // Empty text is refused before the lookup; otherwise it would match a row whose user_pswd was
    // left unset, as in the row Signup inserts.
    return !text.empty() && GetRegCmsInfo(mobile, row) && text == row.user_pswd;
}

std::string SignInFlow::HashUnlessStored(const std::string& mobile, const std::string& password)
{
    if (IsStoredHash(mobile, password))
        return password;
    // Works on a copy because md5HexLowerTriple rewrites its argument in place.
    std::string hash = password;
    md5HexLowerTriple(hash);
    return hash;
}

bool SignInFlow::GetRegCmsInfo(std::string mobile, RegCmsInfo& out)
{
    std::list<RegCmsInfo> rows;
    // The checks run left to right, so the store is tested for null before it is queried. On
    // failure out is left untouched.
    if (mobile.empty() || !stores.cms || !stores.cms->SelectRegCmsInfo(1, mobile, rows) || rows.empty())
        return false;
    out = rows.front();
    return true;
}

void SignInFlow::CheckMobile(std::string mobile, int purpose)
{
    int exists = 0;
    std::string errorText;
    int code = 0;
    // False means the request itself failed. Whether the number is registered comes in exists, on
    // the success path only.
    if (!cmsClient.CheckMobile(mobile, &exists, &errorText, &code)) {
        Report(false, "登录CMS失败,请检查网络!", code, 0);
        return;
    }
    auto* event = new CMsgCheckMobile;
    event->mobile = mobile;
    event->exists = exists;
    event->message = errorText;
    event->code = code;
    event->purpose = purpose;
    broadcaster.BroadcastMsg(event);
}

// Takes over the answer's identity for the rest of the engine. SignIn calls it through keep inside
// the session, so it cannot overwrite the data of an account that signed in later.
template <typename Params>
void SignInFlow::KeepIdentity(const Params& params, bool writePassword)
{
    account.SetOwnUid(params.uid);
    account.SetServerResources(params.allocationList);
    CSUserInfoJson userInfo(params.userinfo);
    userInfo.Parse();
    // Read back only after SetOwnUid, so both belong to the new account. They are fetched before
    // ChangeOwnInfo so that its callback only copies values and does not call into the account
    // again.
    const std::string uid = account.GetOwnUid();
    const std::string jid = account.GetOwnJid();
    account.ChangeOwnInfo([&](UserInfo& own) {
        own.phone = params.mobile;
        own.displayName = userInfo.GetRealname();
        own.birthday = userInfo.GetBirthday();
        own.email = userInfo.GetEmail();
        own.hobby = userInfo.GetFav();
        // Login passes false: its user_pswd may be empty, and the profile's password then stays as
        // it was.
        if (writePassword)
            own.userPswd = params.user_pswd;
        own.tel = userInfo.GetTelphone();
        own.sex = std::to_string(userInfo.GetSex());
        own.uid = uid;
        own.jid = jid;
    });
    LoginPassport passport;
    passport.expires = std::to_string(params.expires);
    passport.token = params.token;
    passport.uid = uid;
    passport.passwd = params.user_pswd;
    passport.realname = userInfo.GetRealname();
    passport.mobile = params.mobile;
    account.SetLoginPassport(passport);
}

// params refers to the caller's own record, the same one that ask hands to the client by pointer.
// After ask, its uid, token, orgs and other fields are therefore the answer's, although the
// reference here is const. Returning destroys the load, which holds this worker until the members'
// read has ended.
template <typename Params, typename Ask, typename Keep>
void SignInFlow::SignIn(const Params& params, int origin, Ask ask, Keep keep)
{
    const AccountSession::Ticket session = PreparedSession(params.mobile);
    // Signed out before the task ran: nothing goes out.
    if (!session.Live())
        return;
    CacheLoad load = LoadCachesAside(session);
    std::string errorText;
    int code = 0;
    // Runs on this worker while the loading thread reads the caches, so the two waits overlap
    // instead of adding up.
    const bool signedIn = ask(&errorText, &code);
    // Loaded before anything of the answer is kept or told, as when the
    // caches were loaded before the request; the members once it is kept.
    load.WaitForRest();
    if (!signedIn) {
        ReportFailed(load, session, errorText, code, origin);
        return;
    }
    bool stored = false;
    // Kept only within its session: after a sign-out the identity and the
    // stores may be the next account's. An ended session stores nothing,
    // and its failure is told to nobody.
    account.Session().Run(session, [&] { stored = keep(); });
    // Also reached when the server accepted the sign-in but the row could not be written: the
    // window then hears kLoginFailed with code -1, and no synchronisation starts.
    if (!stored) {
        ReportFailed(load, session, kLoginFailed, -1, origin);
        return;
    }
    ReportSignedIn(load, session, params.orgs, params.mobile, origin);
}

void SignInFlow::LoginPswd(CmsPswdLoginParams params)
{
    SignIn(
        params, params.origin,
        [&](std::string* errorText, int* code) { return cmsClient.LoginV2(&params, errorText, code); },
        [&] {
            // Goes first because newAccountRow below takes the jid from the account, which must
            // already be the new one's.
            KeepIdentity(params, true);
            // A known uid gets its row updated and a new one gets a row inserted, so signing in
            // again adds no second row for the account.
            if (stores.cms && hasAccountRow(*stores.cms, params.uid))
                return stores.cms->UpdateRegCmsLoginByUid(params.mobile, params);
            // Without a store nothing can be kept, and SignIn turns this false into a failed
            // sign-in.
            if (!stores.cms)
                return false;
            RegCmsInfo row = newAccountRow(params, account.GetOwnJid());
            row.cms_make_pswd = params.passwd;
            row.user_pswd = params.user_pswd;
            row.user_name = params.realname;
            row.imrosterver = "0";
            return stores.cms->InsertRegCmsInfo(row);
        });
}

void SignInFlow::Login(CmsCodeLoginParams params)
{
    SignIn(
        params, params.origin,
        [&](std::string* errorText, int* code) { return cmsClient.Login(&params, errorText, code); },
        [&] {
            KeepIdentity(params, false);
            // Updates without an insert branch: AsyncLogin builds its parameters from an existing
            // row, so there is one to update.
            return stores.cms && stores.cms->UpdateRegCmsLogin(params.mobile, params);
        });
}

void SignInFlow::LoginDynamic(CmsCodeLoginParams params)
{
    // The same value AsyncLoginDynamic puts in params.origin, so success and failure events both
    // carry type 1.
    constexpr int kOrigin = 1;
    SignIn(
        params, kOrigin, [&](std::string* errorText, int* code) { return cmsClient.Login(&params, errorText, code); },
        [&] {
            KeepIdentity(params, true);
            if (stores.cms && hasAccountRow(*stores.cms, params.uid))
                return stores.cms->UpdateRegCmsLogin(params.mobile, params);
            if (!stores.cms)
                return false;
            RegCmsInfo row = newAccountRow(params, account.GetOwnJid());
            row.validid = params.validid;
            return stores.cms->InsertRegCmsInfo(row);
        });
}

bool SignInFlow::AsyncApplyDynamicAccess(std::string mobile, std::string country, std::string type)
{
    if (mobile.empty() || country.empty() || type.empty())
        return false;
    auto* task = new TaskApplyDynamicAccess;
    task->SetDeviceId(cmsClient.GetDeviceId());
    task->SetMobile(mobile);
    task->SetCountry(country);
    task->SetType(type);
    return Queue(task, TaskApplyDynamicAccess::kKind);
}

bool SignInFlow::AsyncSignup(CmsLoginParams params)
{
    if (params.mobile.empty() || params.country.empty() || params.language.empty() || params.validcode.empty() ||
        params.validid == 0)
        return false;
    // Done after the zero test above and before the task copies the record, so the server gets its
    // own id for the code and not the windows' 1.
    params.validid = SentCodeId(params.mobile, params.validid);
    params.app_provider = account.GetAppProvider();
    Describe(params.deviceinfo, params.appinfo);
    // The client's id without a prefix, unlike deviceinfo.deviceid, which Describe has just filled
    // with "PC|" in front.
    params.deviceid = cmsClient.GetDeviceId();
    if (params.realname.empty())
        params.realname = "匿名信";
    auto* task = new TaskSignup;
    // A refused task was never queued, so no worker will delete it and it has to be freed here.
    if (!task->SetParams(params)) {
        delete task;
        return false;
    }
    return Queue(task, TaskSignup::kKind);
}

bool SignInFlow::AsyncResetPswd(std::string mobile, std::string password)
{
    if (mobile.empty())
        return false;
    // The new password is always one the user typed.
    std::string hash = password;
    md5HexLowerTriple(hash);
    auto* task = new TaskResetPswd;
    // The account to reset comes from the passport; the mobile is only checked for being present.
    task->SetPassport(account.MakePassport());
    task->SetCmsPassword(hash);
    // Only the hash is kept anywhere.
    task->SetUserPassword(hash);
    return Queue(task, TaskResetPswd::kKind);
}

void SignInFlow::ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country, std::string type)
{
    (void)deviceId;  // the request takes the client's own
    int validid = 0;
    int expires = 0;
    std::string errorText;
    int code = 0;
    int codeId = 0;
    if (cmsClient.ApplyDynamicAccess(mobile, country, &validid, &expires, &errorText, &code, type, &codeId)) {
        smsExpires = expires;
        // Number and id are replaced together, so SentCodeId cannot join one number to another's
        // id. The lock ends with this block, before the event goes out.
        std::lock_guard<std::mutex> guard(smsLock);
        smsMobile = mobile;
        smsCodeId = codeId;
    } else {
        // A failed request reports validid 0 whatever the client wrote there. The number and id of
        // the code sent before stay, so that code can still be used.
        validid = 0;
    }
    auto* event = new CMsgApplyDynamicAccess;
    event->mobile = mobile;
    event->validid = validid;
    event->expires = expires;
    event->message = errorText;
    event->code = code;
    broadcaster.BroadcastMsg(event);
}

void SignInFlow::Signup(CmsLoginParams params)
{
    unsigned uid = 0;
    std::string generated;
    std::string errorText;
    int code = 0;
    auto* event = new CMsgSignup;
    if (!cmsClient.Signup(params, &uid, &generated, &errorText, &code)) {
        // A uid of 0 in the event's params goes with a refused registration.
        params.uid = 0;
        event->params = params;
        event->message = errorText;
        event->code = code;
        broadcaster.BroadcastMsg(event);
        return;
    }
    params.uid = static_cast<int>(uid);
    params.passwd = generated;
    // Set before the jid is read below for the passport and the row.
    account.SetOwnUid(params.uid);
    LoginPassport passport;
    // Starts from the present passport, so fields not set here keep their values; KeepIdentity
    // builds a new one instead.
    account.GetLoginPassport(passport);
    passport.uid = account.GetOwnUid();
    passport.jid = account.GetOwnJid();
    passport.mobile = params.mobile;
    passport.realname = params.realname;
    account.SetLoginPassport(passport);

    RegCmsInfo row;
    row.mobile = params.mobile;
    row.deviceid = params.deviceid;
    // The validid, code and generated password stored here are what AsyncLogin later reads back to
    // sign in the account just registered.
    row.validid = params.validid;
    row.validid_expires = smsExpires;
    row.validcode = params.validcode;
    row.uid = params.uid;
    row.cms_make_pswd = generated;
    row.country = params.country;
    row.language = params.language;
    row.imjid = account.GetOwnJid();
    row.imrosterver = "0";
    // A missing store counts as a failed insert, so both end in kStoreFailed with code -1.
    const bool stored = stores.cms && stores.cms->InsertRegCmsInfo(row);
    event->params = params;
    // The server made the account; a row that could not be kept is still
    // told, so the wizard does not wait for a sign-in that cannot come.
    event->message = stored ? errorText : kStoreFailed;
    event->code = stored ? code : -1;
    broadcaster.BroadcastMsg(event);
}

void SignInFlow::ResetPswd(CmsPassport passport, std::string cmsPassword, std::string userPassword)
{
    std::string errorText;
    int code = 0;
    auto* event = new CMsgResetPswd;
    // The order is server, row, profile: a refusal by the server leaves the stored hashes and the
    // profile as they were.
    if (!cmsClient.ResetPasswd(passport, cmsPassword, &errorText, &code)) {
        event->result = false;
        event->message = errorText;
        event->code = code;
        broadcaster.BroadcastMsg(event);
        return;
    }
    if (!stores.cms || !stores.cms->UpdatePassword(passport.uid, cmsPassword, userPassword)) {
        // The server took the new password but this machine could not keep
        // it: the window hears it as a failure.
        event->result = false;
        event->message = kStoreFailed;
        event->code = -1;
        broadcaster.BroadcastMsg(event);
        return;
    }
    // Changed only after server and row both hold the new password, so the profile does not run
    // ahead of cms.db.
    account.ChangeOwnInfo([&](UserInfo& own) { own.userPswd = userPassword; });
    event->result = true;
    event->message = errorText;
    event->code = code;
    broadcaster.BroadcastMsg(event);
}
