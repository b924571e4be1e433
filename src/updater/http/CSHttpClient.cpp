/*
 * Sends blocking HTTPS requests through libcurl, each with its own request object that records
 * failures in the client's last code and text. The HEAD probes and the file download refuse
 * redirects, while Post, Get and UploadFile share one routine that follows them and gathers the
 * answer in memory. The shared response code is zeroed before a request is sent, so an earlier
 * status cannot pass for the new one. Time-outs and CA file are read at set-up and must be given
 * before the call.
 */
#include "updater/http/CSHttpClient.h"

#include <cstdio>

#include "foundation/CurlRequest.h"

namespace updater {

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
    // A connect time-out of 0 does not mean no wait: libcurl then uses its own default of 300
    // seconds. A 0 in either low-speed value turns the stall check off.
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

// One request with the updater's safety settings.
class Request : public CurlRequest {
public:
    using CurlRequest::CurlRequest;

    // HTTPS only, verified, no redirect, and limits on a dead or crawling peer.
    bool SetSafety(const std::string& caFile, const Limits& limits)
    {
        // The chain stops at the first option libcurl refuses, so a request never goes out with
        // part of its protection missing. VERIFYHOST 2 demands that the certificate carry the
        // host's name, and NOSIGNAL keeps libcurl's time-outs from raising signals in the process.
        if (!(set(CURLOPT_PROTOCOLS_STR, "https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
              set(CURLOPT_FOLLOWLOCATION, 0L) && set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
              set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs) &&
              set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSec) &&
              set(CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeSec)))
            return false;
        return caFile.empty() || set(CURLOPT_CAINFO, caFile.c_str());
    }

    // `record`: a failed request keeps its code and text.
    bool Perform(long* responseCode, bool record = true)
    {
        const CURLcode rc = run(responseCode);
        return record ? check(rc) : rc == CURLE_OK;
    }
};

// A HEAD request with the headers and no body. Only a failure to set it up
// is recorded; the request's own failure leaves the last error as it was.
bool performHead(Request& req, const char* url, const std::string& caFile, const Limits& limits, long* responseCode)
{
    // CURLOPT_HEADER passes the header lines to the write function, and libcurl's default one
    // prints to stdout; the discarding writer prevents that.
    return req.begin() && req.SetSafety(caFile, limits) && req.set(CURLOPT_URL, url) && req.set(CURLOPT_HEADER, 1L) &&
           req.set(CURLOPT_NOBODY, 1L) && req.set(CURLOPT_WRITEFUNCTION, curlDiscardWriter) &&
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
    // A null or empty address skips the request but still goes through headLength, as a failed
    // one.
    const bool performed =
        url && *url &&
        performHead(req, url, caFile_, Limits{connectTimeoutMs_, lowSpeedBytesPerSec_, lowSpeedTimeSec_},
                    &responseCode);
    return req.headLength(performed, &contentLength, size);
}

bool CSHttpClient::DownloadToFile(const char* url, FILE* target, long resumeOffset, int64_t expectedSize)
{
    responseCode = 0;
    if (!url || !*url || !target || expectedSize < 0)
        return false;
    // With a resumeOffset of 400 in a file of 1000 bytes, expectedSize must be 600: the sink is
    // new for each call and counts only what arrives now.
    CurlFileSink transfer;
    transfer.file = target;
    transfer.limit = expectedSize;
    Request req(lastError, errorText);
    if (!(req.begin() && req.SetSafety(caFile_, Limits{connectTimeoutMs_, lowSpeedBytesPerSec_, lowSpeedTimeSec_}) &&
          req.set(CURLOPT_URL, url) && req.set(CURLOPT_WRITEFUNCTION, curlFileWriter) &&
          req.set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer)) && req.set(CURLOPT_NOPROGRESS, 0L) &&
          req.set(CURLOPT_XFERINFOFUNCTION, curlProgressToListener) &&
          req.set(CURLOPT_XFERINFODATA, static_cast<void*>(progressListener)) &&
          req.set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset))))
        return false;
    // An error page is not the package: its body must not reach the file.
    if (!req.set(CURLOPT_FAILONERROR, 1L))
        return false;
    bool completed = req.Perform(&responseCode);
    // libcurl reports both cases merely as a failed write, so the sink's flags supply the real
    // reason; the code in lastError stays libcurl's.
    if (transfer.tooLong)
        errorText = "the body is longer than announced";
    else if (transfer.writeFailed)
        errorText = "the package file could not be written";
    // A resumed transfer is answered with the part asked for.
    bool whole = responseCode == 200 || (resumeOffset > 0 && responseCode == 206);
    // FAILONERROR catches only 400 and above; a 302 completes without error and is turned down by
    // the status test.
    return completed && whole && transfer.written == expectedSize;
}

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
    CurlAnswerSink answer;
    Request req(lastError, errorText);
    answer.curl = req.handle();
    answer.out = &response;
    answer.limit = kMaxAnswerBytes;
    bool ok = req.begin();
    if (!ok && errorText == "Failed to create CURL connection\n")
        errorText = "Failed to curl_easy_init";
    // libcurl keeps a pointer to the form, so it must live until Perform has returned.
    CurlMimeForm mime;
    // SetSafety switches redirects off, so FOLLOWLOCATION 1 has to come after it. The redirect
    // protocols it set stay in force: a hop to plain http fails, and so does a sixth hop.
    ok = ok && req.SetSafety(caFile_, Limits{connectTimeoutMs_, lowSpeedBytesPerSec_, lowSpeedTimeSec_}) &&
         req.set(CURLOPT_URL, url) && req.set(CURLOPT_FOLLOWLOCATION, 1L) && req.set(CURLOPT_MAXREDIRS, 5L) &&
         req.set(CURLOPT_WRITEFUNCTION, curlAnswerWriter) && req.set(CURLOPT_WRITEDATA, static_cast<void*>(&answer));
    if (ok && body.post) {
        // The size must go in before COPYPOSTFIELDS, which then copies that many bytes; without it
        // libcurl would stop at the first zero byte of the body.
        ok = req.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.post->size())) &&
             req.set(CURLOPT_COPYPOSTFIELDS, body.post->c_str());
    }
    if (ok && body.filePath) {
        mime.reset(curl_mime_init(req.handle()));
        curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
        // A form or part that could not be made counts as out of memory, code 27, and ends as
        // "curl_formadd error 27".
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
            ok = req.set(CURLOPT_MIMEPOST, mime.get());
        }
    }
    // The HTTP status is not judged here: a 404 with a body still returns true, and the caller has
    // to look at GetResponseCode().
    ok = ok && req.Perform(&responseCode);
    if (answer.tooLarge)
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
