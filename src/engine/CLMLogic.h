#pragma once

#include <string>

#include "engine/AccountSession.h"
#include "records/CmsCodeLoginParams.h"
#include "records/CmsGroupVersions.h"
#include "records/CmsLoginParams.h"
#include "records/CmsPassport.h"
#include "records/CmsPswdLoginParams.h"
#include "records/UserInfoMask.h"
#include "records/RosterInfo.h"
#include "records/UserInfo.h"

// The engine's directory-server operations, each run on a task-pool worker by
// one task class. They report their outcome as engine events (or to a
// registered callback object), never through a result.
class CLMLogic {
public:
    virtual ~CLMLogic() = default;
    virtual void CheckMobile(std::string mobile, int purpose) = 0;
    virtual void ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country,
                                    std::string type) = 0;
    virtual void Signup(CmsLoginParams params) = 0;
    virtual void Login(CmsCodeLoginParams params) = 0;
    virtual void LoginPswd(CmsPswdLoginParams params) = 0;
    virtual void LoginDynamic(CmsCodeLoginParams params) = 0;
    virtual void ResetPswd(CmsPassport passport, std::string cmsPassword, std::string userPassword) = 0;
    virtual void GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions) = 0;
    virtual void GetRosterAppear(RosterInfo roster) = 0;
    virtual void GetSelfAppear(UserInfo info, AccountSession::Ticket session) = 0;
    virtual void GetCmsUserInfo(CmsPassport passport, int uid, std::string key, AccountSession::Ticket session) = 0;
    virtual void GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key,
                            AccountSession::Ticket session) = 0;
    // For the session that asked; nothing of an ended one is sent or kept.
    virtual void UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info,
                                AccountSession::Ticket session) = 0;
};
