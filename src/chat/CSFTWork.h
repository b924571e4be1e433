#pragma once

#include <string>

#include "chat/FtInfo.h"

// The engine's receiver of file-transfer notices, called on the transfer
// module's thread.
class CSFTWork {
public:
    // The record lives for the call.
    virtual void OnFileTransferEvent(FtInfo& info) = 0;
    virtual void OnFileTransferLog(const std::string& tag, const std::string& text, int level) = 0;

protected:
    ~CSFTWork() = default;
};
