#pragma once

#include <cstdint>
#include <string>

namespace xfercore {

// One notice of a transfer, handed to its FileTransferEventHandler. Texts are
// C strings that stay valid for the length of the callback.
//
// The notices of one transfer come from one thread, in this order:
//   Start      the transfer began: file size, file key (hash), transfer id
//   Progress   repeated: size, percent and the progress figures
//   Done       finished: as Start plus the progress figures, the expiry
//              ("YYYY-MM-DD HH:MM") and the file server's host and port
//   Failed     the transfer failed or was cancelled (IsKind11); error code and
//              text say why, GetKind11Flag is true when a download left no file
//   Closed     always last (IsKind13); the handler is not called again after it
class FileTransferEvent {
public:
    enum Kind { None, Start, Progress, Done, Failed, Closed };

    struct Fields {
        Kind kind = None;
        std::uint64_t fileSize = 0;
        std::string fileHash;
        std::string transId;
        std::string expires;
        std::string serverHost;
        int serverPort = 0;
        int progressInt = 0;
        std::uint64_t progressCount = 0;  // bytes moved so far
        double percent = 0.0;
        double progressReal1 = 0.0;  // bytes per second
        double progressReal2 = 0.0;  // seconds elapsed
        double progressReal3 = 0.0;  // seconds left, estimated
        int code = 0;
        std::string text;
        int errorCode = 0;
        std::string errorText;
        bool kind11Flag = false;
    };

    explicit FileTransferEvent(Fields fields) : m(std::move(fields)) {}

    const char* GetExpires() const { return m.expires.c_str(); }
    std::uint64_t GetFileSize() const { return m.fileSize; }
    const char* GetFileHash() const { return m.fileHash.c_str(); }
    const char* GetTransId() const { return m.transId.c_str(); }
    int GetServerPort() const { return m.serverPort; }
    const char* GetServerHost() const { return m.serverHost.c_str(); }
    int GetProgressInt() const { return m.progressInt; }
    std::uint64_t GetProgressCount() const { return m.progressCount; }
    double GetPercent() const { return m.percent; }
    double GetProgressReal1() const { return m.progressReal1; }
    double GetProgressReal2() const { return m.progressReal2; }
    double GetProgressReal3() const { return m.progressReal3; }
    int GetCode() const { return m.code; }
    const char* GetText() const { return m.text.c_str(); }
    int GetErrorCode() const { return m.errorCode; }
    const char* GetErrorText() const { return m.errorText.c_str(); }
    bool IsStart() const { return m.kind == Start; }
    bool IsProgress() const { return m.kind == Progress; }
    bool IsKind11() const { return m.kind == Failed; }
    bool IsDone() const { return m.kind == Done; }
    bool IsKind13() const { return m.kind == Closed; }
    bool GetKind11Flag() const { return m.kind11Flag; }

    const Fields& fields() const { return m; }

private:
    Fields m;
};

}  // namespace xfercore
