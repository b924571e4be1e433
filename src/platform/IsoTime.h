#pragma once

#include <cstdint>
#include <string>

#include "platform/SystemTime.h"

// The one reader of ISO 8601 times, as servers stamp them and the stores keep
// them: "YYYY-MM-DDThh:mm:ss", an optional fraction of one or more digits,
// then "Z" or an offset "+hh:mm" / "-hh:mm". Fields have their fixed widths.
// Callers add their own limits (stored times: a 'Z' and one to three
// fraction digits).
struct IsoTime {
    SYSTEMTIME fields;       // as written, before any offset; day of week 0
    int fractionDigits = 0;  // 0 without a fraction; milliseconds come from the first three
    bool utc = false;        // ends in 'Z'
    int offsetMinutes = 0;   // east of UTC; 0 when utc
};

// Message times are China time (UTC+8) whatever the machine's zone.
constexpr int kChinaUtcOffsetHours = 8;

// False (out untouched) when the text is no such time, or a field is out of
// range (month 1-12, day 1-31, hour < 24, minute < 60, second <= 60).
bool ParseIsoTime(const std::string& text, IsoTime* out);
// Milliseconds since 1970-01-01 00:00 UTC; -1 when the text is no such time.
int64_t UtcMillisOfIso(const std::string& text);
// "2026-12-12T18:40:00.123Z" of milliseconds since 1970.
std::string IsoOfUtcMillis(int64_t ms);
