/*
 * Converts between clock readings, SYSTEMTIME records and OLE dates. Both OLE conversions go
 * through day numbers counted from 1970, shifted by kOleDateOf1970, with daysFromCivil() and
 * civilFromDays() doing the calendar work in opposite directions. Inputs are checked before the
 * outputs are written, so a refused conversion changes nothing.
 */
#include "platform/SystemTime.h"

#include <cmath>
#include <ctime>

namespace {

bool isLeap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table; SystemTimeToVariantTime() tests the month before
// it calls this.
unsigned daysInMonth(int64_t year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

void fill(const std::tm& tm, long milliseconds, SYSTEMTIME* time)
{
    time->wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    time->wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    time->wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    time->wDay = static_cast<uint16_t>(tm.tm_mday);
    time->wHour = static_cast<uint16_t>(tm.tm_hour);
    time->wMinute = static_cast<uint16_t>(tm.tm_min);
    // A leap second (60) becomes 59, since SystemTimeToVariantTime() refuses 60.
    time->wSecond = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    time->wMilliseconds = static_cast<uint16_t>(milliseconds);
}

void now(bool local, SYSTEMTIME* time)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    bool ok = local ? localtime_r(&ts.tv_sec, &tm) != nullptr : gmtime_r(&ts.tv_sec, &tm) != nullptr;
    if (!ok)
        tm = std::tm{};
    fill(tm, ts.tv_nsec / 1000000, time);
}

// OLE dates of 0100-01-01 and of the last second of 9999-12-31.
constexpr double kMinOleDate = -657434.0;
constexpr double kMaxOleDate = 2958465.0 + 86399.0 / 86400.0;

}  // namespace

// Howard Hinnant's algorithm (public domain).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969,
    // era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down and keep
    // yoe within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day)
{
    days += 719468;
    // The same rounding down for days before era 0. Day 0 gives era 4 and doe 135080, then yoe
    // 369, doy 306 and mp 10, which is January 1, 1970.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

void GetLocalTime(SYSTEMTIME* time)
{
    now(true, time);
}

void GetSystemTime(SYSTEMTIME* time)
{
    now(false, time);
}

bool SystemTimeToVariantTime(const SYSTEMTIME* time, double* oleDate)
{
    if (!time || !oleDate)
        return false;
    if (time->wYear < 100 || time->wYear > 9999 || time->wMonth < 1 || time->wMonth > 12 || time->wDay < 1 ||
        time->wDay > daysInMonth(time->wYear, time->wMonth) || time->wHour > 23 || time->wMinute > 59 ||
        time->wSecond > 59)
        return false;
    const int64_t days = daysFromCivil(time->wYear, time->wMonth, time->wDay) + static_cast<int64_t>(kOleDateOf1970);
    const double fraction = (time->wHour * 3600.0 + time->wMinute * 60.0 + time->wSecond) / 86400.0;
    // Before 1899-12-30 the day counts down while the fraction still counts
    // the time forward: -1.25 is 1899-12-29 06:00.
    *oleDate = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

bool VariantTimeToSystemTime(double oleDate, SYSTEMTIME* time)
{
    // This coarse range, a day wider at each end, keeps the cast to int64_t defined; the year test
    // below decides exactly.
    if (!time || std::isnan(oleDate) || oleDate < kMinOleDate - 1.0 || oleDate > kMaxOleDate + 1.0)
        return false;
    double whole = std::trunc(oleDate);
    double fraction = std::fabs(oleDate - whole);
    int64_t days = static_cast<int64_t>(whole);
    int64_t seconds = static_cast<int64_t>(std::llround(fraction * 86400.0));
    // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes day 2 at 00:00. The
    // carry is +1 for negative dates too, because their fraction also counts forward: -1.999999
    // becomes day 0.
    if (seconds >= 86400) {
        seconds -= 86400;
        days += 1;
    }
    const int64_t sinceEpoch = days - static_cast<int64_t>(kOleDateOf1970);
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(sinceEpoch, &year, &month, &day);
    if (year < 100 || year > 9999)
        return false;
    time->wYear = static_cast<uint16_t>(year);
    time->wMonth = static_cast<uint16_t>(month);
    time->wDay = static_cast<uint16_t>(day);
    // 1970-01-01 was a Thursday.
    int64_t weekday = (sinceEpoch + 4) % 7;
    // % keeps the sign of its left side: day -5 gives -1, which becomes 6, a Saturday.
    time->wDayOfWeek = static_cast<uint16_t>(weekday < 0 ? weekday + 7 : weekday);
    time->wHour = static_cast<uint16_t>(seconds / 3600);
    time->wMinute = static_cast<uint16_t>(seconds / 60 % 60);
    time->wSecond = static_cast<uint16_t>(seconds % 60);
    time->wMilliseconds = 0;
    return true;
}

uint32_t GetTickCount()
{
    timespec ts{};
    // CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC leaves out.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}
