/*
 * Keeps the last server time with the tick given for it, and answers with that time plus the ticks
 * since, moved to UTC+8. SetServerTime stores the pair under the guard; Now and NowText end in
 * NowAt, which copies the pair and computes without the lock. Before the first SetServerTime both
 * are 0, so answers count from 1970-01-01 08:00, and IsSet tells this case apart.
 */
#include "foundation/CSServerClock.h"

#include "foundation/CSTime.h"
#include "platform/IsoTime.h"

#include <cmath>
#include <cstdlib>

namespace {

// The server's UTC moved to UTC+8.
constexpr long long kUtcPlus8Ms = kChinaUtcOffsetHours * 3600LL * 1000;
// 9999-12-31 23:59:59.999 UTC in milliseconds since 1970.
constexpr double kLatestMs = 253402300799999.0;

}  // namespace

CSServerClock::CSServerClock() : tickAtSet(0), epoch(0), serverTimeMs(0), isSet(false)
{
    epochRecord.wYear = 1970;
    epochRecord.wMonth = 1;
    epochRecord.wDay = 1;
    epochRecord.wDayOfWeek = 4;
    // 1970-01-01 as an OLE date, day 25569, to which NowAt adds its seconds as a fraction of days.
    SystemTimeToVariantTime(&epochRecord, &epoch);
}

void CSServerClock::SetServerTime(std::string serverTime, uint32_t tick)
{
    std::lock_guard<std::mutex> lock(guard);
    // atof also reads "inf" and "nan", which the integer cast in NowAt could not take.
    serverTimeMs = std::atof(serverTime.c_str());
    // Beyond the years 0001..9999 is no time a server sends: read it as 0 too.
    if (!std::isfinite(serverTimeMs) || std::fabs(serverTimeMs) > kLatestMs)
        serverTimeMs = 0;
    serverTimeText = std::move(serverTime);
    tickAtSet = tick;
    isSet = true;
}

void CSServerClock::Now(std::string* text, double* oleDate)
{
    NowAt(GetTickCount(), text, oleDate);
}

std::string CSServerClock::NowText()
{
    std::string text;
    Now(&text, nullptr);
    return text;
}

void CSServerClock::NowAt(uint32_t tick, std::string* text, double* oleDate)
{
    double base;
    uint32_t tickBase;
    {
        std::lock_guard<std::mutex> lock(guard);
        // Read together, so that base and tick come from the same SetServerTime.
        base = serverTimeMs;
        tickBase = tickAtSet;
    }
    const uint32_t elapsed = tick - tickBase;  // unsigned: one wrap of the tick count is fine
    const long long totalMs = static_cast<long long>(std::floor(base + elapsed)) + kUtcPlus8Ms;
    long long seconds = totalMs / 1000;
    long long ms = totalMs % 1000;
    // Division rounds towards zero, so a total of -1 gives 0 s and -1 ms; this makes it -1 s and
    // 999 ms.
    if (ms < 0) {
        ms += 1000;
        seconds -= 1;
    }
    // Exact: one second is 1/86400 day.
    long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    // Days round down too: second -1 is day -1, second 86399, or 23:59:59.
    long long secondOfDay = seconds - days * 86400;
    if (oleDate)
        *oleDate = epoch + static_cast<double>(seconds) / 86400.0;

    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, &year, &month, &day);
    SYSTEMTIME now;
    // Clamped, since a negative year would wrap in 16 bits.
    now.wYear = static_cast<uint16_t>(year < 0 ? 0 : year > 65535 ? 65535 : year);
    now.wMonth = static_cast<uint16_t>(month);
    now.wDay = static_cast<uint16_t>(day);
    now.wHour = static_cast<uint16_t>(secondOfDay / 3600);
    now.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    now.wSecond = static_cast<uint16_t>(secondOfDay % 60);
    now.wMilliseconds = static_cast<uint16_t>(ms);
    if (text)
        *text = FormatIso(&now);
}

bool CSServerClock::IsSet()
{
    std::lock_guard<std::mutex> lock(guard);
    return isSet;
}

std::string CSServerClock::FormatIso(const SYSTEMTIME* time)
{
    std::string text;
    CSTime::FormatIso(time, &text);
    return text;
}
