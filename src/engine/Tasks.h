/*
 * Carries requests to the engine as objects: a creator builds a task, fills it through its setters
 * and hands it to the pool, where Run later does the work from the stored values. The inline
 * setters assign their argument to a member, so the creator's own variable may change or go away
 * before Run. The fields have no lock of their own, so all input has to be set before the task is
 * handed over.
 */
#pragma once

#include <string>

#include "records/CmsCodeLoginParams.h"
#include "records/CmsGroupVersions.h"
#include "records/CmsLoginParams.h"
#include "records/CmsPassport.h"
#include "records/CmsPswdLoginParams.h"
#include "records/UserInfoMask.h"
#include "engine/AccountSession.h"
#include "engine/TaskBase.h"
#include "records/CardInfo.h"
#include "records/RosterInfo.h"
#include "records/UserInfo.h"

// The task classes of the pool, with the kinds their creators give them.
// Every Run returns false and calls nothing without a target; setters that
// refuse a value store nothing, and the task then runs with its default.

// Ends the worker that takes it; never run.
class TaskExit : public TaskBase {
public:
    // The other kinds declared here start at 3, so 0 cannot be mistaken for one of them.
    static constexpr int kKind = 0;
    bool Run() override { return false; }
};

// The number can be refused, so the result of SetMobile has to be looked at before the task is
// queued. The purpose is stored as given, and is 0 when it is not set.
class TaskCheckMobile : public TaskBase {
public:
    static constexpr int kKind = 3;
    bool SetMobile(const std::string& value);
    void SetType(int value) { purpose = value; }
    int GetType() const { return purpose; }
    bool Run() override;

private:
    std::string mobile;
    int purpose = 0;
};

// The four texts are set one by one and each setter reports for itself: a refused country does not
// undo a mobile number already stored. The creator has to check all four results.
class TaskApplyDynamicAccess : public TaskBase {
public:
    static constexpr int kKind = 4;
    bool SetMobile(const std::string& value);
    bool SetDeviceId(const std::string& value);
    bool SetType(const std::string& value);
    bool SetCountry(const std::string& value);
    bool Run() override;

private:
    std::string mobile;
    std::string deviceId;
    std::string type;
    std::string country;
};

// The record is taken or refused whole, so GetParams after a refusal still gives the earlier
// record, or the default one.
class TaskSignup : public TaskBase {
public:
    static constexpr int kKind = 5;
    bool SetParams(const CmsLoginParams& value);
    const CmsLoginParams& GetParams() const { return params; }
    bool Run() override;

private:
    CmsLoginParams params;
};

// Shares its record type with TaskLoginDynamic. The two differ in what SetParams accepts, so a
// record that one takes may be refused by the other.
class TaskLogin : public TaskBase {
public:
    static constexpr int kKind = 6;
    bool SetParams(const CmsCodeLoginParams& value);
    const CmsCodeLoginParams& GetParams() const { return params; }
    bool Run() override;

private:
    CmsCodeLoginParams params;
};

// None of the setters reports a refusal, so a password left out reaches Run as an empty string.
class TaskResetPswd : public TaskBase {
public:
    static constexpr int kKind = 7;
    void SetPassport(const CmsPassport& value) { passport = value; }
    void SetCmsPassword(const std::string& value) { cmsPassword = value; }
    void SetUserPassword(const std::string& value) { userPassword = value; }
    bool Run() override;

private:
    CmsPassport passport;
    std::string cmsPassword;
    std::string userPassword;
};

// A uid that is not set reaches Run as 0. The ticket is separate from the passport: setting one
// does not fill in the other.
class TaskGetCmsUserInfo : public TaskBase {
public:
    static constexpr int kKind = 10;
    void SetKey(const std::string& value) { key = value; }
    void SetPassport(const CmsPassport& value) { passport = value; }
    void SetUid(int value) { uid = value; }
    void SetSession(const AccountSession::Ticket& value) { session = value; }
    bool Run() override;

private:
    std::string key;
    CmsPassport passport;
    int uid = 0;
    AccountSession::Ticket session;
};

// Works from the versions handed in here, so they have to be set together with the passport before
// the task is queued.
class TaskGetStructGroupsBat : public TaskBase {
public:
    static constexpr int kKind = 12;
    void SetPassport(const CmsPassport& value) { passport = value; }
    void SetGroupVersions(const CmsGroupVersions& value) { versions = value; }
    bool Run() override;

private:
    CmsPassport passport;
    CmsGroupVersions versions;
};

// The three ids start at 0 and are stored unchecked, so an id the creator leaves out cannot be
// told from one set to 0.
class TaskGetOguInfo : public TaskBase {
public:
    static constexpr int kKind = 16;
    void SetKey(const std::string& value) { key = value; }
    void SetPassport(const CmsPassport& value) { passport = value; }
    void SetOrgId(int value) { orgid = value; }
    void SetGrpId(int value) { grpid = value; }
    void SetUid(int value) { uid = value; }
    void SetSession(const AccountSession::Ticket& value) { session = value; }
    bool Run() override;

private:
    std::string key;
    CmsPassport passport;
    int orgid = 0;
    int grpid = 0;
    int uid = 0;
    AccountSession::Ticket session;
};

// Unlike the two logins that take a code record, SetParams here returns nothing: the creator
// learns of a bad record only from what Run does.
class TaskLoginPswd : public TaskBase {
public:
    static constexpr int kKind = 34;
    void SetParams(const CmsPswdLoginParams& value) { params = value; }
    bool Run() override;

private:
    CmsPswdLoginParams params;
};

class TaskLoginDynamic : public TaskBase {
public:
    static constexpr int kKind = 35;
    // Unlike TaskLogin, an empty CMS password is accepted.
    bool SetParams(const CmsCodeLoginParams& value);
    const CmsCodeLoginParams& GetParams() const { return params; }
    bool Run() override;

private:
    CmsCodeLoginParams params;
};

class TaskGetRosterAppear : public TaskBase {
public:
    static constexpr int kKind = 36;
    void SetRosterInfo(const RosterInfo& value) { roster = value; }
    // Calls nothing: the roster picture is fetched elsewhere.
    bool Run() override { return target != nullptr; }

private:
    RosterInfo roster;
};

// The user record is a snapshot: changes made to the creator's record after SetUserInfo do not
// reach the task.
class TaskGetSelfAppear : public TaskBase {
public:
    static constexpr int kKind = 37;
    void SetUserInfo(const UserInfo& value) { info = value; }
    void SetSession(const AccountSession::Ticket& value) { session = value; }
    bool Run() override;

private:
    UserInfo info;
    AccountSession::Ticket session;
};

// The new values and the flags are set separately and nothing here compares them, so the creator
// has to keep the two in step.
class TaskUpdateUserInfo : public TaskBase {
public:
    static constexpr int kKind = 39;
    void SetPassport(const CmsPassport& value) { passport = value; }
    void SetUserInfo(const UserInfo& value) { info = value; }
    void SetChangeFlags(const UserInfoMask& value) { flags = value; }
    void SetSession(const AccountSession::Ticket& value) { session = value; }
    bool Run() override;

private:
    CmsPassport passport;
    UserInfo info;
    UserInfoMask flags;
    AccountSession::Ticket session;
};

// Nothing creates the two below; they call nothing.
class TaskSetName : public TaskBase {
public:
    void SetPassport(const CmsPassport& value) { passport = value; }
    bool SetType(int value);  // -2 to 1
    void SetOldName(const std::string& value) { oldName = value; }
    // A refused name leaves newName as it was, empty if none was stored before.
    bool SetNewName(const std::string& value);
    bool Run() override { return target != nullptr; }

private:
    CmsPassport passport;
    int type = 0;
    std::string oldName;
    std::string newName;
};

class TaskGetCardApper : public TaskBase {
public:
    void SetCardInfo(const CardInfo& value) { card = value; }
    bool Run() override { return target != nullptr; }

private:
    CardInfo card;
};
