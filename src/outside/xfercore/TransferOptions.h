#pragma once

#include <string>

namespace xfercore {

// Process-wide limits for transfers started afterwards: the time allowed to
// connect, and how long a transfer may move less than one byte per second
// before it fails as timed out.
void SetTransferTimeouts(long connectTimeoutMs, long lowSpeedTimeSec);

struct TransferTimeouts {
    long connectTimeoutMs;
    long lowSpeedTimeSec;
};
TransferTimeouts GetTransferTimeouts();

// How transfers started afterwards reach the file server: "https" (the
// default) or "http", and the CA file that vouches for the server's
// certificate (empty: the system's). The certificate and the host name are
// always checked. False, nothing changed, for another scheme.
bool SetTransferScheme(const std::string& scheme);
void SetTransferCaFile(const std::string& caFile);

struct TransferTls {
    std::string scheme;
    std::string caFile;
};
TransferTls GetTransferTls();

}  // namespace xfercore
