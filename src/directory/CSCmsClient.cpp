/*
 * Sends the client's requests to the directory server and reads the answers. A typical method
 * checks its arguments, names a section and a call in a CmsRequest, fills Rawdata and lets
 * Exchange send it and judge the reply; then it copies the answer into the caller's pointers, or
 * returns false and names the bad value in errorText. Init and SetUrl must come first, because the
 * calls share the table in requests and the address in url. The helpers in the unnamed namespaces
 * hold bodies that several calls share. UploadFile takes another path and drives CSHttpClient
 * itself.
 */
#include "directory/CSCmsClient.h"

#include <climits>

#include "directory/CSCmsRpcTable.h"
#include "directory/CSUserInfoJson.h"
#include "directory/CSWorkEx.h"
#include "directory/CmsAnswerParsers.h"
#include "directory/CmsFields.h"
#include "directory/CmsJson.h"
#include "directory/CmsRequest.h"
#include "directory/CmsStructParsers.h"
#include "directory/CmsText.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSMd5.h"
#include "foundation/NetworkAdapters.h"

namespace {

// A passport counts as complete when uid, expires and token are all filled. expires is compared
// with 0 only, not with the clock, so a lapsed passport still passes here and is sent.
bool PassportOk(const CmsPassport& passport)
{
    return passport.uid != 0 && passport.expires != 0 && !passport.token.empty();
}

// Shared by sign-in, sign-up and the version check, so that the three describe the device alike.
// The values go in as they are, without conversion to UTF-8.
Json::Value DeviceInfoJson(const CmsDeviceInfo& info)
{
    Json::Value v(Json::objectValue);
    v["hardwareindentifier"] = info.hardwareindentifier;
    v["osidentifier"] = info.osidentifier;
    v["deviceid"] = info.deviceid;
    return v;
}

Json::Value AppInfoJson(const CmsAppInfo& info)
{
    Json::Value v(Json::objectValue);
    v["version_major"] = info.version_major;
    v["version_minor"] = info.version_minor;
    v["version_patch"] = info.version_patch;
    v["application"] = info.application;
    return v;
}

// An array of ids under key, left out entirely when the list is empty.
void PutUidArray(Json::Value& rawdata, const char* key, const std::list<unsigned>& uids)
{
    if (uids.empty())
        return;
    // operator[] creates the member as null and the first append turns it into an array. Without
    // the early return above, an empty list would therefore go out as null.
    Json::Value& array = rawdata[key];
    for (unsigned uid : uids)
        array.append(static_cast<Json::UInt>(uid));
}

// A required answer value was missing or of the wrong kind.
bool BadAnswer(std::string* errorText, const std::string& what)
{
    // errorText is optional. The result is false either way, so a caller can report and fail in a
    // single return statement.
    if (errorText)
        *errorText = CmsRequest::BadAnswerText(what);
    return false;
}

// A required answer value, or a failure naming it.
bool NeedInt(CmsFields& fields, const char* key, int* out, std::string* errorText)
{
    // BadAnswer runs only when the read fails, and its false becomes the result. If "exists" is
    // missing, the caller gets false and a text built from "exists".
    return fields.NeedInt(key, out) || BadAnswer(errorText, key);
}

bool NeedString(CmsFields& fields, const char* key, std::string* out, std::string* errorText)
{
    return fields.NeedString(key, out) || BadAnswer(errorText, key);
}

// Takes its text by value, so the conversion works on a copy and the caller's string keeps its
// encoding.
std::string ToUtf8(std::string text)
{
    CmsText::LocalToUtf8(&text);
    return text;
}

// The reverse direction, for answer text on its way to the caller; it also works on a copy.
std::string ToLocal(std::string text)
{
    CmsText::Utf8ToLocal(&text);
    return text;
}

// A required "rawdata" member: not null and of the kind named.
const Json::Value* NeedArray(const Json::Value& rawdata, const char* key)
{
    // The pointer leads into rawdata itself, so use it only while the request that owns the answer
    // lives. nullptr stands both for a missing member and for one of another kind.
    const Json::Value& v = CmsJson::Member(rawdata, key);
    return v.isArray() ? &v : nullptr;
}

const Json::Value* NeedObject(const Json::Value& rawdata, const char* key)
{
    const Json::Value& v = CmsJson::Member(rawdata, key);
    return v.isObject() ? &v : nullptr;
}

// The common body of the organisation requests: passport and "orgid".
bool OrgRequest(CmsRequest& req, const CmsPassport& passport, unsigned orgid)
{
    // With an incomplete passport nothing is added and no error text is set; the caller just
    // returns false. orgid is not checked here: 0 goes out as 0 unless the caller refuses it
    // first, as QuitOrg does.
    if (!PassportOk(passport))
        return false;
    req.AddPassport(passport);
    req.Rawdata()["orgid"] = static_cast<Json::UInt>(orgid);
    return true;
}

// A required answer array, read whole onto the end of out; out is left as it
// was when the array is missing or any element is bad.
template <typename T>
bool AppendAnswerList(const CmsRequest& req, const char* key, bool (*parse)(const Json::Value&, std::list<T>*),
                      std::list<T>* out, std::string* errorText)
{
    // The elements are read into a separate list and then spliced, which moves the nodes without
    // copying them. They land behind what out already held: 3 entries in out and 2 in the answer
    // make 5. A second call with the same list adds to it again, so clear it first if only the new
    // answer is wanted.
    const Json::Value* array = NeedArray(req.Answer(), key);
    std::list<T> parsed;
    if (!array || !parse(*array, &parsed))
        return BadAnswer(errorText, key);
    out->splice(out->end(), parsed);
    return true;
}

CmsExchange WithRetry(CmsRetry retry)
{
    CmsExchange how;
    how.retry = retry;
    return how;
}

// Has no initialiser, so its settings are CmsExchange's own defaults; a change to those defaults
// reaches every call that passes kOnce.
const CmsExchange kOnce;
const CmsExchange kSslRetry = WithRetry(CmsRetry::SslConnect);

CmsExchange AsReceived()
{
    // Keeps the defaults but switches off the conversion of the error text, so callers of the
    // methods that use it get that text unconverted.
    CmsExchange how;
    how.convertErrorText = false;
    return how;
}

// The sign-in request of both versions; they differ only in the points the
// caller passes.
template <typename Params>
bool SignIn(const CmsRequestSource& requests, const std::string& url, Params* params, int validid,
            const std::string& validcode, std::string* errorText, int* transportCode, int* resultCode)
{
    // validid and validcode come as arguments so that LoginV2 can send 0 and an empty code where
    // Login sends those of its params. Results are written to params as they are read, so after a
    // failure params may already hold part of the answer.
    CmsRequest req(requests, CmsSection::User, "login");
    if (!req.Ready())
        return false;
    Json::Value& raw = req.Rawdata();
    raw["passwd"] = params->passwd;
    raw["validid"] = validid;
    raw["validcode"] = validcode;
    raw["deviceid"] = params->deviceid;
    raw["mobile"] = params->mobile;
    raw["cuntry"] = params->country;
    raw["language"] = params->language;
    raw["app_provider"] = params->app_provider;
    raw["deviceinfo"] = DeviceInfoJson(params->deviceinfo);
    raw["appinfo"] = AppInfoJson(params->appinfo);
    if (!req.Exchange(url, kSslRetry, errorText, transportCode, resultCode))
        return false;

    const Json::Value& answer = req.Answer();
    const Json::Value& orgs = CmsJson::Member(answer, "orgs");
    // Optional: the organisations are kept as JSON text and not taken apart here. Without them
    // params->orgs keeps its former value.
    if (CmsJson::Present(orgs))
        params->orgs = CmsJson::Styled(orgs);

    const Json::Value* passport = NeedObject(answer, "passport");
    // An empty object is treated like a missing one, so the error names "passport" as a whole and
    // not its first member.
    if (!passport || passport->empty())
        return BadAnswer(errorText, "passport");
    CmsFields pass(*passport);
    // The chain stops at the first bad member, whose name goes behind the prefix: an answer
    // without a token is reported as "passport.token".
    if (!pass.NeedInt("uid", &params->uid) || !pass.NeedString("token", &params->token) ||
        !pass.NeedInt("expires", &params->expires))
        return BadAnswer(errorText, "passport." + pass.BadKey());
    CmsFields fields(answer);
    if (!NeedInt(fields, "passwd_chg_count", &params->passwd_chg_count, errorText))
        return false;

    const Json::Value& provisioninfo = CmsJson::Member(answer, "provisioninfo");
    const Json::Value& allocations = CmsJson::Member(provisioninfo, "allocations");
    // Optional: an absent or non-array value is passed over, but an array that ParseAllocations
    // refuses fails the sign-in. The entries are appended, so those of an earlier sign-in with the
    // same params stay in front.
    if (allocations.isArray()) {
        std::list<CmsAllocation> parsed;
        if (!ParseAllocations(allocations, &parsed))
            return BadAnswer(errorText, "provisioninfo.allocations");
        params->allocationList.splice(params->allocationList.end(), parsed);
    }
    const Json::Value& upgrade = CmsJson::Member(provisioninfo, "upgrade");
    if (upgrade.isObject())
        params->upgrade = ToLocal(CmsJson::Styled(upgrade));

    const Json::Value& userinfo = CmsJson::Member(answer, "userinfo");
    if (userinfo.isObject()) {
        const std::string text = CmsJson::Styled(userinfo);
        // The reader gets the text before conversion, and the name and the whole text are
        // converted separately afterwards. Converting first would hand the JSON reader bytes of
        // the local code page.
        CSUserInfoJson reader(text);
        reader.Parse();
        params->realname = ToLocal(reader.GetRealname());
        params->userinfo = ToLocal(text);
    }
    return true;
}

// The "memberinfo" and "orginfo" objects of the notification requests.
Json::Value NotifyMemberJson(const CmsMemberInfo& m)
{
    // mid is cast to a signed number, so the caller must have tested it with FitsSigned. uid stays
    // unsigned and needs no test. Text goes out as the caller gave it, without ToUtf8.
    Json::Value v(Json::objectValue);
    v["uid"] = static_cast<Json::UInt>(m.uid);
    v["mid"] = static_cast<int>(m.mid);
    v["name"] = m.name;
    v["email"] = m.email;
    v["mobile"] = m.mobile;
    v["telphone"] = m.telphone;
    v["sex"] = m.sex;
    v["open_mobile"] = m.open_mobile;
    v["position"] = m.position;
    return v;
}

// The caller must have tested invite_flag with FitsSigned; orgid and creator_uid travel unsigned.
// OrgInfoJson builds a similar object for create and update, but sends invite_flag unsigned and
// converts the name to UTF-8, so the two cannot be swapped.
Json::Value NotifyOrgJson(const CmsOrgInfo& org)
{
    Json::Value v(Json::objectValue);
    v["orgid"] = static_cast<Json::UInt>(org.orgid);
    v["creator_uid"] = static_cast<Json::UInt>(org.creator_uid);
    v["name"] = org.name;
    v["invite_flag"] = static_cast<int>(org.invite_flag);
    v["open_mobile"] = org.open_mobile;
    return v;
}

// The notification requests send a few unsigned fields as signed numbers;
// values beyond the signed range are refused rather than sent wrapped.
bool FitsSigned(unsigned value)
{
    // With a 32-bit int the limit is 2147483647: that value passes and 2147483648 is refused,
    // which the cast to int would otherwise send as -2147483648.
    return value <= static_cast<unsigned>(INT_MAX);
}

// The field name ends up in brackets behind the message, so "mid" gives 参数超出范围(mid). Like
// BadAnswer it returns false, for direct use in a return statement.
bool OutOfRange(std::string* errorText, const char* what)
{
    if (errorText)
        *errorText = std::string("参数超出范围(") + what + ")";
    return false;
}

}  // namespace

// A set table marks a successful Init, so a client that was never initialised does not undo a
// global start it did not make.
CSCmsClient::~CSCmsClient()
{
    if (requests.table)
        CSHttpClient::GlobalCleanup();
}

// Only the pointer is kept and the client does not delete it, so the table must outlive the
// client. A null table is refused before the global HTTP start, which keeps that start paired with
// the cleanup in the destructor.
bool CSCmsClient::Init(CSCmsRpcTable* rpcTable)
{
    if (!rpcTable)
        return false;
    requests.table = rpcTable;
    CSHttpClient::GlobalInit();
    return true;
}

// An empty address is refused and the current one stays. The calls read url without a lock, so set
// it before other threads begin to use the client.
bool CSCmsClient::SetUrl(std::string newUrl)
{
    if (newUrl.empty())
        return false;
    url = std::move(newUrl);
    return true;
}

// Kept as a bare pointer that is not deleted here, so the owner must stay alive while events can
// be raised. nullptr switches the events off.
void CSCmsClient::SetOwner(CSWorkEx* newOwner)
{
    owner = newOwner;
}

// The id is the upper-case hexadecimal MD5 of the first adapter's name, so it depends on the order
// in which the adapters are listed. It is computed once and kept; the lock spans the whole
// computation, so two first callers cannot both write it. If no adapter is found the result is
// empty and nothing is kept, so the next call tries again.
std::string CSCmsClient::GetDeviceId()
{
    std::lock_guard<std::mutex> lock(deviceIdMutex);
    if (!deviceId.empty())
        return deviceId;
    std::list<AdapterInfo> adapters;
    if (!getNetworkAdapters(&adapters) || adapters.empty())
        return std::string();
    std::string id = adapters.front().adapterName;
    md5HexUpper(id);
    deviceId = id;
    return deviceId;
}

// Calls the owner's handler directly on the calling thread, so a slow handler holds up the request
// that raised the event. Without an owner the event is dropped.
void CSCmsClient::NotifyOwner(std::string caption, std::string text)
{
    if (owner)
        owner->OnCmsEvent(caption, text);
}

// ---- Sign-in ----------------------------------------------------------------

bool CSCmsClient::Login(CmsCodeLoginParams* params, std::string* errorText, int* code)
{
    if (params->mobile.empty())
        return false;
    // result takes the server's own code, apart from the transport code that SignIn writes to
    // code. After a failure a non-zero result replaces the transport code: with result 7 the
    // caller sees 7, with result 0 the transport code stays.
    int result = 0;
    const bool ok = SignIn(requests, url, params, params->validid, params->validcode, errorText, code, &result);
    if (!ok && result != 0 && code)
        *code = result;
    return ok;
}

bool CSCmsClient::LoginV2(CmsPswdLoginParams* params, std::string* errorText, int* transportCode)
{
    if (params->mobile.empty()) {
        if (errorText)
            *errorText = "电话号码为空!";
        return false;
    }
    // SignIn returns false without a text when its request is not ready. A throw-away request is
    // built here first, just to give that case a message.
    if (!CmsRequest(requests, CmsSection::User, "login").Ready()) {
        if (errorText)
            *errorText = "配置类型没有找到";
        return false;
    }
    // This sign-in uses no code, so validid goes out as 0 and validcode empty. Unlike Login, it
    // does not ask for the server's result code.
    return SignIn(requests, url, params, 0, std::string(), errorText, transportCode, nullptr);
}

// ---- Accounts -----------------------------------------------------------------

namespace {

// The number check of both versions: they differ in retry and transport code.
bool CheckMobileRequest(const CmsRequestSource& requests, const std::string& url, const std::string& mobile,
                        int* exists, std::string* errorText, int* transportCode, CmsRetry retry)
{
    // An empty number is refused without a text and before any traffic. exists is filled from the
    // answer, so its value means nothing after false.
    if (mobile.empty())
        return false;
    CmsRequest req(requests, CmsSection::User, "check_mobile");
    req.Rawdata()["mobile"] = mobile;
    if (!req.Exchange(url, WithRetry(retry), errorText, transportCode))
        return false;
    CmsFields fields(req.Answer());
    return NeedInt(fields, "exists", exists, errorText);
}

}  // namespace

bool CSCmsClient::CheckMobile(std::string mobile, int* exists, std::string* errorText, int* transportCode)
{
    // Retries as CmsRetry::Blanket says and reports the transport code; CheckMobileV2 makes the
    // same request with CmsRetry::None and without that code.
    return CheckMobileRequest(requests, url, mobile, exists, errorText, transportCode, CmsRetry::Blanket);
}

// Sends the cached device id and does not compute one, so call GetDeviceId beforehand if the
// request is to carry it. codeId may be null, but sent must point to a value, because the answer
// is first read into it.
bool CSCmsClient::ApplyDynamicAccess(std::string mobile, std::string country, int* sent, int* expires,
                                     std::string* errorText, int* transportCode, std::string type, int* codeId)
{
    if (mobile.empty())
        return false;
    std::string cachedId;
    {
        // Copied under the lock in a block of its own, so the mutex is free again before the
        // network exchange. Holding it longer would stall GetDeviceId for as long as the server
        // takes.
        std::lock_guard<std::mutex> lock(deviceIdMutex);
        cachedId = deviceId;
    }
    CmsRequest req(requests, CmsSection::User, "apply_dynamic_access");
    Json::Value& raw = req.Rawdata();
    raw["deviceid"] = cachedId;
    raw["mobile"] = mobile;
    raw["country"] = country;
    raw["type"] = type;
    if (!req.Exchange(url, kSslRetry, errorText, transportCode)) {
        // A refusal by the server is told apart from a failed transfer: only a refusal sets *sent
        // to 0.
        if (req.Refused() && sent)
            *sent = 0;
        return false;
    }
    CmsFields fields(req.Answer());
    if (!NeedInt(fields, "validid", sent, errorText))
        return false;
    if (!NeedInt(fields, "expires", expires, errorText))
        return false;
    // sent first serves as the landing place for validid. If the answer holds validid 731, *sent
    // is 731, *codeId takes 731, and then *sent becomes 1 as a plain yes. The copy must therefore
    // come before that last assignment.
    if (codeId)
        *codeId = *sent;
    *sent = 1;
    return true;
}

// No password is sent; the one handed back in passwd comes from the server's answer. When the
// server refuses, code receives its result code; after other failures of the exchange it keeps
// what Exchange wrote as the transport code. Of the texts, realname alone is converted to UTF-8.
bool CSCmsClient::Signup(CmsLoginParams params, unsigned* uid, std::string* passwd, std::string* errorText, int* code)
{
    if (params.mobile.empty())
        return false;
    CmsRequest req(requests, CmsSection::User, "signup");
    Json::Value& raw = req.Rawdata();
    raw["validid"] = params.validid;
    raw["validcode"] = params.validcode;
    raw["deviceid"] = params.deviceid;
    raw["mobile"] = params.mobile;
    raw["cuntry"] = params.country;
    raw["language"] = params.language;
    raw["app_provider"] = params.app_provider;
    raw["realname"] = ToUtf8(params.realname);
    raw["deviceinfo"] = DeviceInfoJson(params.deviceinfo);
    raw["appinfo"] = AppInfoJson(params.appinfo);
    int result = 0;
    if (!req.Exchange(url, kSslRetry, errorText, code, &result)) {
        if (req.Refused() && code)
            *code = result;
        return false;
    }
    CmsFields fields(req.Answer());
    if (!fields.UInt("uid", uid))
        return BadAnswer(errorText, "uid");
    if (!NeedString(fields, "passwd", passwd, errorText))
        return false;
    return true;
}

// The call expects no values in the answer, so the result of Exchange is the whole outcome. An
// empty passwd is not refused here; the caller has to test it.
bool CSCmsClient::ResetPasswd(CmsPassport passport, std::string passwd, std::string* errorText, int* transportCode)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::User, "reset_passwd");
    req.AddPassport(passport);
    req.Rawdata()["passwd"] = passwd;
    return req.Exchange(url, kSslRetry, errorText, transportCode);
}

// First of two steps: the validid returned here goes back through ConfirmFindPasswd together with
// the code. deviceid, mobile and type must all be filled, otherwise the call ends without traffic
// and without a text.
bool CSCmsClient::ApplyFindPasswd(std::string deviceid, std::string mobile, std::string type, int* validid,
                                  int* expires, std::string* errorText)
{
    if (deviceid.empty() || mobile.empty() || type.empty())
        return false;
    CmsRequest req(requests, CmsSection::User, "apply_find_passwd");
    Json::Value& raw = req.Rawdata();
    raw["deviceid"] = deviceid;
    raw["mobile"] = mobile;
    raw["type"] = type;
    if (!req.Exchange(url, kOnce, errorText, nullptr))
        return false;
    CmsFields fields(req.Answer());
    if (!NeedInt(fields, "validid", validid, errorText))
        return false;
    if (!NeedInt(fields, "expires", expires, errorText))
        return false;
    return true;
}

// Second step, after ApplyFindPasswd. A validid of 0 counts as not filled in and is refused before
// any traffic. passwd is read before uid, so it may already be filled when a bad uid makes the
// call fail.
bool CSCmsClient::ConfirmFindPasswd(std::string deviceid, std::string mobile, std::string validcode, int validid,
                                    std::string* passwd, int* uid, std::string* errorText)
{
    if (deviceid.empty() || mobile.empty() || validcode.empty() || validid == 0)
        return false;
    CmsRequest req(requests, CmsSection::User, "confirm_find_passwd");
    Json::Value& raw = req.Rawdata();
    raw["deviceid"] = deviceid;
    raw["mobile"] = mobile;
    raw["validcode"] = validcode;
    raw["validid"] = validid;
    if (!req.Exchange(url, kOnce, errorText, nullptr))
        return false;
    CmsFields fields(req.Answer());
    if (!NeedString(fields, "passwd", passwd, errorText))
        return false;
    if (!NeedInt(fields, "uid", uid, errorText))
        return false;
    return true;
}

// ---- Version check and feedback --------------------------------------------------

bool CSCmsClient::CheckAppVersion(CmsVersionCheck* record, std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Sys, "check_app_version");
    if (!req.Ready())
        return false;
    req.Rawdata()["deviceinfo"] = DeviceInfoJson(record->deviceinfo);
    req.Rawdata()["appinfo"] = AppInfoJson(record->appinfo);
    // Sent and checked in two steps instead of through Exchange, so that the owner receives the
    // raw reply in between, even if Check then rejects it. Both steps are given the same settings.
    req.Send(url, kSslRetry);
    NotifyOwner("升级请求返回信息", req.Response());
    if (!req.Check(kSslRetry, errorText))
        return false;
    const Json::Value& upgrade = CmsJson::Member(req.Answer(), "upgrade");
    // An answer without an upgrade object is still a success, and record->upgrade then keeps what
    // it held. Clear it before the call to tell the two cases apart.
    if (upgrade.isObject())
        record->upgrade = ToLocal(CmsJson::Styled(upgrade));
    return true;
}

bool CSCmsClient::CommitFeedback(CmsPassport passport, const std::string& deviceid, const std::string& osidentifier,
                                 const std::string& hardwareindentifier, const std::string& appVersion,
                                 std::string& content, std::string* errorText, int* transportCode)
{
    // content is a reference, so the caller's own string is in UTF-8 afterwards, even when the
    // request fails. Pass a copy if the local text is still needed.
    CmsText::LocalToUtf8(&content);
    CmsRequest req(requests, CmsSection::Sys, "commit_feedback");
    req.AddPassport(passport);
    Json::Value& raw = req.Rawdata();
    raw["deviceid"] = deviceid;
    raw["content"] = content;
    raw["osidentifier"] = osidentifier;
    raw["hardwareindentifier"] = hardwareindentifier;
    raw["app_version"] = appVersion;
    CmsExchange how = kSslRetry;
    how.convertWholeResponse = true;
    return req.Exchange(url, how, errorText, transportCode);
}

// ---- Organisation structure --------------------------------------------------------

bool CSCmsClient::GetStructGroupsV2(CmsPassport passport, CmsGroupVersions versions,
                                    std::list<CmsStructOrg>* /*structOrgs*/, std::list<CmsOrgInfo>* orgs,
                                    std::list<CmsGroupInfo>* groups, std::list<CmsMemberInfoEx>* members,
                                    std::string* errorText)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::Group, "get_struct_groups");
    req.AddPassport(passport);
    Json::Value& raw = req.Rawdata();
    Json::Value list(Json::arrayValue);
    // With no known versions, part_update is 0 and orgs holds a single null. Otherwise part_update
    // is 1 and each known group contributes a pair: group 5 at version 12 gives
    // [{"grpid":5,"version":12}].
    if (versions.versions.empty()) {
        raw["part_update"] = 0;
        list.append(Json::Value());
    } else {
        raw["part_update"] = 1;
        for (const GroupVersionInfo& entry : versions.versions) {
            Json::Value item(Json::objectValue);
            item["grpid"] = entry.grpid;
            item["version"] = static_cast<Json::UInt64>(entry.version);
            list.append(item);
        }
    }
    raw["orgs"] = list;

    // The structure answer gets its own limits for time, bytes and number of values, and this call
    // may also retry after a timeout, which kSslRetry does not cover.
    CmsExchange how = WithRetry(CmsRetry::SslConnectOrTimeout);
    how.exactlyFourMembers = false;
    how.totalTimeoutMs = kStructTimeoutMs;
    how.maxAnswerBytes = CmsExchange::kStructAnswerBytes;
    how.maxAnswerValues = CmsExchange::kStructAnswerValues;
    if (!req.Exchange(url, how, errorText, nullptr))
        return false;

    const Json::Value& answerOrgs = CmsJson::Member(req.Answer(), "orgs");
    // An answer without an orgs array is a success that brings nothing new; the caller's lists
    // stay untouched.
    if (!CmsJson::Present(answerOrgs) || !answerOrgs.isArray())
        return true;
    // Parsed aside first, so that a broken answer leaves the caller's lists as they were.
    std::list<CmsOrgInfo> newOrgs;
    std::list<CmsGroupInfo> newGroups;
    std::list<CmsMemberInfoEx> newMembers;
    if (!ParseStructOrgs(answerOrgs, &newOrgs, &newGroups, &newMembers, CmsText::Utf8Page()))
        return BadAnswer(errorText, "orgs");
    // The new entries go behind those already in the lists. Nothing is replaced or matched by id,
    // so after a partial update the caller has to reconcile old and new entries of the same group.
    orgs->splice(orgs->end(), newOrgs);
    groups->splice(groups->end(), newGroups);
    members->splice(members->end(), newMembers);
    return true;
}

// Reports only whether the exchange worked; the answer's contents are not handed out. orgs is
// [null] for both values of partUpdate, which goes out as true or false where GetStructGroupsV2
// sends 1 or 0.
bool CSCmsClient::GetStructGroups(CmsPassport passport, bool partUpdate, std::string* errorText)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::Group, "get_struct_groups");
    req.AddPassport(passport);
    req.Rawdata()["part_update"] = partUpdate;
    req.Rawdata()["orgs"].append(Json::Value());
    CmsExchange how = WithRetry(CmsRetry::SslConnectOrTimeout);
    how.totalTimeoutMs = kStructTimeoutMs;
    how.maxAnswerBytes = CmsExchange::kStructAnswerBytes;
    how.maxAnswerValues = CmsExchange::kStructAnswerValues;
    return req.Exchange(url, how, errorText, nullptr);
}

// ---- Organisation changes -----------------------------------------------------------

namespace {

Json::Value OrgInfoJson(const CmsOrgInfo& org)
{
    Json::Value v(Json::objectValue);
    v["orgid"] = static_cast<Json::UInt>(org.orgid);
    v["creator_uid"] = static_cast<Json::UInt>(org.creator_uid);
    v["invite_flag"] = static_cast<Json::UInt>(org.invite_flag);
    v["name"] = ToUtf8(org.name);
    v["open_mobile"] = org.open_mobile;
    return v;
}

}  // namespace

bool CSCmsClient::CreateOrg(CmsPassport passport, CmsOrgInfo org, CmsMemberInfo creator, unsigned* orgid,
                            unsigned* grpid, std::string* errorText)
{
    // Both names and the creator's mobile must be filled, and invite_flag may be 0 or 1; a 2 is
    // refused. These cases return false without a text, so the caller has to explain them to the
    // user.
    if (!PassportOk(passport) || org.name.empty() || org.invite_flag > 1 || creator.name.empty() ||
        creator.mobile.empty())
        return false;
    CmsRequest req(requests, CmsSection::Org, "create");
    req.AddPassport(passport);
    Json::Value& raw = req.Rawdata();
    raw["orginfo"] = OrgInfoJson(org);
    Json::Value& m = raw["memberinfo"];
    m["uid"] = static_cast<Json::UInt>(creator.uid);
    m["mid"] = static_cast<Json::UInt>(creator.mid);
    m["sex"] = creator.sex;
    m["open_mobile"] = creator.open_mobile;
    m["name"] = ToUtf8(creator.name);
    m["email"] = creator.email;
    m["mobile"] = creator.mobile;
    m["telphone"] = creator.telphone;
    m["position"] = creator.position;
    if (!req.Exchange(url, kOnce, errorText, nullptr))
        return false;
    CmsFields fields(req.Answer());
    // Both numbers are read before the single test, because CmsFields remembers a failed read and
    // BadKey then supplies the name for the error text.
    fields.UInt("orgid", orgid);
    fields.UInt("grpid", grpid);
    if (fields.Bad())
        return BadAnswer(errorText, fields.BadKey());
    return true;
}

// OrgInfoJson sends the whole description, changed or not, so org must be complete and not just
// hold the new values.
bool CSCmsClient::UpdateOrg(CmsPassport passport, CmsOrgInfo org, std::string* errorText)
{
    if (!PassportOk(passport) || org.name.empty() || org.invite_flag > 1)
        return false;
    CmsRequest req(requests, CmsSection::Org, "update");
    req.AddPassport(passport);
    req.Rawdata()["orginfo"] = OrgInfoJson(org);
    return req.Exchange(url, kOnce, errorText, nullptr);
}

// 0 is refused for both ids here, because OrgRequest tests the passport alone. uid is sent
// separately from the passport, so it can name a member other than the passport's holder.
bool CSCmsClient::QuitOrg(CmsPassport passport, unsigned orgid, unsigned uid, std::string* errorText)
{
    if (orgid == 0 || uid == 0)
        return false;
    CmsRequest req(requests, CmsSection::Org, "quit");
    if (!OrgRequest(req, passport, orgid))
        return false;
    req.Rawdata()["uid"] = static_cast<Json::UInt>(uid);
    return req.Exchange(url, kOnce, errorText, nullptr);
}

// Additions and removals travel in one request. An empty list leaves its key out, and with both
// lists empty the request still goes out with passport and orgid. The lists are not compared, so
// an id present in both is sent in both.
bool CSCmsClient::SetAdmin(CmsPassport passport, unsigned orgid, std::list<unsigned> addUids,
                           std::list<unsigned> delUids, std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Org, "set_admin");
    if (!OrgRequest(req, passport, orgid))
        return false;
    PutUidArray(req.Rawdata(), "add_uids", addUids);
    PutUidArray(req.Rawdata(), "del_uids", delUids);
    return req.Exchange(url, kOnce, errorText, nullptr);
}

// name is the method's own copy, so converting it in place does not touch the caller's string. pid
// is passed on unchecked, 0 included.
bool CSCmsClient::CreateGroup(CmsPassport passport, std::string name, unsigned pid, unsigned* grpid, uint64_t* version,
                              std::string* errorText)
{
    if (!PassportOk(passport) || name.empty())
        return false;
    CmsText::LocalToUtf8(&name);
    CmsRequest req(requests, CmsSection::Group, "create");
    req.AddPassport(passport);
    req.Rawdata()["name"] = name;
    req.Rawdata()["pid"] = static_cast<Json::UInt>(pid);
    CmsExchange how;
    how.convertWholeResponse = true;
    if (!req.Exchange(url, how, errorText, nullptr))
        return false;
    CmsFields fields(req.Answer());
    fields.UInt("grpid", grpid);
    fields.Version("version", version);
    if (fields.Bad())
        return BadAnswer(errorText, fields.BadKey());
    return true;
}

// ---- Organisation queries -----------------------------------------------------------

bool CSCmsClient::GetMembers(CmsMembersQuery* query, std::string* errorText, int* transportCode)
{
    // Sends no passport; a non-zero orgid is the one condition tested here. query is both question
    // and answer: orgid and total are overwritten, while members grows at its end. Two calls with
    // limit 50 and offsets 0 and 50 thus collect both pages in one list.
    if (query->orgid == 0)
        return false;
    CmsRequest req(requests, CmsSection::Org, "get_members");
    Json::Value& raw = req.Rawdata();
    raw["orgid"] = static_cast<Json::UInt>(query->orgid);
    raw["grpid"] = static_cast<Json::UInt>(query->grpid);
    raw["offset"] = static_cast<Json::UInt>(query->offset);
    raw["limit"] = static_cast<Json::UInt>(query->limit);
    if (!req.Exchange(url, AsReceived(), errorText, transportCode))
        return false;
    CmsFields fields(req.Answer());
    if (!fields.UInt("orgid", &query->orgid))
        return BadAnswer(errorText, "orgid");
    if (!fields.UInt("total", &query->total))
        return BadAnswer(errorText, "total");
    return AppendAnswerList(req, "members", &ParseMembers, &query->members, errorText);
}

namespace {

// These two overloads let AppendAnswerList take &ParseAdminList for either record type: the type
// of the caller's list settles T, and T picks the overload. The parsers behind them have different
// names, so the templates could not choose between them directly.
bool ParseAdminList(const Json::Value& array, std::list<CmsMemberInfo>* out)
{
    return ParseAdmins(array, out);
}

bool ParseAdminList(const Json::Value& array, std::list<CmsMemberInfoEx>* out)
{
    return ParseAdminsEx(array, out);
}

template <typename Admin>
bool AdminRequest(const CmsRequestSource& requests, const std::string& url, const CmsPassport& passport, unsigned orgid,
                  std::list<Admin>* admins, std::string* errorText, const CmsExchange& how)
{
    CmsRequest req(requests, CmsSection::Org, "get_admin");
    if (!OrgRequest(req, passport, orgid))
        return false;
    if (!req.Exchange(url, how, errorText, nullptr))
        return false;
    return AppendAnswerList(req, "admins", &ParseAdminList, admins, errorText);
}

template <typename Admin>
bool OrgInfoRequest(const CmsRequestSource& requests, const std::string& url, const CmsPassport& passport,
                    unsigned orgid, CmsOrgInfo* org, std::list<Admin>* admins, std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Org, "get_orginfo");
    if (!OrgRequest(req, passport, orgid))
        return false;
    if (!req.Exchange(url, AsReceived(), errorText, nullptr))
        return false;
    // org is handed to the parser before the admins are looked at. A bad "admins" array therefore
    // returns false with org already filled, while the admins list stays as it was.
    const Json::Value* orginfo = NeedObject(req.Answer(), "orginfo");
    if (!orginfo || !ParseOrgInfo(*orginfo, org))
        return BadAnswer(errorText, "orginfo");
    return AppendAnswerList(req, "admins", &ParseAdminList, admins, errorText);
}

// Works like the ParseAdminList pair: MemberInfoRequest calls one name, and the type of m decides
// which parser runs.
bool ParseMemberRecord(const Json::Value& v, CmsMemberInfo* m)
{
    return ParseMemberInfo(v, m);
}
bool ParseMemberRecord(const Json::Value& v, CmsMemberInfoEx* m)
{
    return ParseMemberInfoEx(v, m);
}

template <typename Member>
bool MemberInfoRequest(CmsRequest& req, const std::string& url, const CmsExchange& how, Member* member,
                       std::list<CmsGroupInfo>* groups, std::string* errorText, int* transportCode)
{
    // Expects a request whose body the caller has already filled, since the member queries differ
    // in call name and body but share this answer. member is read before groups, so it may be
    // filled although a bad "groups" array makes the call fail.
    if (!req.Exchange(url, how, errorText, transportCode))
        return false;
    const Json::Value* memberinfo = NeedObject(req.Answer(), "memberinfo");
    if (!memberinfo || !ParseMemberRecord(*memberinfo, member))
        return BadAnswer(errorText, "memberinfo");
    return AppendAnswerList(req, "groups", &ParseGroupList, groups, errorText);
}

// "get_memberinfo": a member of a group within an organisation.
template <typename Member>
bool OrgMemberInfoRequest(const CmsRequestSource& requests, const std::string& url, const CmsExchange& how,
                          const CmsPassport& passport, unsigned orgid, unsigned grpid, unsigned uid, Member* member,
                          std::list<CmsGroupInfo>* groups, std::string* errorText, int* transportCode)
{
    CmsRequest req(requests, CmsSection::Org, "get_memberinfo");
    if (!OrgRequest(req, passport, orgid))
        return false;
    req.Rawdata()["grpid"] = static_cast<Json::UInt>(grpid);
    req.Rawdata()["uid"] = static_cast<Json::UInt>(uid);
    return MemberInfoRequest(req, url, how, member, groups, errorText, transportCode);
}

}  // namespace

bool CSCmsClient::GetAdmin(CmsPassport passport, unsigned orgid, std::list<CmsMemberInfo>* admins,
                           std::string* errorText)
{
    // GetAdminV2 sends the same request and differs only in the exchange settings: here the error
    // text is left unconverted.
    return AdminRequest(requests, url, passport, orgid, admins, errorText, AsReceived());
}

bool CSCmsClient::GetAdminV2(CmsPassport passport, unsigned orgid, std::list<CmsMemberInfo>* admins,
                             std::string* errorText)
{
    return AdminRequest(requests, url, passport, orgid, admins, errorText, kOnce);
}

bool CSCmsClient::GetOrgInfo(CmsPassport passport, unsigned orgid, CmsOrgInfo* org, std::list<CmsMemberInfo>* admins,
                             std::string* errorText)
{
    return OrgInfoRequest(requests, url, passport, orgid, org, admins, errorText);
}

// Differs from GetOrgInfo in the record type alone; the type of admins makes the template read the
// extended records.
bool CSCmsClient::GetOrgInfoV2(CmsPassport passport, unsigned orgid, CmsOrgInfo* org,
                               std::list<CmsMemberInfoEx>* admins, std::string* errorText)
{
    return OrgInfoRequest(requests, url, passport, orgid, org, admins, errorText);
}

bool CSCmsClient::GetMemberInfo(CmsPassport passport, unsigned orgid, unsigned grpid, unsigned uid,
                                CmsMemberInfo* member, std::list<CmsGroupInfo>* groups, std::string* errorText,
                                int* transportCode)
{
    return OrgMemberInfoRequest(requests, url, AsReceived(), passport, orgid, grpid, uid, member, groups, errorText,
                                transportCode);
}

// Differs from GetMemberInfo in the extended record, in the kOnce settings and in giving no
// transport code.
bool CSCmsClient::GetMemberInfoV2(CmsPassport passport, unsigned orgid, unsigned grpid, unsigned uid,
                                  CmsMemberInfoEx* member, std::list<CmsGroupInfo>* groups, std::string* errorText)
{
    return OrgMemberInfoRequest(requests, url, kOnce, passport, orgid, grpid, uid, member, groups, errorText, nullptr);
}

// The group alone locates the member, so no orgid is sent. That is why the body is built here and
// not through OrgRequest.
bool CSCmsClient::GetMemberInfoByGrpid(CmsPassport passport, unsigned grpid, unsigned uid, CmsMemberInfo* member,
                                       std::list<CmsGroupInfo>* groups, std::string* errorText)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::Org, "get_memberinfo_by_grpid");
    req.AddPassport(passport);
    req.Rawdata()["grpid"] = static_cast<Json::UInt>(grpid);
    req.Rawdata()["uid"] = static_cast<Json::UInt>(uid);
    return MemberInfoRequest(req, url, kOnce, member, groups, errorText, nullptr);
}

// ---- Group requests --------------------------------------------------------------

namespace {

// The common body of the group requests: passport and "grpid".
bool GroupRequest(CmsRequest& req, const CmsPassport& passport, unsigned grpid)
{
    // As in OrgRequest, false means an incomplete passport, with nothing added and no text set.
    // grpid goes out unchecked.
    if (!PassportOk(passport))
        return false;
    req.AddPassport(passport);
    req.Rawdata()["grpid"] = static_cast<Json::UInt>(grpid);
    return true;
}

// Shared by OrderGroup and OrderMember. Call it only after a successful Exchange, since it reads
// that request's answer.
bool ReadLocation(const CmsRequest& req, unsigned* location, std::string* errorText)
{
    CmsFields fields(req.Answer());
    if (!fields.UInt("location", location))
        return BadAnswer(errorText, "location");
    return true;
}

}  // namespace

// An empty name is refused before the request is built, and the name is converted to UTF-8 on a
// copy.
bool CSCmsClient::UpdateGroup(CmsPassport passport, unsigned grpid, std::string name, std::string* errorText)
{
    if (name.empty())
        return false;
    CmsRequest req(requests, CmsSection::Group, "update");
    if (!GroupRequest(req, passport, grpid))
        return false;
    req.Rawdata()["name"] = ToUtf8(name);
    return req.Exchange(url, kOnce, errorText, nullptr);
}

bool CSCmsClient::DeleteGroup(CmsPassport passport, unsigned grpid, std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Group, "delete");
    // The && keeps Exchange from sending a request whose body GroupRequest did not fill.
    return GroupRequest(req, passport, grpid) && req.Exchange(url, kOnce, errorText, nullptr);
}

bool CSCmsClient::QuitGroup(CmsPassport passport, unsigned grpid, unsigned uid, std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Group, "quit");
    if (!GroupRequest(req, passport, grpid))
        return false;
    req.Rawdata()["uid"] = static_cast<Json::UInt>(uid);
    return req.Exchange(url, kOnce, errorText, nullptr);
}

// Follows the same rule as SetAdmin: an empty list leaves its key out, and two empty lists still
// send the request.
bool CSCmsClient::SetGroupMembers(CmsPassport passport, unsigned grpid, std::list<unsigned> addUids,
                                  std::list<unsigned> delUids, std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Group, "set_members");
    if (!GroupRequest(req, passport, grpid))
        return false;
    PutUidArray(req.Rawdata(), "add_uids", addUids);
    PutUidArray(req.Rawdata(), "del_uids", delUids);
    return req.Exchange(url, kOnce, errorText, nullptr);
}

bool CSCmsClient::OrderGroup(CmsPassport passport, unsigned grpid, int opetype, unsigned* location,
                             std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Group, "order_group");
    if (!GroupRequest(req, passport, grpid))
        return false;
    req.Rawdata()["opetype"] = opetype;
    // The order of the && matters, because the answer may be read only after the exchange has
    // succeeded. opetype is passed on without a range check, and *location is meaningful only
    // after true.
    return req.Exchange(url, kOnce, errorText, nullptr) && ReadLocation(req, location, errorText);
}

bool CSCmsClient::GetGroupInfo(CmsPassport passport, unsigned grpid, CmsGroupInfo* info, std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Group, "get_grpinfo");
    if (!GroupRequest(req, passport, grpid) || !req.Exchange(url, kOnce, errorText, nullptr))
        return false;
    const Json::Value& grpinfo = CmsJson::Member(req.Answer(), "grpinfo");
    if (!CmsJson::Present(grpinfo) || !grpinfo.isObject())
        return BadAnswer(errorText, "grpinfo");
    // Read into a copy, so that a broken description leaves the record as it was.
    CmsGroupInfo read = *info;
    // The copy started from *info, so values that ParseGroupInfo does not set survive the
    // assignment below.
    if (!ParseGroupInfo(grpinfo, &read))
        return BadAnswer(errorText, "grpinfo");
    *info = read;
    return true;
}

// The counterpart of OrderGroup for one member: grpid names the group and uid the member to be
// moved within it.
bool CSCmsClient::OrderMember(CmsPassport passport, unsigned grpid, unsigned uid, int opetype, unsigned* location,
                              std::string* errorText)
{
    CmsRequest req(requests, CmsSection::Group, "order_member");
    if (!GroupRequest(req, passport, grpid))
        return false;
    req.Rawdata()["uid"] = static_cast<Json::UInt>(uid);
    req.Rawdata()["opetype"] = opetype;
    return req.Exchange(url, kOnce, errorText, nullptr) && ReadLocation(req, location, errorText);
}

// ---- Notifications -------------------------------------------------------------------

bool CSCmsClient::Invite2Group(CmsMemberInfo member, CmsOrgInfo org, CmsGroupInfo group, std::string name,
                               std::string* errorText)
{
    // The three fields that go out as signed numbers are tested before the request is built.
    // group.orgid is among them because "grpinfo" sends it signed, whereas "orginfo" sends
    // org.orgid unsigned and needs no test. No passport is attached to this request.
    if (!FitsSigned(member.mid))
        return OutOfRange(errorText, "mid");
    if (!FitsSigned(org.invite_flag))
        return OutOfRange(errorText, "invite_flag");
    if (!FitsSigned(group.orgid))
        return OutOfRange(errorText, "orgid");
    CmsRequest req(requests, CmsSection::Notify, "invite2group");
    Json::Value& raw = req.Rawdata();
    raw["memberinfo"] = NotifyMemberJson(member);
    raw["orginfo"] = NotifyOrgJson(org);
    Json::Value& g = raw["grpinfo"];
    g["grpid"] = static_cast<Json::UInt>(group.grpid);
    g["pid"] = static_cast<Json::UInt>(group.pgrpid);
    g["name"] = group.name;
    g["orgid"] = static_cast<int>(group.orgid);
    g["location"] = group.location;
    raw["name"] = name;
    return req.Exchange(url, kOnce, errorText, nullptr);
}

bool CSCmsClient::AgreeInvite(CmsMemberInfo member, CmsOrgInfo org, std::string* errorText)
{
    // The same tests as in Invite2Group except for orgid, since no "grpinfo" with its signed orgid
    // is sent.
    if (!FitsSigned(member.mid))
        return OutOfRange(errorText, "mid");
    if (!FitsSigned(org.invite_flag))
        return OutOfRange(errorText, "invite_flag");
    CmsRequest req(requests, CmsSection::Notify, "agree_invite");
    req.Rawdata()["memberinfo"] = NotifyMemberJson(member);
    req.Rawdata()["orginfo"] = NotifyOrgJson(org);
    return req.Exchange(url, kOnce, errorText, nullptr);
}

bool CSCmsClient::DenyInvite(CmsOrgInfo org, std::string name, std::string mobile, std::string* errorText)
{
    // No member record is sent, so mid needs no test; the person is described by name and mobile
    // alone, both as the caller gave them.
    if (!FitsSigned(org.invite_flag))
        return OutOfRange(errorText, "invite_flag");
    CmsRequest req(requests, CmsSection::Notify, "deny_invite");
    req.Rawdata()["orginfo"] = NotifyOrgJson(org);
    req.Rawdata()["name"] = name;
    req.Rawdata()["mobile"] = mobile;
    return req.Exchange(url, kOnce, errorText, nullptr);
}

bool CSCmsClient::StructGroupChanged(unsigned orgid, unsigned grpid, uint64_t version, std::string* errorText)
{
    // All three numbers travel unsigned, version with 64 bits, so no range test is needed here.
    CmsRequest req(requests, CmsSection::Notify, "struct_group_changed");
    req.Rawdata()["orgid"] = static_cast<Json::UInt>(orgid);
    req.Rawdata()["grpid"] = static_cast<Json::UInt>(grpid);
    req.Rawdata()["version"] = static_cast<Json::UInt64>(version);
    return req.Exchange(url, kOnce, errorText, nullptr);
}

// ---- User profiles --------------------------------------------------------------------

bool CSCmsClient::CheckMobileV2(std::string mobile, int* exists, std::string* errorText)
{
    return CheckMobileRequest(requests, url, mobile, exists, errorText, nullptr, CmsRetry::None);
}

bool CSCmsClient::GetUidRealnameByMobile(CmsPassport passport, std::string mobile, int* uid, std::string* realname,
                                         std::string* errorText)
{
    if (mobile.empty() || !PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::User, "get_uid_realname_by_mobile");
    req.AddPassport(passport);
    req.Rawdata()["mobile"] = mobile;
    if (!req.Exchange(url, kOnce, errorText, nullptr))
        return false;
    CmsFields fields(req.Answer());
    if (!NeedString(fields, "realname", realname, errorText))
        return false;
    // Converted in place as soon as it is read. If uid then proves bad, the call returns false
    // with realname already filled.
    CmsText::Utf8ToLocal(realname);
    if (!NeedInt(fields, "uid", uid, errorText))
        return false;
    return true;
}

// Asks for the profile of member->uid, which the caller must set beforehand. The passport says who
// is asking, so the two uids may differ; GetUserInfo asks with the passport's own uid instead.
bool CSCmsClient::GetUserInfoV2(CmsPassport passport, CmsMemberInfo* member, std::string* errorText)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::User, "get_userinfo");
    req.AddPassport(passport);
    req.Rawdata()["uid"] = static_cast<Json::UInt>(member->uid);
    if (!req.Exchange(url, kOnce, errorText, nullptr))
        return false;
    // Works on a copy that starts from the caller's record: a failed parse changes nothing for the
    // caller, and values the parser leaves alone are kept.
    CmsMemberInfo read = *member;
    if (!ParseUserProfile(req.Answer(), &read))
        return BadAnswer(errorText, "userinfo");
    *member = read;
    return true;
}

bool CSCmsClient::GetUserInfo(CmsPassport passport, std::string* names, std::string* errorText)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::User, "get_userinfo");
    req.AddPassport(passport);
    req.Rawdata()["uid"] = static_cast<Json::UInt>(passport.uid);
    if (!req.Exchange(url, kSslRetry, errorText, nullptr))
        return false;
    // names receives the "name" array as JSON text in the local encoding, not as separate names.
    // If the array is missing the call still succeeds and names keeps its former value.
    const Json::Value& name = CmsJson::Member(req.Answer(), "name");
    if (CmsJson::Present(name) && name.isArray())
        *names = ToLocal(CmsJson::Styled(name));
    return true;
}

// The ids come as text and are turned into numbers by LeadingInt. An empty list leaves "uids" out
// of the request, which is sent all the same.
bool CSCmsClient::GetUserInfoBat(CmsPassport passport, std::list<std::string> uids, std::list<CmsMemberInfo>* members,
                                 std::string* errorText)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::User, "get_userinfo_bat");
    req.AddPassport(passport);
    if (!uids.empty()) {
        Json::Value& array = req.Rawdata()["uids"];
        // Sent as the unsigned number with the same bits: "-1" goes out as 4294967295.
        for (const std::string& uid : uids)
            array.append(static_cast<Json::UInt>(static_cast<unsigned>(CmsJson::LeadingInt(uid))));
    }
    if (!req.Exchange(url, kOnce, errorText, nullptr))
        return false;
    // ParseBatUserData gets errorText itself, so BadAnswer is not used here. A missing "bat_udata"
    // is passed to it too, and its verdict is the result of the call.
    return ParseBatUserData(CmsJson::Member(req.Answer(), "bat_udata"), members, errorText);
}

// marks chooses which parts of profile are sent, and only a mark of exactly 1 counts. An unmarked
// field leaves its key out, which differs from sending it empty. Of the texts, the name alone is
// converted to UTF-8.
bool CSCmsClient::UpdateUserInfo(CmsPassport passport, const UserInfoMask* marks, const UserInfo* profile,
                                 std::string* errorText, int* transportCode)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::User, "update_userinfo");
    req.AddPassport(passport);
    Json::Value userinfo(Json::objectValue);
    if (marks->realname == 1)
        userinfo["realname"] = ToUtf8(profile->displayName);
    if (marks->email == 1)
        userinfo["email"] = profile->email;
    if (marks->birthday == 1)
        userinfo["birthday"] = profile->birthday;
    // The profile holds this value as text while the request carries a number, so "1" goes out as
    // 1.
    if (marks->sex == 1)
        userinfo["sex"] = CmsJson::LeadingInt(profile->sex);
    if (marks->telphone == 1)
        userinfo["telphone"] = profile->tel;
    if (marks->fav == 1)
        userinfo["fav"] = profile->hobby;
    if (marks->remark == 1)
        userinfo["remark"] = profile->remark;
    // With nothing marked the key is left out, yet the request is still sent with the passport
    // alone.
    if (!userinfo.empty())
        req.Rawdata()["userinfo"] = userinfo;
    return req.Exchange(url, kSslRetry, errorText, transportCode);
}

// Accepting and declining use the same call, told apart by agree, which goes out as true or false.
// The server's result code and the transport code reach the caller through separate pointers.
bool CSCmsClient::ConfirmInvite(CmsPassport passport, unsigned grpid, std::string name, bool agree,
                                std::string* errorText, int* transportCode, int* resultCode)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::User, "confirm_invite");
    req.AddPassport(passport);
    req.Rawdata()["grpid"] = static_cast<Json::UInt>(grpid);
    req.Rawdata()["name"] = ToUtf8(name);
    req.Rawdata()["agree"] = agree;
    return req.Exchange(url, kOnce, errorText, transportCode, resultCode);
}

// The old name travels along with the new one, both converted to UTF-8. Neither is tested, so
// empty names are sent too.
bool CSCmsClient::SetName(CmsPassport passport, int type, std::string oldname, std::string newname,
                          std::string* errorText)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::User, "set_name");
    req.AddPassport(passport);
    req.Rawdata()["type"] = type;
    req.Rawdata()["oldname"] = ToUtf8(oldname);
    req.Rawdata()["newname"] = ToUtf8(newname);
    return req.Exchange(url, kSslRetry, errorText, nullptr);
}

// Only fields whose changed flag is set are sent, so an unset flag leaves the key out instead of
// sending an old or empty value. With no flag set the request still goes out with uid and mid.
// orgid stands beside "memberinfo", not inside it.
bool CSCmsClient::UpdateMember(CmsPassport passport, CmsMemberInfo member, std::string* errorText, int* transportCode)
{
    if (!PassportOk(passport))
        return false;
    CmsRequest req(requests, CmsSection::Org, "update_member");
    req.AddPassport(passport);
    req.Rawdata()["orgid"] = static_cast<Json::UInt>(member.orgid);
    Json::Value& m = req.Rawdata()["memberinfo"];
    m["uid"] = static_cast<Json::UInt>(member.uid);
    m["mid"] = static_cast<Json::UInt>(0);  // the server expects 0 here, whatever the record holds
    if (member.sexChanged)
        m["sex"] = member.sex;
    if (member.openMobileChanged)
        m["open_mobile"] = member.open_mobile;
    if (member.nameChanged)
        m["name"] = ToUtf8(member.name);
    if (member.emailChanged)
        m["email"] = member.email;
    if (member.telphoneChanged)
        m["telphone"] = member.telphone;
    return req.Exchange(url, kOnce, errorText, transportCode);
}

// ---- File upload ------------------------------------------------------------------------

bool CSCmsClient::UploadFile(std::string baseUrl, std::string urlPath, std::string filePath, std::string* answer)
{
    // baseUrl and urlPath are joined as they are, so a slash needed between them must be part of
    // one of them. answer must point to a string, because it receives the server's reply on
    // success and the error text on failure.
    if (urlPath.empty() || filePath.empty())
        return false;
    const std::string address = baseUrl + urlPath;
    std::string uploadError;
    CSHttpClient http;
    // Lets a set requests.stopped end a transfer that is under way. The lambda holds this, which
    // stays valid because http lives only as long as this call.
    http.SetStopCheck([this] { return requests.stopped.load(); });
    if (http.UploadFile(address.c_str(), filePath, answer, &uploadError)) {
        // An error page is no file address, whatever its body says.
        const long status = http.GetResponseCode();
        // Only 200 to 299 count as success. A 404 falls through, and its page in *answer is
        // replaced by the error text with the status number.
        if (status >= 200 && status < 300)
            return true;
        uploadError = "文件服务器应答无效(HTTP " + std::to_string(status) + ")";
    }
    *answer = uploadError;
    return false;
}
