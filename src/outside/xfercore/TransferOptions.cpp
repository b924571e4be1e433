#include "xfercore/TransferOptions.h"

#include <mutex>

namespace xfercore {
namespace {

std::mutex g_lock;
TransferTimeouts g_timeouts{10000, 30};

}  // namespace

void SetTransferTimeouts(long connectTimeoutMs, long lowSpeedTimeSec)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_timeouts = {connectTimeoutMs, lowSpeedTimeSec};
}

TransferTimeouts GetTransferTimeouts()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_timeouts;
}

}  // namespace xfercore
