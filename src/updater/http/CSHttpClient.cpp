#include "updater/http/CSHttpClient.h"

#include <curl/curl.h>

#include <climits>
#include <cstdio>
#include <memory>

namespace updater {

struct CSHttpClient::Transfer {
    FILE* target = nullptr;
    int64_t expected = 0;
    int64_t written = 0;
    bool tooLong = false;
    bool writeFailed = false;
    CSUrlRegister* listener = nullptr;
};

namespace {

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

size_t discardWriter(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Returning less than was handed in makes libcurl stop the transfer.
size_t fileWriter(char* data, size_t size, size_t count, void* userdata)
{
    auto* transfer = static_cast<CSHttpClient::Transfer*>(userdata);
    size_t bytes = size * count;
    if (bytes == 0)
        return 0;
    if (transfer->written + static_cast<int64_t>(bytes) > transfer->expected) {
        transfer->tooLong = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, transfer->target) != bytes) {
        transfer->writeFailed = true;
        return 0;
    }
    transfer->written += static_cast<int64_t>(bytes);
    return bytes;
}

struct Answer {
    std::string* text = nullptr;
    bool tooLong = false;
};

size_t answerWriter(char* data, size_t size, size_t count, void* userdata)
{
    auto* answer = static_cast<Answer*>(userdata);
    size_t bytes = size * count;
    if (answer->text->size() + bytes > CSHttpClient::kMaxAnswerBytes) {
        answer->tooLong = true;
        return 0;
    }
    answer->text->append(data, bytes);
    return bytes;
}

int truncateToInt(curl_off_t value)
{
    if (value > INT_MAX)
        return INT_MAX;
    return value < 0 ? 0 : static_cast<int>(value);
}

int progressCallback(void* userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<CSHttpClient::Transfer*>(userdata);
    if (transfer->listener)
        transfer->listener->OnProgress(truncateToInt(dltotal), truncateToInt(dlnow));
    return 0;
}

}  // namespace

bool CSHttpClient::GlobalInit()
{
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void CSHttpClient::GlobalCleanup()
{
    curl_global_cleanup();
}

void CSHttpClient::SetTimeouts(long connectTimeoutMs, long lowSpeedBytesPerSec, long lowSpeedTimeSec)
{
    connectTimeoutMs_ = connectTimeoutMs;
    lowSpeedBytesPerSec_ = lowSpeedBytesPerSec;
    lowSpeedTimeSec_ = lowSpeedTimeSec;
}

namespace {

// The limits of one request: connect time-out and slowest transfer kept.
struct Limits {
    long connectTimeoutMs;
    long lowSpeedBytesPerSec;
    long lowSpeedTimeSec;
};

// One request's handle with its error buffer; every option is checked, and
// the first failure keeps libcurl's code and text.
class Request {
public:
    Request(int& lastError, std::string& errorText)
        : curl_(curl_easy_init()), lastError_(lastError), errorText_(errorText)
    {}

    bool Begin()
    {
        if (!curl_) {
            errorText_ = "Failed to create CURL connection\n";
            return false;
        }
        CURLcode rc = curl_easy_setopt(curl_.get(), CURLOPT_ERRORBUFFER, errorBuffer_);
        if (rc != CURLE_OK) {
            lastError_ = rc;
            char text[64];
            std::snprintf(text, sizeof text, "Failed to set error buffer [%d]\n", rc);
            errorText_ = text;
            return false;
        }
        return true;
    }

    template <typename T>
    bool Set(CURLoption option, T value)
    {
        return Check(curl_easy_setopt(curl_.get(), option, value));
    }

    // HTTPS only, verified, no redirect, and limits on a dead or crawling peer.
    bool SetSafety(const std::string& caFile, const Limits& limits)
    {
        if (!(Set(CURLOPT_PROTOCOLS_STR, "https") && Set(CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
              Set(CURLOPT_FOLLOWLOCATION, 0L) && Set(CURLOPT_SSL_VERIFYPEER, 1L) && Set(CURLOPT_SSL_VERIFYHOST, 2L) &&
              Set(CURLOPT_NOSIGNAL, 1L) && Set(CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs) &&
              Set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSec) &&
              Set(CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeSec)))
            return false;
        return caFile.empty() || Set(CURLOPT_CAINFO, caFile.c_str());
    }

    // `record`: a failed request keeps its code and text.
    bool Perform(long* responseCode, bool record = true)
    {
        CURLcode rc = curl_easy_perform(curl_.get());
        long status = 0;
        curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
        *responseCode = status;
        return record ? Check(rc) : rc == CURLE_OK;
    }

    bool Check(CURLcode rc)
    {
        if (rc == CURLE_OK)
            return true;
        lastError_ = rc;
        errorText_ = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(rc);
        return false;
    }

    CURL* Handle() const { return curl_.get(); }

private:
    EasyHandle curl_;
    int& lastError_;
    std::string& errorText_;
    char errorBuffer_[CURL_ERROR_SIZE + 1] = {};
};

// A HEAD request with the headers and no body. Only a failure to set it up
// is recorded; the request's own failure leaves the last error as it was.
bool performHead(Request& req, const char* url, const std::string& caFile, const Limits& limits, long* responseCode)
{
    return req.Begin() && req.SetSafety(caFile, limits) && req.Set(CURLOPT_URL, url) && req.Set(CURLOPT_HEADER, 1L) &&
           req.Set(CURLOPT_NOBODY, 1L) && req.Set(CURLOPT_WRITEFUNCTION, discardWriter) &&
           req.Perform(responseCode, false);
}

}  // namespace

bool CSHttpClient::RemoteFileExists(const char* url)
{
    if (!url || !*url)
        return false;
    responseCode = 0;
    Request req(lastError, errorText);
    return performHead(req, url, caFile_, Limits{connectTimeoutMs_, lowSpeedBytesPerSec_, lowSpeedTimeSec_},
                       &responseCode) &&
           responseCode == 200;
}

bool CSHttpClient::GetRemoteFileSize(const char* url, double* size)
{
    responseCode = 0;
    Request req(lastError, errorText);
    if (!url || !*url ||
        !performHead(req, url, caFile_, Limits{connectTimeoutMs_, lowSpeedBytesPerSec_, lowSpeedTimeSec_},
                     &responseCode)) {
        if (size)
            *size = -1.0;
        return false;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(req.Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return false;
    contentLength = static_cast<double>(length);
    if (size)
        *size = contentLength;
    return true;
}

bool CSHttpClient::DownloadToFile(const char* url, FILE* target, long resumeOffset, int64_t expectedSize)
{
    responseCode = 0;
    if (!url || !*url || !target || expectedSize < 0)
        return false;
    Transfer transfer;
    transfer.target = target;
    transfer.expected = expectedSize;
    transfer.listener = progressListener;
    Request req(lastError, errorText);
    if (!(req.Begin() && req.SetSafety(caFile_, Limits{connectTimeoutMs_, lowSpeedBytesPerSec_, lowSpeedTimeSec_}) &&
          req.Set(CURLOPT_URL, url) && req.Set(CURLOPT_WRITEFUNCTION, fileWriter) &&
          req.Set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer)) && req.Set(CURLOPT_NOPROGRESS, 0L) &&
          req.Set(CURLOPT_XFERINFOFUNCTION, progressCallback) &&
          req.Set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer)) &&
          req.Set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset))))
        return false;
    // An error page is not the package: its body must not reach the file.
    if (!req.Set(CURLOPT_FAILONERROR, 1L))
        return false;
    bool completed = req.Perform(&responseCode);
    if (transfer.tooLong)
        errorText = "the body is longer than announced";
    else if (transfer.writeFailed)
        errorText = "the package file could not be written";
    // A resumed transfer is answered with the part asked for.
    bool whole = responseCode == 200 || (resumeOffset > 0 && responseCode == 206);
    return completed && whole && transfer.written == expectedSize;
}

namespace {

struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

}  // namespace

// The common road of Post, Get and UploadFile: a verified HTTPS request that
// follows redirects and collects the answer.
bool CSHttpClient::PerformText(const char* url, const Body& body, std::string& response, std::string& error)
{
    responseCode = 0;
    errorText.clear();
    if (!url || !*url) {
        error = errorText = "no address";
        return false;
    }
    Answer answer{&response};
    Request req(lastError, errorText);
    bool ok = req.Begin();
    if (!ok && errorText == "Failed to create CURL connection\n")
        errorText = "Failed to curl_easy_init";
    std::unique_ptr<curl_mime, MimeFree> mime;
    ok = ok && req.SetSafety(caFile_, Limits{connectTimeoutMs_, lowSpeedBytesPerSec_, lowSpeedTimeSec_}) &&
         req.Set(CURLOPT_URL, url) && req.Set(CURLOPT_FOLLOWLOCATION, 1L) && req.Set(CURLOPT_MAXREDIRS, 5L) &&
         req.Set(CURLOPT_WRITEFUNCTION, answerWriter) && req.Set(CURLOPT_WRITEDATA, static_cast<void*>(&answer));
    if (ok && body.post) {
        ok = req.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.post->size())) &&
             req.Set(CURLOPT_COPYPOSTFIELDS, body.post->c_str());
    }
    if (ok && body.filePath) {
        mime.reset(curl_mime_init(req.Handle()));
        curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
        CURLcode rc = part ? curl_mime_name(part, "file") : CURLE_OUT_OF_MEMORY;
        if (rc == CURLE_OK)
            rc = curl_mime_filedata(part, body.filePath->c_str());
        if (rc != CURLE_OK) {
            char text[64];
            std::snprintf(text, sizeof text, "curl_formadd error %d", static_cast<int>(rc));
            lastError = rc;
            errorText = text;
            ok = false;
        } else {
            ok = req.Set(CURLOPT_MIMEPOST, mime.get());
        }
    }
    ok = ok && req.Perform(&responseCode);
    if (answer.tooLong)
        errorText = "the answer is larger than allowed";
    if (!ok)
        error = errorText;
    return ok;
}

bool CSHttpClient::Post(const char* url, const std::string& body, std::string& response, std::string& error)
{
    Body b;
    b.post = &body;
    return PerformText(url, b, response, error);
}

bool CSHttpClient::Get(const char* url, std::string& response, std::string& error)
{
    return PerformText(url, Body{}, response, error);
}

bool CSHttpClient::UploadFile(const char* url, const std::string& localPath, std::string& response, std::string& error)
{
    Body b;
    b.filePath = &localPath;
    return PerformText(url, b, response, error);
}

int CSHttpClient::GetError(std::string* text) const
{
    if (text)
        *text = errorText;
    return lastError;
}

}  // namespace updater
