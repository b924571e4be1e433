#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/CSUrlRegister.h"

// The libcurl pieces both HTTP clients (the client's and the updater's) are
// made of: one request's easy handle with its error buffer, and the callbacks
// that keep an answer, write a file or pass progress on.
class CurlRequest {
public:
    // A failed checked step records libcurl's code and text in lastError and
    // errorText, the owning client's last-error fields.
    CurlRequest(int& lastError, std::string& errorText);
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    bool valid() const { return curl_ != nullptr; }
    CURL* handle() const { return curl_.get(); }

    // A handle and the error buffer, each failure with its own message.
    bool begin();
    // The error buffer goes first so later steps can fill it.
    CURLcode setErrorBuffer();

    template <typename T>
    bool set(CURLoption option, T value)
    {
        return check(curl_easy_setopt(curl_.get(), option, value));
    }
    template <typename T>
    void setIgnored(CURLoption option, T value)
    {
        curl_easy_setopt(curl_.get(), option, value);
    }

    // Runs the request; *status is the answer's HTTP status, 0 without one.
    CURLcode run(long* status);
    bool check(CURLcode rc);
    // Replaces what libcurl wrote into the error buffer.
    void setErrorBufferText(const std::string& text);

    // The end of a HEAD request for a file's size: the length the answer
    // announced (-1 for none) into *kept and, when given, *size. A request
    // that failed (`performed` false) gives *size -1.0 and false, as does
    // an answer whose length libcurl cannot tell (leaving both as they were).
    bool headLength(bool performed, double* kept, double* size) const;

private:
    struct EasyCleanup {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    std::unique_ptr<CURL, EasyCleanup> curl_;
    int& lastError_;
    std::string& errorText_;
    char errorBuffer_[CURL_ERROR_SIZE + 1] = {};
};

struct CurlMimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using CurlMimeForm = std::unique_ptr<curl_mime, CurlMimeFree>;

// Where an answer kept in memory goes (nowhere when out is null), and how
// much of it may come.
struct CurlAnswerSink {
    CURL* curl = nullptr;
    std::string* out = nullptr;
    size_t limit = 0;
    size_t taken = 0;
    bool tooLarge = false;
};
// CURLOPT_WRITEFUNCTION for a CurlAnswerSink. Taking less than libcurl offers
// ends the transfer with a write error. An announced length past the limit
// ends it at the first bytes; one within it is made room for at once, so the
// body is not copied as it grows.
size_t curlAnswerWriter(char* data, size_t size, size_t count, void* sink);

// A body written to an open file. With a limit (0 or more), a body that
// grows past it is cut off at once.
struct CurlFileSink {
    FILE* file = nullptr;
    int64_t limit = -1;
    int64_t written = 0;
    bool tooLong = false;
    bool writeFailed = false;
};
// CURLOPT_WRITEFUNCTION for a CurlFileSink.
size_t curlFileWriter(char* data, size_t size, size_t count, void* sink);

// CURLOPT_WRITEFUNCTION that takes everything and keeps nothing.
size_t curlDiscardWriter(char* data, size_t size, size_t count, void* unused);

// CURLOPT_XFERINFOFUNCTION telling a CSUrlRegister (the data, may be null)
// the bytes expected and received, each clamped to the int range.
int curlProgressToListener(void* listener, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
