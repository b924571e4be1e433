/*
 * Builds one directory request as a JSON envelope, posts it and judges the answer. The constructor
 * fills the envelope from the request table and sets ready_. Send then posts the styled body,
 * repeating as CmsRetry allows, and leaves the answer in response_ and the outcome in transport_.
 * Check judges those two and, on success, moves the answer's rawdata into answerRawdata_. Exchange
 * runs both halves; a caller using them directly must call Send first, since transport_ starts at
 * -1 and Check refuses anything but 0.
 */
#include "directory/CmsRequest.h"

#include "directory/CSCmsRpcTable.h"
#include "directory/CmsJson.h"
#include "directory/CmsText.h"
#include "foundation/CSHttpClient.h"

namespace {

const int kSslConnectError = 35;  // CURLE_SSL_CONNECT_ERROR
const int kTimedOut = 28;         // CURLE_OPERATION_TIMEDOUT
const int kAborted = 42;          // CURLE_ABORTED_BY_CALLBACK

// Asked by Send after a failed attempt. Blanket also accepts kAborted, but a set stop flag still
// ends the loop at its next check, before another post.
bool Repeats(CmsRetry retry, int code)
{
    switch (retry) {
    case CmsRetry::None:
        return false;
    case CmsRetry::SslConnect:
        return code == kSslConnectError;
    case CmsRetry::SslConnectOrTimeout:
        return code == kSslConnectError || code == kTimedOut;
    case CmsRetry::Blanket:
        return code != 0;
    }
    return false;
}

// The count includes the first post: 11 means one post and up to ten repeats.
int MaxAttempts(CmsRetry retry)
{
    switch (retry) {
    case CmsRetry::None:
        return 1;
    case CmsRetry::Blanket:
        return 12;
    default:
        return 11;
    }
}

}  // namespace

// Returning early, for want of a table or a known name, leaves ready_ false and root_ an empty
// object.
CmsRequest::CmsRequest(const CmsRequestSource& source, CmsSection section, const char* name) : stop_(&source.stopped)
{
    const CSCmsRpcTable* table = source.table;
    if (!table)
        return;
    switch (section) {
    case CmsSection::Sys:
        table->GetSys(&section_);
        break;
    case CmsSection::User:
        table->GetUser(&section_);
        break;
    case CmsSection::Org:
        table->GetOrg(&section_);
        break;
    case CmsSection::Group:
        table->GetGroup(&section_);
        break;
    case CmsSection::Notify:
        table->GetNotify(&section_);
        break;
    }
    int subtype = 0;
    if (!section_.Find(name, &subtype))
        return;
    ready_ = true;
    root_["pv"] = section_.pv;
    root_["type"] = section_.type;
    root_["subtype"] = subtype;
    // Present from the start, so a request that adds no fields still sends an empty rawdata
    // object.
    root_["rawdata"] = Json::Value(Json::objectValue);
}

void CmsRequest::AddPassport(const CmsPassport& passport)
{
    Json::Value& p = Rawdata()["passport"];
    p["uid"] = static_cast<Json::UInt>(passport.uid);
    p["token"] = passport.token;
    p["expires"] = passport.expires;
}

std::string CmsRequest::Body() const
{
    return CmsJson::Styled(root_);
}

std::string CmsRequest::BadAnswerText(const std::string& what)
{
    return "目录服务器应答无效(" + what + ")";
}

int CmsRequest::Send(const std::string& url, const CmsExchange& how)
{
    // Styled once before the loop, so each attempt posts the same bytes.
    const std::string body = Body();
    const int maxAttempts = MaxAttempts(how.retry);
    int code = 0;
    tooLarge_ = false;
    // A local copy of the pointer, so the callback below captures it by value and not this.
    const std::atomic<bool>* stop = stop_;
    // attempts_ grows just before each post, so a stop seen at the top of the loop is not counted
    // as an attempt.
    for (attempts_ = 0; attempts_ < maxAttempts;) {
        response_.clear();
        if (stop->load()) {
            code = kAborted;
            break;
        }
        std::string transportError;
        code = 0;
        CSHttpClient http;
        http.SetMaxAnswerBytes(how.maxAnswerBytes);
        http.SetStopCheck([stop] { return stop->load(); });
        ++attempts_;
        if (http.Post(url.c_str(), &body, &response_, &transportError, &code, how.totalTimeoutMs))
            return transport_ = 0;
        if (http.AnswerTooLarge()) {
            // The server answered: the answer is judged (and refused), not retried.
            response_.clear();
            // clear() alone keeps the capacity, which may be near the byte bound by now.
            response_.shrink_to_fit();
            tooLarge_ = true;
            return transport_ = 0;
        }
        if (code == 0)
            code = http.GetError(&transportError);  // an option failed before the transfer
        // With SslConnect and code 35 each time, the loop posts 11 times and Send returns 35; a
        // code 28 ends it after that attempt.
        if (!Repeats(how.retry, code))
            break;
    }
    response_.clear();
    return transport_ = code;
}

bool CmsRequest::Exchange(const std::string& url, const CmsExchange& how, std::string* errorText, int* transportCode,
                          int* resultCode)
{
    // Returns before any output is written: *transportCode keeps the caller's value.
    if (!ready_)
        return false;
    const int code = Send(url, how);
    if (transportCode)
        *transportCode = code;
    if (code != 0)
        return false;
    return Check(how, errorText, resultCode);
}

bool CmsRequest::Check(const CmsExchange& how, std::string* errorText, int* resultCode)
{
    if (!ready_ || transport_ != 0)
        return false;  // nothing was sent, or the transfer failed: nothing to judge
    // Done before counting and parsing, so the bounds below apply to the converted text.
    if (how.convertWholeResponse)
        CmsText::Utf8ToLocal(&response_);
    auto bad = [errorText](const char* what) {
        if (errorText)
            *errorText = BadAnswerText(what);
        return false;
    };
    // Must come first: Send emptied response_ for such an answer, and the later checks would judge
    // an empty text.
    if (tooLarge_)
        return bad("too large");
    size_t longestText = 0;
    if (CmsJson::CountValues(response_, &longestText) > how.maxAnswerValues)
        return bad("too many values");
    if (longestText > CmsExchange::kAnswerTextBytes)
        return bad("text too long");
    if (!CmsJson::Parse(response_, &answer_, how.maxAnswerValues))
        return bad("not JSON");
    // Settled before the size check, because size() counts array elements too and an array of four
    // would pass it.
    if (!answer_.isObject())
        return bad("not an object");
    if (how.exactlyFourMembers && answer_.size() != 4)
        return bad("not 4 members");
    const Json::Value& rawdata = CmsJson::Member(answer_, "rawdata");
    if (!CmsJson::Present(rawdata))
        return bad("rawdata");
    const Json::Value& result = CmsJson::Member(rawdata, "result");
    const Json::Value& codeValue = CmsJson::Member(result, "code");
    // Member gives null for a missing key or a non-object, so the lookups chain without checks
    // between them, and a missing result or code is refused here.
    if (!CmsJson::IsInt32(codeValue))
        return bad("rawdata.result.code");
    const int code = codeValue.asInt();
    if (resultCode)
        *resultCode = code;
    if (code != 0) {
        refused_ = true;
        if (errorText) {
            const Json::Value& msg = CmsJson::Member(result, "msg");
            std::string text = msg.isString() ? msg.asString() : std::string();
            // Skipped when the whole response was converted earlier; a second conversion would
            // garble the text.
            if (how.convertErrorText && !how.convertWholeResponse)
                CmsText::Utf8ToLocal(&text);
            *errorText = text;
        }
        return false;
    }
    // Moved, not copied: a structure answer's tree is the largest thing a
    // request holds.
    answerRawdata_.swap(answer_["rawdata"]);
    // Frees the rest of the envelope. The local reference rawdata points into it and must not be
    // used after this.
    answer_ = Json::Value();
    return true;
}
