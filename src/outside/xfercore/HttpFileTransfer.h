#pragma once

#include "xfercore/FileTransfer.h"
#include "xfercore/FileTransferEvent.h"
#include "xfercore/FileTransferEventHandler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace xfercore {

// One offline-file transfer over HTTPS (the scheme of TransferOptions, with
// the server's certificate verified), run on a thread of its own.
//
// Upload:   PUT https://host:port/offline/upload?uid=&channel=&transid=&name=&size=
//           body: the file; answer: "key=...", "expires=YYYY-MM-DD HH:MM" and
//           "size=..." lines.
// Download: GET https://host:port/offline/<key>?uid=&channel=&transid=
//           into "<path>.part", renamed to the path once complete; the
//           answer may carry the expiry in the header X-Lumo-Expires.
// The sign-in token travels in the header X-Lumo-Token, never in the address.
class HttpFileTransfer : public FileTransfer {
public:
    enum class Direction { Upload, Download };

    HttpFileTransfer(Direction direction, std::string localPath, std::string fileKey, FileTransferEventHandler* handler,
                     std::string host, int port);
    ~HttpFileTransfer() override;
    HttpFileTransfer(const HttpFileTransfer&) = delete;
    HttpFileTransfer& operator=(const HttpFileTransfer&) = delete;

    void SetServer(const char* host, int port) override;
    void SetAccount(int uid, const char* token, int tokenLength) override;
    void SetChannel(const char* channel, int flags) override;
    void Start() override;
    void Cancel() override;

    // Cancels and waits until the thread has sent its Closed notice.
    void Shutdown();

    // What the transfer thread keeps while it runs; used by its callbacks.
    struct Run;

private:
    void run();
    bool upload(Run& run);
    bool download(Run& run);
    void emit(FileTransferEvent::Fields fields);

    const Direction m_direction;
    const std::string m_localPath;
    const std::string m_fileKey;
    FileTransferEventHandler* const m_handler;

    std::mutex m_lock;  // guards the settings below until Start
    std::string m_host;
    int m_port = 0;
    int m_uid = 0;
    std::string m_token;
    std::string m_channel;

    // Whether the transfer thread still runs. The thread is detached, so
    // nothing is left to join after it ends. It keeps its own reference to
    // this state, so signalling its end never touches the transfer, which a
    // waiting Shutdown may already have let go.
    struct Running {
        std::mutex lock;
        std::condition_variable ended;
        bool running = false;
    };

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_cancelled{false};
    const std::shared_ptr<Running> m_running = std::make_shared<Running>();
};

}  // namespace xfercore
