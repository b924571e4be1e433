#pragma once

namespace xfercore {

class FileTransferEvent;

// Receives the notices of one transfer, on the module's own thread. Its
// creator owns it and may delete it once the Closed notice has arrived.
class FileTransferEventHandler {
public:
    virtual ~FileTransferEventHandler() = default;
    virtual void OnEvent(FileTransferEvent* event) = 0;
};

}  // namespace xfercore
