#pragma once

#include <string>

#include "chat/FtInfo.h"

class CSFTWork;
namespace xfercore {
class FTModule;
}

// What the media senders need of the engine beyond MessagingHost: the file
// server for picture and voice uploads, the offline-file server with the
// account's credentials for file transfers, and the transfer events for the
// windows.
class MediaServices {
public:
    virtual ~MediaServices() = default;

    // Multipart upload of one file to the file server's upload address and
    // the own uid. True with the stored file's address in `answer`; false
    // (answer empty) for a failed transfer, a time-out or a non-2xx answer.
    virtual bool UploadFile(const std::string& path, std::string& answer) = 0;

    // The process's file-transfer module; null when it cannot be had.
    virtual xfercore::FTModule* FtModule() = 0;
    // Host and port of the offline-file server.
    virtual void GetOfflineFileServer(std::string& host, int& port) = 0;
    // The signed-in account's uid and sign-in token.
    virtual void GetPassport(std::string& uid, std::string& token) = 0;
    // The receiver of the transfers' notices.
    virtual CSFTWork* FtSink() = 0;

    // A CMsgFtInfo event (1,11) for the windows, broadcast on the calling thread.
    virtual void RaiseFtInfo(const FtInfo& info) = 0;
};
