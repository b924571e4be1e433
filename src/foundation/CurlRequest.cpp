/*
 * Runs one libcurl easy request and supplies the callbacks that consume its body or report its
 * progress. begin goes before the options and run; run only returns its code, and check records a
 * failure in the owner's fields. A writer that returns fewer bytes than offered makes libcurl end
 * the transfer, and a flag in its sink tells why.
 */
#include "foundation/CurlRequest.h"

#include <climits>

CurlRequest::CurlRequest(int& lastError, std::string& errorText)
    : curl_(curl_easy_init()), lastError_(lastError), errorText_(errorText)
{}

bool CurlRequest::begin()
{
    if (!valid()) {
        errorText_ = "Failed to create CURL connection\n";
        return false;
    }
    if (CURLcode rc = setErrorBuffer(); rc != CURLE_OK) {
        lastError_ = rc;
        char text[64];
        std::snprintf(text, sizeof text, "Failed to set error buffer [%d]\n", rc);
        errorText_ = text;
        return false;
    }
    return true;
}

CURLcode CurlRequest::setErrorBuffer()
{
    // libcurl keeps this address, not a copy, so the buffer has to stay in place while the handle
    // is in use.
    return curl_easy_setopt(curl_.get(), CURLOPT_ERRORBUFFER, errorBuffer_);
}

CURLcode CurlRequest::run(long* status)
{
    const CURLcode rc = curl_easy_perform(curl_.get());
    long code = 0;
    if (curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        code = 0;
    *status = code;
    return rc;
}

bool CurlRequest::check(CURLcode rc)
{
    if (rc == CURLE_OK)
        return true;
    lastError_ = rc;
    // The buffer's text is more specific than the generic one for the code, but a failure may
    // leave it empty.
    errorText_ = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(rc);
    return false;
}

void CurlRequest::setErrorBufferText(const std::string& text)
{
    // copy returns the characters taken, at most CURL_ERROR_SIZE; the buffer is one longer, so the
    // terminator fits even after a cut.
    errorBuffer_[text.copy(errorBuffer_, CURL_ERROR_SIZE)] = '\0';
}

bool CurlRequest::headLength(bool performed, double* kept, double* size) const
{
    if (!performed) {
        if (size)
            *size = -1.0;
        return false;
    }
    curl_off_t announced = -1;
    if (curl_easy_getinfo(curl_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
        return false;
    *kept = static_cast<double>(announced);
    if (size)
        *size = *kept;
    return true;
}

size_t curlAnswerWriter(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<CurlAnswerSink*>(userdata);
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
    // taken never exceeds limit, so the unsigned subtraction cannot wrap. With limit 100 and taken
    // 90, 10 bytes pass and 11 are refused. This also bounds an answer that announced no length.
    if (bytes > sink->limit - sink->taken) {
        sink->tooLarge = true;
        return 0;
    }
    sink->taken += bytes;
    if (sink->out)
        sink->out->append(data, bytes);
    return bytes;
}

size_t curlFileWriter(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<CurlFileSink*>(userdata);
    const size_t bytes = size * count;
    if (bytes == 0)
        return 0;
    // Tested before writing, so nothing of the piece that crosses the limit reaches the file;
    // landing exactly on it is allowed.
    if (sink->limit >= 0 && sink->written + static_cast<int64_t>(bytes) > sink->limit) {
        sink->tooLong = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, sink->file) != bytes) {
        sink->writeFailed = true;
        return 0;
    }
    sink->written += static_cast<int64_t>(bytes);
    return bytes;
}

size_t curlDiscardWriter(char*, size_t size, size_t count, void*)
{
    return size * count;
}

namespace {

int clampToInt(curl_off_t value)
{
    if (value > INT_MAX)
        return INT_MAX;
    // A negative count is reported as 0.
    return value < 0 ? 0 : static_cast<int>(value);
}

}  // namespace

int curlProgressToListener(void* listener, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    if (listener)
        static_cast<CSUrlRegister*>(listener)->OnProgress(clampToInt(dltotal), clampToInt(dlnow));
    // Returning 0 lets the transfer go on.
    return 0;
}
