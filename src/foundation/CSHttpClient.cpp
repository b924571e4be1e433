#include "foundation/CSHttpClient.h"

#include <curl/curl.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Process-wide request settings.
struct HttpSettings {
    std::mutex mutex;
    std::string caFile;
    long connectTimeoutMs = 10000;
    long lowSpeedTimeSec = 30;
};

HttpSettings& settings()
{
    static HttpSettings s;
    return s;
}

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MimeForm = std::unique_ptr<curl_mime, MimeFree>;

// Post's connect time-out, and its total one unless the caller gives another.
const long kPostTimeoutMs = 3000;

const char kNoHandlePost[] = "Failed to curl_easy_init";
const char kNoHandleGet[] = "Failed to create CURL connection\n";

// Where an answer kept in memory goes, and how much of it may come.
struct AnswerSink {
    CURL* curl;
    std::string* out;
    size_t limit;
    size_t taken = 0;
    bool tooLarge = false;
};

// Taking less than libcurl offers ends the transfer with a write error. An
// announced length past the limit ends it at the first bytes; one within it
// is made room for at once, so the body is not copied as it grows.
size_t stringWriter(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<AnswerSink*>(userdata);
    const size_t bytes = size * count;
    if (sink->taken == 0) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0) {
            if (static_cast<unsigned long long>(announced) > sink->limit) {
                sink->tooLarge = true;
                return 0;
            }
            if (sink->out)
                sink->out->reserve(sink->out->size() + static_cast<size_t>(announced));
        }
    }
    if (bytes > sink->limit - sink->taken) {
        sink->tooLarge = true;
        return 0;
    }
    sink->taken += bytes;
    if (sink->out)
        sink->out->append(data, bytes);
    return bytes;
}

std::string tooLargeText(size_t limit)
{
    return "answer larger than " + std::to_string(limit) + " bytes";
}

size_t fileWriter(char* data, size_t size, size_t count, void* userdata)
{
    if (size * count == 0)
        return 0;
    return std::fwrite(data, size, count, static_cast<FILE*>(userdata)) * size;
}

size_t discardWriter(char*, size_t size, size_t count, void*)
{
    return size * count;
}

int clampToInt(curl_off_t value)
{
    if (value > INT_MAX)
        return INT_MAX;
    return value < 0 ? 0 : static_cast<int>(value);
}

int progressCallback(void* listener, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    if (listener)
        static_cast<CSUrlRegister*>(listener)->OnProgress(clampToInt(dltotal), clampToInt(dlnow));
    return 0;
}

std::string formatMessage(const char* format, int value)
{
    char buffer[1024] = {};
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// One request's easy handle and error buffer. A failed checked step records
// libcurl's code and text in the client's last-error fields.
class Request {
public:
    Request(int& lastError, std::string& errorText, long& responseCode)
        : m_curl(curl_easy_init()), m_lastError(lastError), m_errorText(errorText), m_responseCode(responseCode)
    {
        m_responseCode = 0;
    }

    bool valid() const { return m_curl != nullptr; }
    CURL* handle() const { return m_curl.get(); }

    // The opening of Get, GetRemoteFileSize and DownloadToFile: a handle and
    // the error buffer, each failure with the client's own message.
    bool begin()
    {
        if (!valid()) {
            m_errorText = kNoHandleGet;
            return false;
        }
        if (CURLcode rc = setErrorBuffer(); rc != CURLE_OK) {
            m_lastError = rc;
            m_errorText = formatMessage("Failed to set error buffer [%d]\n", rc);
            return false;
        }
        return true;
    }

    // The error buffer goes first so later steps can fill it.
    CURLcode setErrorBuffer() { return curl_easy_setopt(m_curl.get(), CURLOPT_ERRORBUFFER, m_errorBuffer); }

    template <typename T>
    bool set(CURLoption option, T value)
    {
        return check(curl_easy_setopt(m_curl.get(), option, value));
    }

    template <typename T>
    void setIgnored(CURLoption option, T value)
    {
        curl_easy_setopt(m_curl.get(), option, value);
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

    // The answer body goes to *out, at most limit bytes of it.
    bool keepAnswer(std::string* out, size_t limit)
    {
        m_sink.curl = m_curl.get();
        m_sink.out = out;
        m_sink.limit = limit;
        return set(CURLOPT_WRITEFUNCTION, stringWriter) && set(CURLOPT_WRITEDATA, static_cast<void*>(&m_sink));
    }
    bool answerTooLarge() const { return m_sink.tooLarge; }

    bool perform(int* code = nullptr)
    {
        CURLcode rc = curl_easy_perform(m_curl.get());
        if (rc == CURLE_WRITE_ERROR && m_sink.tooLarge) {
            const std::string text = tooLargeText(m_sink.limit);
            m_errorBuffer[text.copy(m_errorBuffer, CURL_ERROR_SIZE)] = '\0';
        }
        long status = 0;
        if (curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
            m_responseCode = status;
        if (rc != CURLE_OK && code)
            *code = rc;
        return check(rc);
    }

    bool check(CURLcode rc)
    {
        if (rc == CURLE_OK)
            return true;
        m_lastError = rc;
        m_errorText = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(rc);
        return false;
    }

private:
    EasyHandle m_curl;
    int& m_lastError;
    std::string& m_errorText;
    long& m_responseCode;
    AnswerSink m_sink{nullptr, nullptr, 0};
    char m_errorBuffer[CURL_ERROR_SIZE + 1] = {};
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
    req.setIgnored(CURLOPT_TIMEOUT_MS, totalTimeoutMs > 0 ? totalTimeoutMs : kPostTimeoutMs);
    req.setIgnored(CURLOPT_CONNECTTIMEOUT_MS, kPostTimeoutMs);
    req.setErrorBuffer();
    // Verbose output stays off: it would print the passport and passwords
    // that the bodies carry.
    const bool ok = req.set(CURLOPT_URL, url) && req.setSafety() && req.set(CURLOPT_POST, 1L) &&
                    req.set(CURLOPT_POSTFIELDS, body ? body->c_str() : "") && req.set(CURLOPT_FOLLOWLOCATION, 1L) &&
                    req.keepAnswer(response, maxAnswerBytes) && req.perform(code);
    answerTooLarge = req.answerTooLarge();
    return ok;
}

bool CSHttpClient::Get(const char* url, std::string* response, std::string* errorTextOut)
{
    Request req(lastError, errorText, responseCode);
    bool ok = req.begin() && req.setSafety() && req.setStallLimits() && req.set(CURLOPT_URL, url) &&
              req.set(CURLOPT_FOLLOWLOCATION, 1L) && req.keepAnswer(response, maxAnswerBytes) && req.perform();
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
    MimeForm form(curl_mime_init(req.handle()));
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
    if (!(req.set(CURLOPT_URL, url) && req.setSafety() && req.setStallLimits() &&
          req.keepAnswer(response, maxAnswerBytes)))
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
              req.set(CURLOPT_WRITEFUNCTION, discardWriter) && req.perform();
    if (!ok) {
        if (size)
            *size = -1.0;
        return false;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(req.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return false;
    contentLength = static_cast<double>(length);
    if (size)
        *size = contentLength;
    return true;
}

bool CSHttpClient::DownloadToFile(const char* url, FILE* file)
{
    Request req(lastError, errorText, responseCode);
    if (!req.begin())
        return false;
    if (!(req.set(CURLOPT_URL, url) && req.setSafety() && req.setStallLimits() &&
          req.set(CURLOPT_WRITEFUNCTION, fileWriter) && req.set(CURLOPT_WRITEDATA, file) &&
          req.set(CURLOPT_NOPROGRESS, 0L) && req.set(CURLOPT_XFERINFOFUNCTION, progressCallback)))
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
