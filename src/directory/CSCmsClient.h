#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "directory/CmsRequestSource.h"
#include "records/CmsCodeLoginParams.h"
#include "records/CmsGroupInfo.h"
#include "records/CmsGroupVersions.h"
#include "records/CmsLoginParams.h"
#include "records/CmsMemberInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsMembersQuery.h"
#include "records/CmsOrgInfo.h"
#include "records/CmsPassport.h"
#include "records/CmsPswdLoginParams.h"
#include "records/CmsStructOrg.h"
#include "records/CmsVersionCheck.h"
#include "records/UserInfoMask.h"
#include "records/UserInfo.h"

class CSCmsRpcTable;
class CSWorkEx;

// The directory-server client: every request is one blocking JSON POST to
// the server URL, on the caller's thread. Requests return true when the
// server answered with result code 0 and every required field was there;
// nothing is thrown and nothing is logged.
class CSCmsClient {
public:
    CSCmsClient() = default;
    ~CSCmsClient();
    CSCmsClient(const CSCmsClient&) = delete;
    CSCmsClient& operator=(const CSCmsClient&) = delete;

    bool Init(CSCmsRpcTable* table);
    bool SetUrl(std::string url);
    void SetOwner(CSWorkEx* owner);
    // Upper-case MD5 of the first network adapter's name; cached once found.
    std::string GetDeviceId();
    void NotifyOwner(std::string caption, std::string text);
    // For good: every later request fails at once and those under way end
    // within about a second, whatever the servers do, so a stopping engine's
    // threads are not held by a directory or file server that does not answer.
    void Stop() { requests.stopped = true; }

    // Sign-in.
    bool Login(CmsCodeLoginParams* params, std::string* errorText, int* code);
    bool LoginV2(CmsPswdLoginParams* params, std::string* errorText, int* transportCode);

    // Accounts.
    bool CheckMobile(std::string mobile, int* exists, std::string* errorText, int* transportCode);
    // On success *sent is 1, the windows' mark of a sent code; codeId, when
    // given, gets the server's id of the code, which the sign-up and the
    // code sign-in must send back.
    bool ApplyDynamicAccess(std::string mobile, std::string country, int* sent, int* expires, std::string* errorText,
                            int* transportCode, std::string type, int* codeId = nullptr);
    bool Signup(CmsLoginParams params, unsigned* uid, std::string* passwd, std::string* errorText, int* code);
    bool ResetPasswd(CmsPassport passport, std::string passwd, std::string* errorText, int* transportCode);
    bool ApplyFindPasswd(std::string deviceid, std::string mobile, std::string type, int* validid, int* expires,
                         std::string* errorText);
    bool ConfirmFindPasswd(std::string deviceid, std::string mobile, std::string validcode, int validid,
                           std::string* passwd, int* uid, std::string* errorText);

    // Version check and feedback.
    bool CheckAppVersion(CmsVersionCheck* record, std::string* errorText);
    bool CommitFeedback(CmsPassport passport, const std::string& deviceid, const std::string& osidentifier,
                        const std::string& hardwareindentifier, const std::string& appVersion, std::string& content,
                        std::string* errorText, int* transportCode);

    // Organisation structure.
    bool GetStructGroupsV2(CmsPassport passport, CmsGroupVersions versions, std::list<CmsStructOrg>* structOrgs,
                           std::list<CmsOrgInfo>* orgs, std::list<CmsGroupInfo>* groups,
                           std::list<CmsMemberInfoEx>* members, std::string* errorText);
    bool GetStructGroups(CmsPassport passport, bool partUpdate, std::string* errorText);

    // Organisation changes.
    bool CreateOrg(CmsPassport passport, CmsOrgInfo org, CmsMemberInfo creator, unsigned* orgid, unsigned* grpid,
                   std::string* errorText);
    bool UpdateOrg(CmsPassport passport, CmsOrgInfo org, std::string* errorText);
    bool QuitOrg(CmsPassport passport, unsigned orgid, unsigned uid, std::string* errorText);
    bool SetAdmin(CmsPassport passport, unsigned orgid, std::list<unsigned> addUids, std::list<unsigned> delUids,
                  std::string* errorText);
    bool CreateGroup(CmsPassport passport, std::string name, unsigned pid, unsigned* grpid, uint64_t* version,
                     std::string* errorText);

    // Organisation queries.
    bool GetMembers(CmsMembersQuery* query, std::string* errorText, int* transportCode);
    bool GetAdmin(CmsPassport passport, unsigned orgid, std::list<CmsMemberInfo>* admins, std::string* errorText);
    bool GetAdminV2(CmsPassport passport, unsigned orgid, std::list<CmsMemberInfo>* admins, std::string* errorText);
    bool GetOrgInfo(CmsPassport passport, unsigned orgid, CmsOrgInfo* org, std::list<CmsMemberInfo>* admins,
                    std::string* errorText);
    bool GetOrgInfoV2(CmsPassport passport, unsigned orgid, CmsOrgInfo* org, std::list<CmsMemberInfoEx>* admins,
                      std::string* errorText);
    bool GetMemberInfo(CmsPassport passport, unsigned orgid, unsigned grpid, unsigned uid, CmsMemberInfo* member,
                       std::list<CmsGroupInfo>* groups, std::string* errorText, int* transportCode);
    bool GetMemberInfoV2(CmsPassport passport, unsigned orgid, unsigned grpid, unsigned uid, CmsMemberInfoEx* member,
                         std::list<CmsGroupInfo>* groups, std::string* errorText);
    bool GetMemberInfoByGrpid(CmsPassport passport, unsigned grpid, unsigned uid, CmsMemberInfo* member,
                              std::list<CmsGroupInfo>* groups, std::string* errorText);

    // Group requests.
    bool UpdateGroup(CmsPassport passport, unsigned grpid, std::string name, std::string* errorText);
    bool DeleteGroup(CmsPassport passport, unsigned grpid, std::string* errorText);
    bool QuitGroup(CmsPassport passport, unsigned grpid, unsigned uid, std::string* errorText);
    bool SetGroupMembers(CmsPassport passport, unsigned grpid, std::list<unsigned> addUids, std::list<unsigned> delUids,
                         std::string* errorText);
    bool OrderGroup(CmsPassport passport, unsigned grpid, int opetype, unsigned* location, std::string* errorText);
    bool GetGroupInfo(CmsPassport passport, unsigned grpid, CmsGroupInfo* info, std::string* errorText);
    bool OrderMember(CmsPassport passport, unsigned grpid, unsigned uid, int opetype, unsigned* location,
                     std::string* errorText);

    // Notifications (no passport, texts sent as given).
    bool Invite2Group(CmsMemberInfo member, CmsOrgInfo org, CmsGroupInfo group, std::string name,
                      std::string* errorText);
    bool AgreeInvite(CmsMemberInfo member, CmsOrgInfo org, std::string* errorText);
    bool DenyInvite(CmsOrgInfo org, std::string name, std::string mobile, std::string* errorText);
    bool StructGroupChanged(unsigned orgid, unsigned grpid, uint64_t version, std::string* errorText);

    // User profiles.
    bool CheckMobileV2(std::string mobile, int* exists, std::string* errorText);
    bool GetUidRealnameByMobile(CmsPassport passport, std::string mobile, int* uid, std::string* realname,
                                std::string* errorText);
    bool GetUserInfoV2(CmsPassport passport, CmsMemberInfo* member, std::string* errorText);
    bool GetUserInfo(CmsPassport passport, std::string* names, std::string* errorText);
    bool GetUserInfoBat(CmsPassport passport, std::list<std::string> uids, std::list<CmsMemberInfo>* members,
                        std::string* errorText);
    bool UpdateUserInfo(CmsPassport passport, const UserInfoMask* marks, const UserInfo* profile,
                        std::string* errorText, int* transportCode);
    bool ConfirmInvite(CmsPassport passport, unsigned grpid, std::string name, bool agree, std::string* errorText,
                       int* transportCode, int* resultCode);
    bool SetName(CmsPassport passport, int type, std::string oldname, std::string newname, std::string* errorText);
    bool UpdateMember(CmsPassport passport, CmsMemberInfo member, std::string* errorText, int* transportCode);

    // Multipart upload of one file to baseUrl + urlPath; on a 2xx answer its
    // body is appended to *answer. Any other outcome replaces *answer by the
    // error text (empty for a failed transfer; naming the status for a non-2xx
    // answer) and returns false.
    bool UploadFile(std::string baseUrl, std::string urlPath, std::string filePath, std::string* answer);

    // Whole-request time of the structure request, which can carry a large
    // directory; the connect time-out stays at 3 s.
    static const long kStructTimeoutMs = 60000;

private:
    CmsRequestSource requests;
    std::string url;
    std::string deviceId;
    std::mutex deviceIdMutex;
    CSWorkEx* owner = nullptr;
};
