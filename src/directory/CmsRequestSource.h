#pragma once

#include <atomic>

class CSCmsRpcTable;

// What one client makes each of its requests from: its table of request
// names and its stop flag. Once `stopped` is set, no request attempt begins
// and the one under way is cut short: a stopping client waits for no server.
struct CmsRequestSource {
    const CSCmsRpcTable* table = nullptr;
    std::atomic<bool> stopped{false};
};
