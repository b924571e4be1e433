#pragma once

#include "foundation/CSUrlRegister.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// Blocking HTTP over libcurl: one request per call on the caller's thread,
// a fresh easy handle each time, nothing shared between requests.
//
// TLS peers and host names are always verified, against the system CA store
// or against the CA file named by SetCaFile. Requests other than Post stop
// when the connection cannot be made or the transfer stalls (see SetTimeouts).
//
// An answer kept in memory (Post, Get, UploadFile) is bounded: the transfer
// is cut off as soon as the body passes the client's maximum answer size,
// so a hostile or broken server cannot fill the memory. Files written by
// DownloadToFile are not bounded here.
//
// Get and Post follow a few redirects at most (kMaxRedirects). A client given a redirect check follows them itself,
// one at a time, asking the check for each address before anything is asked
// of it: a fetch allowed only from some servers stays on them whatever the
// first server answers.
class CSHttpClient {
public:
    using AddressCheck = std::function<bool(const std::string& url)>;
    // The most redirects one Get or Post follows.
    static constexpr int kMaxRedirects = 5;

    // The maximum answer size a client starts with.
    static constexpr size_t kDefaultMaxAnswerBytes = 4 * 1024 * 1024;

    CSHttpClient();
    ~CSHttpClient();
    CSHttpClient(const CSHttpClient&) = delete;
    CSHttpClient& operator=(const CSHttpClient&) = delete;

    // libcurl's process-wide set-up and tear-down; run once each.
    static bool GlobalInit();
    static bool GlobalCleanup();

    // Process-wide settings for every later request. An empty CA file means
    // the system CA store.
    static void SetCaFile(const std::string& caFile);
    static std::string GetCaFile();
    // Connect time-out, and the time a transfer may move less than one byte
    // per second before it is given up. Post keeps its own 3-second limits.
    static void SetTimeouts(long connectTimeoutMs, long lowSpeedTimeSec);
    // The least whole-request and connect limits of every later Post, 0 for
    // none. The client never sets it: it is for tests whose requests may
    // outlast a post's limits on a loaded machine.
    static void SetLeastPostTimeout(long totalTimeoutMs);

    // An upload ends within a bound that fits its size: the time its bytes
    // take at kLeastUploadBytesPerSec, and never less than the floor (60 s
    // unless set), connect and answer included. A server or a link slower
    // than that over the whole upload fails it, however steadily it drips.
    static constexpr long kLeastUploadBytesPerSec = 8 * 1024;
    static constexpr long kUploadFloorMs = 60000;
    static long UploadBoundMs(long long bytes);
    // Another floor for every later upload, 0 for the usual one (tests that
    // wait for an upload's bound to end it).
    static void SetUploadFloorMs(long floorMs);

    // The largest answer body later requests of this client keep, in bytes.
    void SetMaxAnswerBytes(size_t bytes) { maxAnswerBytes = bytes; }
    size_t GetMaxAnswerBytes() const { return maxAnswerBytes; }
    // True when the last request failed because its answer passed the maximum.
    bool AnswerTooLarge() const { return answerTooLarge; }
    // A limit on the whole of each later Get of this client, in
    // milliseconds; 0 leaves only the connect and stall limits. A server
    // that drips an answer passes the stall limit, never this one.
    void SetTotalTimeoutMs(long ms) { totalTimeoutMs = ms; }
    // Asked while each later Get, Post and UploadFile runs (about once a
    // second at least, and as data comes); true ends the transfer as failed
    // (libcurl's code 42, aborted by callback).
    void SetStopCheck(std::function<bool()> check) { stopCheck = std::move(check); }
    // Asked for each address a later Get of this client is redirected to;
    // false ends the Get as failed, nothing asked of that address.
    void SetRedirectCheck(AddressCheck check) { redirectCheck = std::move(check); }

    // Completed transfers return true whatever the HTTP status; the body is
    // appended to *response. Post has 3-second connect and total time-outs;
    // a failed transfer also gives libcurl's code through *code.
    bool Post(const char* url, const std::string* body, std::string* response, std::string* errorText, int* code);
    // The same with a total time-out of the caller's for this one request
    // (the connect time-out stays at 3 s), for answers that take longer. A
    // limit of 0 or less means the usual 3 s.
    bool Post(const char* url, const std::string* body, std::string* response, std::string* errorText, int* code,
              long totalTimeoutMs);
    bool Get(const char* url, std::string* response, std::string* errorText);
    bool Get(const char* url, std::string& response, std::string& errorText) { return Get(url, &response, &errorText); }
    // Multipart POST with the file as the part named "file", ended as failed
    // past UploadBoundMs of the file's size.
    bool UploadFile(const char* url, std::string filePath, std::string* response, std::string* errorText);

    // HEAD request; the announced length (-1 when the server gave none).
    // On a failed request *size is -1.0 and the result false.
    bool GetRemoteFileSize(const char* url, double* size);
    // GET into an open file, reporting progress to the listener.
    bool DownloadToFile(const char* url, FILE* file);
    void SetProgressListener(CSUrlRegister* listener);
    // Copies the error text of the last failed step; returns its libcurl code.
    int GetError(std::string* errorText);
    // The HTTP status of the last request's answer; 0 when it got none.
    long GetResponseCode() const { return responseCode; }

private:
    int lastError = 0;
    long responseCode = 0;
    size_t maxAnswerBytes = kDefaultMaxAnswerBytes;
    bool answerTooLarge = false;
    long totalTimeoutMs = 0;
    std::function<bool()> stopCheck;
    AddressCheck redirectCheck;
    std::string errorText;
    double contentLength = 0;
    CSUrlRegister* progressListener = nullptr;
};
