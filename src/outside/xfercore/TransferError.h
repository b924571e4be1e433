#pragma once

namespace xfercore {

// Error codes of a Failed notice (FileTransferEvent::GetErrorCode). The
// notice's GetCode holds the file server's HTTP status when one arrived.
enum TransferError {
    TransferOk = 0,
    LocalFileError = 1,  // the local file cannot be read, written or moved into place
    Cancelled = 2,       // FileTransfer::Cancel
    TimedOut = 3,        // no connection in time, or the transfer stalled
    ConnectFailed = 4,   // the file server cannot be reached
    ServerRefused = 5,   // the file server answered with a status other than 2xx
    BadAnswer = 6,       // the file server's answer lacks what the transfer needs
    TransportError = 7,  // any other failure of the connection
    TlsFailed = 8        // no verified TLS session: certificate, host name or handshake
};

}  // namespace xfercore
