#pragma once

#include <string>

#include "directory/CSCmsClient.h"
#include "directory/records/CmsCodeLoginParams.h"
#include "directory/records/CmsLoginParams.h"
#include "directory/records/CmsPassport.h"
#include "directory/records/CmsPswdLoginParams.h"
#include "engine/AccountData.h"
#include "engine/CSTaskPool.h"
#include "engine/ChatConnection.h"
#include "engine/EventBroadcaster.h"

// The directory-server sign-in roads (check number, password, saved hash,
// SMS code), registration and password reset. The Async entries queue a task
// on the pool; the task-pool halves run on a worker and report by event.
class SignInFlow {
public:
    SignInFlow(CSCmsClient& cmsClient, CSTaskPool& taskPool, AccountData& account, ChatConnection& connection,
               EventBroadcaster& broadcaster);

    // Not built yet.
    bool AsyncCheckMobile(std::string mobile, int purpose);
    bool AsyncLoginPswd(std::string mobile, std::string password);
    void CheckMobile(std::string mobile, int purpose);
    void ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country, std::string type);
    void Signup(CmsLoginParams params);
    void Login(CmsCodeLoginParams params);
    void LoginPswd(CmsPswdLoginParams params);
    void LoginDynamic(CmsCodeLoginParams params);
    void ResetPswd(CmsPassport passport, std::string cmsPassword, std::string userPassword);

private:
    CSCmsClient& cmsClient;
    CSTaskPool& taskPool;
    AccountData& account;
    ChatConnection& connection;
    EventBroadcaster& broadcaster;
};
