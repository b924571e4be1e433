#pragma once

namespace xfercore {

// One upload or download. The module owns it and keeps it valid until the
// module itself goes, so Cancel on a finished transfer is harmless; callers
// never delete it.
class FileTransfer {
public:
    virtual void SetServer(const char* host, int port) = 0;
    // Credentials: own uid, sign-in token and its length (0: up to the zero).
    virtual void SetAccount(int uid, const char* token, int tokenLength) = 0;
    // The engine always passes "chat", 0.
    virtual void SetChannel(const char* channel, int flags) = 0;
    // Starts on the module's thread; every outcome arrives as notices.
    virtual void Start() = 0;
    // Stops it; the transfer still ends with its Failed and Closed notices.
    virtual void Cancel() = 0;

protected:
    virtual ~FileTransfer() = default;
};

}  // namespace xfercore
