#pragma once

#include "xfercore/FTModule.h"
#include "xfercore/HttpFileTransfer.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace xfercore {

// The file-transfer module: makes transfers and keeps every one of them
// until the module goes, so a caller's pointer never dangles.
class TransferModule : public FTModule {
public:
    TransferModule();
    ~TransferModule() override;  // cancels what still runs and waits for it
    TransferModule(const TransferModule&) = delete;
    TransferModule& operator=(const TransferModule&) = delete;

    void SetServer(const char* host, int port) override;
    FileTransfer* CreateUpload(const char* localPath, FileTransferEventHandler* handler) override;
    FileTransfer* CreateDownload(const char* fileKey, const char* localPath,
                                 FileTransferEventHandler* handler) override;

private:
    FileTransfer* add(std::unique_ptr<HttpFileTransfer> transfer);

    std::mutex m_lock;
    std::string m_host;
    int m_port = 0;
    std::list<std::unique_ptr<HttpFileTransfer>> m_transfers;
};

}  // namespace xfercore
