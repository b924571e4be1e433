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

void CSHttpClient::SetTimeouts(long connectTimeoutMs, long lowSpeedTimeSec)
{
    connectTimeoutMs_ = connectTimeoutMs;
    lowSpeedTimeSec_ = lowSpeedTimeSec;
}

namespace {

// One request's handle with its error buffer; every option is checked, and
// the first failure keeps libcurl's code and text.
class Request {
public:
    Request(int& lastError, std::string& errorText)
        : curl_(curl_easy_init()), lastError_(lastError), errorText_(errorText)
    {
    }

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

    // HTTPS only, verified, no redirect, and limits on a dead peer.
    bool SetSafety(const std::string& caFile, long connectTimeoutMs, long lowSpeedTimeSec)
    {
        if (!(Set(CURLOPT_PROTOCOLS_STR, "https") && Set(CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
              Set(CURLOPT_FOLLOWLOCATION, 0L) && Set(CURLOPT_SSL_VERIFYPEER, 1L) &&
              Set(CURLOPT_SSL_VERIFYHOST, 2L) && Set(CURLOPT_NOSIGNAL, 1L) &&
              Set(CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs) && Set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
              Set(CURLOPT_LOW_SPEED_TIME, lowSpeedTimeSec)))
            return false;
        return caFile.empty() || Set(CURLOPT_CAINFO, caFile.c_str());
    }

    bool Perform(long* responseCode)
    {
        CURLcode rc = curl_easy_perform(curl_.get());
        long status = 0;
        curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
        *responseCode = status;
        return Check(rc);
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

// A HEAD request with the headers and no body.
bool performHead(Request& req, const char* url, const std::string& caFile, long connectTimeoutMs,
                 long lowSpeedTimeSec, long* responseCode)
{
    return req.Begin() && req.SetSafety(caFile, connectTimeoutMs, lowSpeedTimeSec) && req.Set(CURLOPT_URL, url) &&
           req.Set(CURLOPT_HEADER, 1L) && req.Set(CURLOPT_NOBODY, 1L) &&
           req.Set(CURLOPT_WRITEFUNCTION, discardWriter) && req.Perform(responseCode);
}

}  // namespace

bool CSHttpClient::RemoteFileExists(const char* url)
{
    if (!url || !*url)
        return false;
    responseCode = 0;
    Request req(lastError, errorText);
    return performHead(req, url, caFile_, connectTimeoutMs_, lowSpeedTimeSec_, &responseCode) && responseCode == 200;
}

bool CSHttpClient::GetRemoteFileSize(const char* url, double* size)
{
    responseCode = 0;
    Request req(lastError, errorText);
    if (!url || !*url || !performHead(req, url, caFile_, connectTimeoutMs_, lowSpeedTimeSec_, &responseCode)) {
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
    if (!(req.Begin() && req.SetSafety(caFile_, connectTimeoutMs_, lowSpeedTimeSec_) &&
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
    return completed && responseCode == 200 && transfer.written == expectedSize;
}

int CSHttpClient::GetError(std::string* text) const
{
    if (text)
        *text = errorText;
    return lastError;
}

}  // namespace updater
