/*
 * Holds the process-wide transfer settings behind one mutex. The getters return copies, so a
 * reader sees both values of a pair from the same moment and keeps them through later changes.
 */
#include "xfercore/TransferOptions.h"

#include <mutex>

namespace xfercore {
namespace {

std::mutex g_lock;
// Ten seconds to connect, thirty seconds of stalling.
TransferTimeouts g_timeouts{10000, 30};
TransferTls g_tls{"https", ""};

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

bool SetTransferScheme(const std::string& scheme)
{
    // The match is exact, so "HTTPS" is refused.
    if (scheme != "https" && scheme != "http")
        return false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_tls.scheme = scheme;
    return true;
}

void SetTransferCaFile(const std::string& caFile)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_tls.caFile = caFile;
}

TransferTls GetTransferTls()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_tls;
}

}  // namespace xfercore
