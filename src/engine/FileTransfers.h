#pragma once

#include "chat/FtInfo.h"
#include "engine/EventBroadcaster.h"

// Offline files and the file-transfer module's progress events.
class FileTransfers {
public:
    explicit FileTransfers(EventBroadcaster& broadcaster);

    // Not built yet.
    void OnFileTransferEvent(FtInfo& info);

private:
    EventBroadcaster& broadcaster;
};
