#include "engine/SignInFlow.h"

#include "engine/EngineLog.h"

SignInFlow::SignInFlow(CSCmsClient& cmsClientRef, CSTaskPool& taskPoolRef, AccountData& accountRef,
                       ChatConnection& connectionRef, EventBroadcaster& broadcasterRef)
    : cmsClient(cmsClientRef),
      taskPool(taskPoolRef),
      account(accountRef),
      connection(connectionRef),
      broadcaster(broadcasterRef)
{
}

bool SignInFlow::AsyncCheckMobile(std::string mobile, int purpose)
{
    (void)mobile;
    (void)purpose;
    logNotBuilt("AsyncCheckMobile");
    return false;
}

bool SignInFlow::AsyncLoginPswd(std::string mobile, std::string password)
{
    (void)mobile;
    (void)password;
    logNotBuilt("AsyncLoginPswd");
    return false;
}

void SignInFlow::CheckMobile(std::string mobile, int purpose)
{
    (void)mobile;
    (void)purpose;
    logNotBuilt("CheckMobile");
}

void SignInFlow::ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country,
                                    std::string type)
{
    (void)deviceId;
    (void)mobile;
    (void)country;
    (void)type;
    logNotBuilt("ApplyDynamicAccess");
}

void SignInFlow::Signup(CmsLoginParams params)
{
    (void)params;
    logNotBuilt("Signup");
}

void SignInFlow::Login(CmsCodeLoginParams params)
{
    (void)params;
    logNotBuilt("Login");
}

void SignInFlow::LoginPswd(CmsPswdLoginParams params)
{
    (void)params;
    logNotBuilt("LoginPswd");
}

void SignInFlow::LoginDynamic(CmsCodeLoginParams params)
{
    (void)params;
    logNotBuilt("LoginDynamic");
}

void SignInFlow::ResetPswd(CmsPassport passport, std::string cmsPassword, std::string userPassword)
{
    (void)passport;
    (void)cmsPassword;
    (void)userPassword;
    logNotBuilt("ResetPswd");
}
