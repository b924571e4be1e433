#pragma once

#include "modhub/ModuleManager.h"
#include "xfercore/FileTransfer.h"
#include "xfercore/FileTransferEvent.h"
#include "xfercore/FileTransferEventHandler.h"

namespace xfercore {

// The file-transfer module: creates uploads to and downloads from the file
// server. Lives for the whole process once created.
class FTModule {
public:
    // Default file server for transfers that are not given one.
    virtual void SetServer(const char* host, int port) = 0;
    // A new upload of the local file reporting to the handler; null when the
    // file cannot be read or an argument is null.
    virtual FileTransfer* CreateUpload(const char* localPath, FileTransferEventHandler* handler) = 0;
    // A new download of the file with that key into the local path; null on a
    // bad argument.
    virtual FileTransfer* CreateDownload(const char* fileKey, const char* localPath,
                                         FileTransferEventHandler* handler) = 0;

protected:
    virtual ~FTModule() = default;
};

}  // namespace xfercore

// The process's file-transfer module (registered with the module manager
// under "xfercore"); null when it cannot be created.
xfercore::FTModule* InitFTModule(modhub::ModuleManager* manager);
