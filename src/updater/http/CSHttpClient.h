#pragma once

#include "foundation/CSUrlRegister.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace updater {

// The updater's own blocking HTTP client: one libcurl easy handle per call on
// the caller's thread. It fetches the one file that is then written over the
// installed program, so it speaks HTTPS only, always verifies the peer and
// its host name (system CA store, or the CA file given), follows no
// redirect, and gives up on a connection that cannot be made or stalls.
class CSHttpClient {
public:
    CSHttpClient() = default;
    CSHttpClient(const CSHttpClient&) = delete;
    CSHttpClient& operator=(const CSHttpClient&) = delete;

    // libcurl's process-wide set-up and tear-down; run once each.
    static bool GlobalInit();
    static void GlobalCleanup();

    // An empty CA file means the system CA store.
    void SetCaFile(const std::string& caFile) { caFile_ = caFile; }
    // Connect time-out, and the slowest transfer kept: one that moves fewer
    // than lowSpeedBytesPerSec bytes a second for lowSpeedTimeSec seconds is
    // given up.
    void SetTimeouts(long connectTimeoutMs, long lowSpeedBytesPerSec, long lowSpeedTimeSec);
    void SetProgressListener(CSUrlRegister* listener) { progressListener = listener; }

    // HEAD; true only when it completed with 200 (a redirect is false).
    bool RemoteFileExists(const char* url);
    // HEAD; the announced length, -1 when the server announced none. A
    // failed request gives -1.0 and false.
    bool GetRemoteFileSize(const char* url, double* size);
    // GET into an open file from `resumeOffset` on, reporting (bytes
    // expected, bytes received) to the listener. True only when the transfer
    // completed with 200 (206 when resumed) and exactly `expectedSize` bytes
    // arrived; a body that grows past it is cut off at once. The caller owns
    // and closes the file.
    bool DownloadToFile(const char* url, FILE* target, long resumeOffset, int64_t expectedSize);

    // Operations the updater itself does not call. Redirects are followed,
    // still over verified HTTPS only; an answer is appended to `response`,
    // and one larger than kMaxAnswerBytes fails.
    static constexpr size_t kMaxAnswerBytes = 8u << 20;
    bool Post(const char* url, const std::string& body, std::string& response, std::string& error);
    bool Get(const char* url, std::string& response, std::string& error);
    // Multipart POST of the file as the form field "file".
    bool UploadFile(const char* url, const std::string& localPath, std::string& response, std::string& error);

    // The libcurl code of the last failure, with its text.
    int GetError(std::string* text) const;
    long GetResponseCode() const { return responseCode; }

private:
    struct Body {
        const std::string* post = nullptr;
        const std::string* filePath = nullptr;
    };
    bool PerformText(const char* url, const Body& body, std::string& response, std::string& error);

    int lastError = 0;
    std::string errorText;
    double contentLength = 0;
    CSUrlRegister* progressListener = nullptr;
    long responseCode = 0;
    std::string caFile_;
    long connectTimeoutMs_ = 10000;
    long lowSpeedBytesPerSec_ = 1024;
    long lowSpeedTimeSec_ = 30;
};

}  // namespace updater
