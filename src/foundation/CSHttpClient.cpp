#include "foundation/CSHttpClient.h"

#include "foundation/CurlRequest.h"
#include "foundation/PathUtil.h"
#include "foundation/RedirectRule.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>

namespace {

// Process-wide request settings.
struct HttpSettings {
    std::mutex mutex;
    std::string caFile;
    long connectTimeoutMs = 10000;
    long lowSpeedTimeSec = 30;
    long leastPostTimeoutMs = 0;
    long uploadFloorMs = 0;
};

HttpSettings& settings()
{
    static HttpSettings s;
    return s;
}

// Post's connect time-out, and its total one unless the caller gives another.
const long kPostTimeoutMs = 3000;

const char kNoHandlePost[] = "Failed to curl_easy_init";

// CURLOPT_XFERINFOFUNCTION asking a caller's stop check; non-zero aborts.
int askStopCheck(void* check, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& stop = *static_cast<const std::function<bool()>*>(check);
    return stop() ? 1 : 0;
}

std::string tooLargeText(size_t limit)
{
    return "answer larger than " + std::to_string(limit) + " bytes";
}

std::string formatMessage(const char* format, int value)
{
    char buffer[1024] = {};
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// One request with the client's settings. A failed checked step records
// libcurl's code and text in the client's last-error fields.
class Request : public CurlRequest {
public:
    Request(int& lastError, std::string& errorText, long& responseCode)
        : CurlRequest(lastError, errorText), m_responseCode(responseCode)
    {
        m_responseCode = 0;
    }

    // Verified TLS, web protocols only (addresses come from servers and
    // peers, so a "file:" or other scheme must not be followed), no signals
    // on worker threads.
    bool setSafety()
    {
        std::string caFile;
        {
            std::lock_guard<std::mutex> lock(settings().mutex);
            caFile = settings().caFile;
        }
        if (!set(CURLOPT_SSL_VERIFYPEER, 1L) || !set(CURLOPT_SSL_VERIFYHOST, 2L))
            return false;
        if (!caFile.empty() && !set(CURLOPT_CAINFO, caFile.c_str()))
            return false;
        return set(CURLOPT_PROTOCOLS_STR, "http,https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
               set(CURLOPT_NOSIGNAL, 1L);
    }

    // Connect and stall limits so a dead server cannot hold the thread.
    bool setStallLimits()
    {
        long connectMs;
        long lowSpeedSec;
        {
            std::lock_guard<std::mutex> lock(settings().mutex);
            connectMs = settings().connectTimeoutMs;
            lowSpeedSec = settings().lowSpeedTimeSec;
        }
        return set(CURLOPT_CONNECTTIMEOUT_MS, connectMs) && set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
               set(CURLOPT_LOW_SPEED_TIME, lowSpeedSec);
    }

    // libcurl follows no end of redirects unless told a limit: an address
    // that sends to itself would be asked until a time limit ends it.
    bool followRedirects(bool follow)
    {
        return set(CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) &&
               set(CURLOPT_MAXREDIRS, static_cast<long>(CSHttpClient::kMaxRedirects));
    }

    // The answer body goes to *out, at most limit bytes of it.
    bool keepAnswer(std::string* out, size_t limit)
    {
        m_sink.curl = handle();
        m_sink.out = out;
        m_sink.limit = limit;
        return set(CURLOPT_WRITEFUNCTION, curlAnswerWriter) && set(CURLOPT_WRITEDATA, static_cast<void*>(&m_sink));
    }
    bool answerTooLarge() const { return m_sink.tooLarge; }
    // The answer of a redirect is not kept: the body starts again from
    // `kept` bytes for the next address.
    void restartAnswer(size_t kept)
    {
        if (m_sink.out)
            m_sink.out->resize(kept);
        m_sink.taken = 0;
        m_sink.tooLarge = false;
    }
    // The last answer's first Location header, "" for none.
    std::string location()
    {
        curl_header* header = nullptr;
        if (curl_easy_header(handle(), "Location", 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header ||
            !header->value)
            return std::string();
        return header->value;
    }
    long status() const { return m_responseCode; }

    // The caller's stop check asked while the transfer runs; true ends it.
    bool askWhileRunning(std::function<bool()>& stop)
    {
        if (!stop)
            return true;
        return set(CURLOPT_NOPROGRESS, 0L) && set(CURLOPT_XFERINFOFUNCTION, askStopCheck) &&
               set(CURLOPT_XFERINFODATA, static_cast<void*>(&stop));
    }

    bool perform(int* code = nullptr)
    {
        CURLcode rc = run(&m_responseCode);
        if (rc == CURLE_WRITE_ERROR && m_sink.tooLarge)
            setErrorBufferText(tooLargeText(m_sink.limit));
        if (rc != CURLE_OK && code)
            *code = rc;
        return check(rc);
    }

private:
    long& m_responseCode;
    CurlAnswerSink m_sink;
};

}  // namespace

CSHttpClient::CSHttpClient() = default;
CSHttpClient::~CSHttpClient() = default;

bool CSHttpClient::GlobalInit()
{
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

bool CSHttpClient::GlobalCleanup()
{
    curl_global_cleanup();
    return true;
}

void CSHttpClient::SetCaFile(const std::string& caFile)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().caFile = caFile;
}

std::string CSHttpClient::GetCaFile()
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().caFile;
}

void CSHttpClient::SetTimeouts(long connectTimeoutMs, long lowSpeedTimeSec)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().connectTimeoutMs = connectTimeoutMs;
    settings().lowSpeedTimeSec = lowSpeedTimeSec;
}

void CSHttpClient::SetLeastPostTimeout(long totalTimeoutMs)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().leastPostTimeoutMs = totalTimeoutMs;
}

long CSHttpClient::UploadBoundMs(long long bytes)
{
    long floorMs = kUploadFloorMs;
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        if (settings().uploadFloorMs > 0)
            floorMs = settings().uploadFloorMs;
    }
    const long long atLeastRate = std::max(0LL, bytes) * 1000 / kLeastUploadBytesPerSec;
    return static_cast<long>(std::min<long long>(std::max<long long>(floorMs, atLeastRate), LONG_MAX));
}

void CSHttpClient::SetUploadFloorMs(long floorMs)
{
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().uploadFloorMs = floorMs;
}

bool CSHttpClient::Post(const char* url, const std::string* body, std::string* response, std::string* errorTextOut,
                        int* code)
{
    return Post(url, body, response, errorTextOut, code, kPostTimeoutMs);
}

bool CSHttpClient::Post(const char* url, const std::string* body, std::string* response, std::string* errorTextOut,
                        int* code, long totalTimeoutMs)
{
    Request req(lastError, errorText, responseCode);
    answerTooLarge = false;
    if (!req.valid()) {
        if (errorTextOut)
            *errorTextOut = kNoHandlePost;
        return false;
    }
    long limit = totalTimeoutMs > 0 ? totalTimeoutMs : kPostTimeoutMs;
    long connectLimit = kPostTimeoutMs;
    {
        std::lock_guard<std::mutex> lock(settings().mutex);
        limit = std::max(limit, settings().leastPostTimeoutMs);
        // The TLS handshake, the CA file's loading with it, is part of the connect.
        connectLimit = std::max(connectLimit, settings().leastPostTimeoutMs);
    }
    req.setIgnored(CURLOPT_TIMEOUT_MS, limit);
    req.setIgnored(CURLOPT_CONNECTTIMEOUT_MS, connectLimit);
    req.setErrorBuffer();
    // Verbose output stays off: it would print the passport and passwords
    // that the bodies carry.
    const bool ok = req.set(CURLOPT_URL, url) && req.setSafety() && req.set(CURLOPT_POST, 1L) &&
                    req.set(CURLOPT_POSTFIELDS, body ? body->c_str() : "") && req.followRedirects(true) &&
                    req.keepAnswer(response, maxAnswerBytes) && req.askWhileRunning(stopCheck) && req.perform(code);
    answerTooLarge = req.answerTooLarge();
    return ok;
}

bool CSHttpClient::Get(const char* url, std::string* response, std::string* errorTextOut)
{
    Request req(lastError, errorText, responseCode);
    const size_t kept = response ? response->size() : 0;
    bool ok = req.begin() && req.setSafety() && req.setStallLimits() && req.followRedirects(!redirectCheck) &&
              req.keepAnswer(response, maxAnswerBytes) && req.askWhileRunning(stopCheck);
    const auto start = std::chrono::steady_clock::now();
    std::string next = url ? url : "";
    // One step an address: the first, then each redirect the check allows.
    for (int redirects = 0; ok; ++redirects) {
        ok = req.set(CURLOPT_URL, next.c_str());
        // The whole of the Get keeps one limit, whatever the number of steps.
        if (ok && totalTimeoutMs > 0) {
            const long spent = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
            ok = req.set(CURLOPT_TIMEOUT_MS, std::max(1L, totalTimeoutMs - spent));
        }
        ok = ok && req.perform();
        if (!ok || !redirectCheck)
            break;
        const RedirectStep step = NextRedirect(next, req.status(), req.location(), redirects, redirectCheck);
        if (step.kind == RedirectStep::Kind::Done)
            break;
        if (step.kind == RedirectStep::Kind::Refuse) {
            errorText = step.why;
            lastError = CURLE_TOO_MANY_REDIRECTS;
            ok = false;
            break;
        }
        next = step.next;
        req.restartAnswer(kept);
    }
    answerTooLarge = req.answerTooLarge();
    // Callers log or show why a fetch failed.
    if (!ok && errorTextOut)
        *errorTextOut = errorText;
    return ok;
}

bool CSHttpClient::UploadFile(const char* url, std::string filePath, std::string* response, std::string* errorTextOut)
{
    Request req(lastError, errorText, responseCode);
    answerTooLarge = false;
    if (!req.valid()) {
        if (errorTextOut)
            *errorTextOut = kNoHandlePost;
        return false;
    }
    CurlMimeForm form(curl_mime_init(req.handle()));
    curl_mimepart* part = form ? curl_mime_addpart(form.get()) : nullptr;
    CURLcode formResult = part ? curl_mime_name(part, "file") : CURLE_OUT_OF_MEMORY;
    if (formResult == CURLE_OK)
        formResult = curl_mime_filedata(part, filePath.c_str());
    if (formResult != CURLE_OK) {
        if (errorTextOut)
            *errorTextOut = formatMessage("curl_formadd error %d", formResult);
        return false;
    }
    req.setErrorBuffer();
    const long long bytes = std::max(getFileSize(filePath), 0);
    if (!(req.set(CURLOPT_URL, url) && req.setSafety() && req.setStallLimits() &&
          req.set(CURLOPT_TIMEOUT_MS, UploadBoundMs(bytes)) && req.keepAnswer(response, maxAnswerBytes) &&
          req.askWhileRunning(stopCheck)))
        return false;
    req.setIgnored(CURLOPT_MIMEPOST, form.get());
    const bool ok = req.perform();
    answerTooLarge = req.answerTooLarge();
    return ok;
}

bool CSHttpClient::GetRemoteFileSize(const char* url, double* size)
{
    Request req(lastError, errorText, responseCode);
    // The headers come through the writer too; nobody wants them here.
    bool ok = req.begin() && req.setSafety() && req.setStallLimits() && req.set(CURLOPT_URL, url) &&
              req.set(CURLOPT_HEADER, 1L) && req.set(CURLOPT_NOBODY, 1L) &&
              req.set(CURLOPT_WRITEFUNCTION, curlDiscardWriter) && req.perform();
    return req.headLength(ok, &contentLength, size);
}

bool CSHttpClient::DownloadToFile(const char* url, FILE* file)
{
    Request req(lastError, errorText, responseCode);
    if (!req.begin())
        return false;
    CurlFileSink sink;
    sink.file = file;
    if (!(req.set(CURLOPT_URL, url) && req.setSafety() && req.setStallLimits() &&
          req.set(CURLOPT_WRITEFUNCTION, curlFileWriter) && req.set(CURLOPT_WRITEDATA, static_cast<void*>(&sink)) &&
          req.set(CURLOPT_NOPROGRESS, 0L) && req.set(CURLOPT_XFERINFOFUNCTION, curlProgressToListener)))
        return false;
    req.setIgnored(CURLOPT_XFERINFODATA, static_cast<void*>(progressListener));
    req.setIgnored(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
    return req.perform();
}

void CSHttpClient::SetProgressListener(CSUrlRegister* listener)
{
    progressListener = listener;
}

int CSHttpClient::GetError(std::string* errorTextOut)
{
    if (errorTextOut)
        *errorTextOut = errorText;
    return lastError;
}
