/*
 * Turns queued tasks into calls on the engine. Setters check values while the task is being
 * filled, and Run, later on a worker, hands the stored copies to the target. A Run here returns
 * false without calling when the target is missing; true says only that the call was made, not
 * that the operation succeeded.
 */
#include "engine/Tasks.h"

#include "engine/CLMLogic.h"

namespace {

// An empty value is refused and the field keeps what it had, so a setter cannot clear a field set
// earlier.
bool setText(std::string& field, const std::string& value)
{
    if (value.empty())
        return false;
    field = value;
    return true;
}

}  // namespace

bool TaskCheckMobile::SetMobile(const std::string& value)
{
    return setText(mobile, value);
}

bool TaskCheckMobile::Run()
{
    if (!target || mobile.empty())
        return false;
    target->CheckMobile(mobile, purpose);
    return true;
}

bool TaskApplyDynamicAccess::SetMobile(const std::string& value)
{
    return setText(mobile, value);
}

bool TaskApplyDynamicAccess::SetDeviceId(const std::string& value)
{
    return setText(deviceId, value);
}

bool TaskApplyDynamicAccess::SetType(const std::string& value)
{
    return setText(type, value);
}

bool TaskApplyDynamicAccess::SetCountry(const std::string& value)
{
    return setText(country, value);
}

bool TaskApplyDynamicAccess::Run()
{
    // Tests the fields again because a refused setter leaves its field empty and its result may
    // have been ignored.
    if (!target || mobile.empty() || deviceId.empty() || type.empty() || country.empty())
        return false;
    target->ApplyDynamicAccess(deviceId, mobile, country, type);
    return true;
}

// All or nothing: one empty field and no part of the record is stored. validid is not tested here;
// AsyncSignup has already refused 0.
bool TaskSignup::SetParams(const CmsLoginParams& value)
{
    if (value.mobile.empty() || value.country.empty() || value.language.empty() || value.validcode.empty())
        return false;
    params = value;
    return true;
}

bool TaskSignup::Run()
{
    if (!target)
        return false;
    target->Signup(params);
    return true;
}

// Unlike TaskLoginDynamic, this needs passwd too, since the sign-in after registration sends the
// generated password along with the code.
bool TaskLogin::SetParams(const CmsCodeLoginParams& value)
{
    if (value.mobile.empty() || value.passwd.empty() || value.deviceid.empty() || value.validcode.empty() ||
        value.country.empty() || value.language.empty() || value.validid == 0)
        return false;
    params = value;
    return true;
}

bool TaskLogin::Run()
{
    if (!target)
        return false;
    target->Login(params);
    return true;
}

bool TaskResetPswd::Run()
{
    if (!target)
        return false;
    target->ResetPswd(passport, cmsPassword, userPassword);
    return true;
}

bool TaskGetCmsUserInfo::Run()
{
    if (!target)
        return false;
    target->GetCmsUserInfo(passport, uid, key, session);
    return true;
}

bool TaskGetStructGroupsBat::Run()
{
    if (!target)
        return false;
    target->GetStructGroupsBat(passport, versions);
    return true;
}

bool TaskGetOguInfo::Run()
{
    if (!target)
        return false;
    target->GetOguInfo(passport, orgid, grpid, uid, key, session);
    return true;
}

bool TaskLoginPswd::Run()
{
    if (!target)
        return false;
    target->LoginPswd(params);
    return true;
}

// Asks for no passwd: the SMS code stands in its place, and a validid of 0 means no code was sent.
bool TaskLoginDynamic::SetParams(const CmsCodeLoginParams& value)
{
    if (value.mobile.empty() || value.deviceid.empty() || value.validcode.empty() || value.country.empty() ||
        value.language.empty() || value.validid == 0)
        return false;
    params = value;
    return true;
}

bool TaskLoginDynamic::Run()
{
    if (!target)
        return false;
    target->LoginDynamic(params);
    return true;
}

bool TaskGetSelfAppear::Run()
{
    if (!target)
        return false;
    target->GetSelfAppear(info, session);
    return true;
}

bool TaskUpdateUserInfo::Run()
{
    if (!target)
        return false;
    target->UpdateUserInfo(passport, flags, info, session);
    return true;
}

// Accepts -2, -1, 0 and 1. Any other value, such as 2, is refused and the earlier type stays.
bool TaskSetName::SetType(int value)
{
    if (value < -2 || value > 1)
        return false;
    type = value;
    return true;
}

bool TaskSetName::SetNewName(const std::string& value)
{
    return setText(newName, value);
}
