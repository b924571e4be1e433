#pragma once

#include "platform/SystemTime.h"

#include <cstdint>
#include <mutex>
#include <string>

// Time that follows the chat server's clock: the last server time it was
// told (milliseconds since 1970 UTC) plus the ticks passed since. Answers in
// UTC+8, as ISO text ending in 'Z' and as an OLE date. Safe to set and read
// from several threads.
class CSServerClock {
public:
    CSServerClock();
    virtual ~CSServerClock() = default;
    CSServerClock(const CSServerClock&) = delete;
    CSServerClock& operator=(const CSServerClock&) = delete;

    // serverTime: decimal milliseconds since 1970-01-01 00:00 UTC (a text that
    // is not a number reads as 0); tick: GetTickCount() when it arrived.
    void SetServerTime(std::string serverTime, uint32_t tick);
    // The server time now. The OLE date holds whole seconds.
    void Now(std::string* text, double* oleDate);
    void Now(std::string& text, double& oleDate) { Now(&text, &oleDate); }
    // The server time now, as text only.
    std::string NowText();
    // The same for a given tick count instead of GetTickCount().
    void NowAt(uint32_t tick, std::string* text, double* oleDate);
    bool IsSet();
    static std::string FormatIso(const SYSTEMTIME* time);

private:
    std::mutex guard;
    std::string serverTimeText;
    uint32_t tickAtSet;
    double epoch;
    double serverTimeMs;
    SYSTEMTIME epochRecord;
    bool isSet;
};
