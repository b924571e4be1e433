#pragma once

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

}  // namespace xfercore
