/*
 * Takes file-transfer events but reads nothing from them; each one only calls logNotBuilt.
 */
#include "engine/FileTransfers.h"

#include "engine/EngineLog.h"

FileTransfers::FileTransfers(EventBroadcaster& broadcasterRef)
    : broadcaster(broadcasterRef)
{
}

void FileTransfers::OnFileTransferEvent(FtInfo& info)
{
    (void)info;
    logNotBuilt("OnFileTransferEvent");
}
