#pragma once

#include <atomic>
#include <future>
#include <mutex>
#include <string>

#include "directory/CSCmsClient.h"
#include "engine/EngineStores.h"
#include "records/CmsAppInfo.h"
#include "records/CmsCodeLoginParams.h"
#include "records/CmsDeviceInfo.h"
#include "records/CmsLoginParams.h"
#include "records/CmsPassport.h"
#include "records/CmsPswdLoginParams.h"
#include "engine/AccountData.h"
#include "engine/CSTaskPool.h"
#include "engine/ContactCaches.h"
#include "engine/EventBroadcaster.h"
#include "engine/OrgSync.h"
#include "store/RegCmsInfo.h"

class CLMLogic;

// The directory-server sign-in roads (number check, password, remembered
// hash, the account just registered, SMS code), registration and password
// reset. The Async entries run on the GUI thread and queue a task for
// `logic`, whose halves run here on a pool worker and report by event.
class SignInFlow {
public:
    SignInFlow(CSCmsClient& cmsClient, CSTaskPool& taskPool, CLMLogic& logic, AccountData& account,
               ContactCaches& caches, OrgSync& orgSync, EventBroadcaster& broadcaster, const EngineStores& stores);

    // ---- GUI thread: true when the task was queued
    bool AsyncCheckMobile(std::string mobile, int purpose);
    bool AsyncLoginPswd(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app, int origin,
                        std::string language, std::string country);
    // The sign-in panel's form: origin 0, language "zh", country "cn".
    bool AsyncLoginPswd(std::string mobile, std::string password);
    bool AsyncLoginSavedPswd(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app,
                             std::string language, std::string country);
    bool AsyncLogin(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app, int origin);
    bool AsyncLoginDynamic(std::string mobile, std::string code, int validid, CmsDeviceInfo device, CmsAppInfo app,
                           std::string language, std::string country);
    // Registration and reset (the wizard asks with country "cn", type "SMS").
    bool AsyncApplyDynamicAccess(std::string mobile, std::string country, std::string type);
    bool AsyncSignup(CmsLoginParams params);
    bool AsyncResetPswd(std::string mobile, std::string password);
    // The first account row of the mobile in cms.db.
    bool GetRegCmsInfo(std::string mobile, RegCmsInfo& out);

    // ---- Pool workers
    void CheckMobile(std::string mobile, int purpose);
    void LoginPswd(CmsPswdLoginParams params);
    void Login(CmsCodeLoginParams params);
    void LoginDynamic(CmsCodeLoginParams params);

    void ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country, std::string type);
    void Signup(CmsLoginParams params);
    void ResetPswd(CmsPassport passport, std::string cmsPassword, std::string userPassword);

private:
    const EngineStores stores;
    void Describe(CmsDeviceInfo& device, CmsAppInfo& app);
    // The id of the code last sent to the mobile, for the id the windows
    // hand in (0, no code, stays 0).
    int SentCodeId(const std::string& mobile, int validid);
    // Whether the text is the password hash kept in the account row of the
    // mobile. A stored hash is told from a typed password by where it comes
    // from, never by its shape: a typed password may look like a hash.
    bool IsStoredHash(const std::string& mobile, const std::string& text);
    // The password as the directory server takes it: a stored hash as it
    // is, a typed password hashed.
    std::string HashUnlessStored(const std::string& mobile, const std::string& password);
    // Current mobile and sign-in history, before every sign-in task, and
    // the session it begins; the caches are then loaded by the task.
    void Prepare(const std::string& mobile);
    // The session that the last sign-in of the mobile began; a task of
    // another account, or of a session that ended, gets one that is over.
    AccountSession::Ticket PreparedSession(const std::string& mobile);
    // The load of the caches of the account prepared last, on a thread of
    // its own. Every cache but the members is read while the sign-in request
    // is out, and waited for before anything of the answer is kept or told.
    // The members (an organisation of tens of thousands takes a while to
    // read, and the read holds cms.db) are read once the answer is kept,
    // beside the chat sign-in the windows then start; until they are in,
    // every use of them waits (ContactCaches::BeginMemberLoad). The load
    // always ends: its members are read at the latest when it goes.
    class CacheLoad {
    public:
        CacheLoad() = default;
        CacheLoad(std::promise<void> go, std::future<void> rest, std::future<void> done);
        CacheLoad(const CacheLoad&) = delete;
        CacheLoad& operator=(const CacheLoad&) = delete;
        ~CacheLoad();
        // Every cache but the members is in.
        void WaitForRest();
        // Lets the members' read begin (once); it does not wait for it.
        // Before the outcome is told: a listener of the event may read them.
        void StartMembers();
        // Starts the members' read when not yet begun and waits for its end.
        void WaitForMembers();

    private:
        bool pending = false;
        std::promise<void> go;
        std::future<void> rest;
        std::future<void> done;
    };
    // Nothing to load when no account was prepared.
    CacheLoad LoadCachesAside(const AccountSession::Ticket& session);
    bool Queue(TaskBase* task, int kind);
    // Identity, servers, own profile and passport from a sign-in answer.
    template <typename Params>
    void KeepIdentity(const Params& params, bool writePassword);
    void Report(bool result, const std::string& text, int code, int origin);
    // The outcome of a sign-in that loads the caches aside, told only while
    // its session lasts. A failure lets the members' read begin first; a
    // success then synchronises the organisations from the loaded tree.
    void ReportFailed(CacheLoad& load, const AccountSession::Ticket& session, const std::string& text, int code,
                      int origin);
    void ReportSignedIn(CacheLoad& load, const AccountSession::Ticket& session, const std::string& orgs,
                        const std::string& mobile, int origin);
    // The steps of every sign-in: ask(&errorText, &code) asks the directory
    // beside the caches' load, and a refusal is told with the directory's
    // text; keep() keeps the answer within the session, true when stored.
    template <typename Params, typename Ask, typename Keep>
    void SignIn(const Params& params, int origin, Ask ask, Keep keep);

    CSCmsClient& cmsClient;
    CSTaskPool& taskPool;
    CLMLogic& logic;
    AccountData& account;
    ContactCaches& caches;
    OrgSync& orgSync;
    EventBroadcaster& broadcaster;
    std::atomic<int> smsExpires{0};  // of the last SMS code sent
    std::atomic<bool> cachesToLoad{false};
    std::mutex preparedLock;
    std::string preparedMobile;
    AccountSession::Ticket preparedSession;
    // The windows hold 1 for a sent code; the server's id of the last code
    // sent, and to which number, go back with the code the user typed.
    std::mutex smsLock;
    std::string smsMobile;
    int smsCodeId = 0;
};
