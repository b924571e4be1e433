#pragma once

#include <cstdint>

// The broken-down time record of the Windows API, and the OLE date (days
// since 1899-12-30 00:00, the fraction of a day being the time of day) as
// SystemTimeToVariantTime / VariantTimeToSystemTime define it.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;  // 0 Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// The OLE date of 1970-01-01 00:00:00.
constexpr double kOleDateOf1970 = 25569.0;

// Now, local time / UTC, with milliseconds.
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);

// Whole seconds (milliseconds are dropped). False (out unchanged) for a field
// out of range: year 100..9999, a real day of the month, hour < 24,
// minute and second < 60.
bool SystemTimeToVariantTime(const SYSTEMTIME* time, double* oleDate);
// Rounded to the nearest second; milliseconds 0, day of week filled. False
// (out unchanged) outside years 100..9999 or for a value that is not a number.
bool VariantTimeToSystemTime(double oleDate, SYSTEMTIME* time);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
void civilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day);

// Milliseconds since the system started, wrapping at 2^32 (about 49.7 days).
uint32_t GetTickCount();
