#include "foundation/CSTime.h"

#include "platform/IsoTime.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads the leading digits of a field (what follows them is ignored, as in
// "15.123"); false when it does not start with a digit or is too long to be
// a date field.
bool readField(const std::string& field, int* value)
{
    size_t digits = 0;
    while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 9)
        return false;
    *value = std::atoi(field.substr(0, digits).c_str());
    return true;
}

// Splits text at each separator in turn; the rest after the last one is
// the final part. False when a separator is missing.
template <size_t N>
bool cut(const std::string& text, const char* const (&separators)[N], std::string (&parts)[N + 1])
{
    size_t start = 0;
    for (size_t i = 0; i < N; ++i) {
        size_t at = text.find(separators[i], start);
        if (at == std::string::npos)
            return false;
        parts[i] = text.substr(start, at - start);
        start = at + std::char_traits<char>::length(separators[i]);
    }
    parts[N] = text.substr(start);
    return true;
}

bool allDigits(const std::string& text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool validDate(int year, int month, int day, int hour, int minute, int second)
{
    SYSTEMTIME probe;
    probe.wYear = static_cast<uint16_t>(year);
    probe.wMonth = static_cast<uint16_t>(month);
    probe.wDay = static_cast<uint16_t>(day);
    probe.wHour = static_cast<uint16_t>(hour);
    probe.wMinute = static_cast<uint16_t>(minute);
    probe.wSecond = static_cast<uint16_t>(second);
    double ignored = 0;
    return year >= 100 && year <= 9999 && month <= 12 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59 &&
           SystemTimeToVariantTime(&probe, &ignored);
}

// Cuts the text at the separators and reads the first `count` parts as
// numbers; the first six must make a real date and time.
template <size_t N>
bool parseFields(const std::string& text, const char* const (&separators)[N], int* fields, size_t count)
{
    std::string parts[N + 1];
    if (text.empty() || !cut(text, separators, parts))
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (!readField(parts[i], &fields[i]))
            return false;
    }
    return validDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
}

// The six fields of the plain form "Y-M-D h:m:s".
bool parsePlain(const std::string& text, int (&fields)[6])
{
    static const char* const separators[] = {"-", "-", " ", ":", ":"};
    return parseFields(text, separators, fields, 6);
}

void setFields(const int* fields, int milliseconds, SYSTEMTIME* time)
{
    time->wYear = static_cast<uint16_t>(fields[0]);
    time->wMonth = static_cast<uint16_t>(fields[1]);
    time->wDay = static_cast<uint16_t>(fields[2]);
    time->wHour = static_cast<uint16_t>(fields[3]);
    time->wMinute = static_cast<uint16_t>(fields[4]);
    time->wSecond = static_cast<uint16_t>(fields[5]);
    time->wMilliseconds = static_cast<uint16_t>(milliseconds);
}

// The parsed fields into a record (day of week left alone); false unless they
// make a real date and time.
bool setParsed(const IsoTime& parsed, SYSTEMTIME* time)
{
    const SYSTEMTIME& f = parsed.fields;
    const int fields[6] = {f.wYear, f.wMonth, f.wDay, f.wHour, f.wMinute, f.wSecond};
    if (!validDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]))
        return false;
    setFields(fields, f.wMilliseconds, time);
    return true;
}

// "%d" text of a field, "0" put in front when it is not two characters.
std::string twoDigits(int value)
{
    std::string text = std::to_string(value);
    return text.size() == 2 ? text : "0" + text;
}

std::string threeDigits(int value)
{
    std::string text = std::to_string(value);
    if (text.size() == 2)
        return "0" + text;
    if (text.size() == 1)
        return "00" + text;
    return text;
}

std::string before(const std::string& text, char separator)
{
    size_t at = text.find(separator);
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string after(const std::string& text, char separator)
{
    size_t at = text.find(separator);
    return at == std::string::npos ? text : text.substr(at + 1);
}

// strftime "%Y-%m-%d %H:%M:%S"; an all-zero time when it cannot convert.
std::string plainOf(std::time_t seconds, bool local)
{
    std::tm tm{};
    bool ok = local ? localtime_r(&seconds, &tm) != nullptr : gmtime_r(&seconds, &tm) != nullptr;
    if (!ok)
        tm = std::tm{};
    char buffer[256] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

std::string plainNow(bool local)
{
    return plainOf(std::time(nullptr), local);
}

void isoNow(bool local, std::string* text, double* oleDate)
{
    SYSTEMTIME now;
    if (local)
        GetLocalTime(&now);
    else
        GetSystemTime(&now);
    if (text)
        CSTime::FormatIso(&now, text);
    if (oleDate)
        SystemTimeToVariantTime(&now, oleDate);
}

}  // namespace

void CSTime::NowIso(std::string* text, double* oleDate)
{
    isoNow(true, text, oleDate);
}

void CSTime::NowIsoUtc(std::string* text, double* oleDate)
{
    isoNow(false, text, oleDate);
}

void CSTime::Today(std::string* text)
{
    *text = before(plainNow(true), ' ');
}

void CSTime::TodayUtc(std::string* text)
{
    *text = before(plainNow(false), ' ');
}

void CSTime::ThisYear(std::string* text)
{
    *text = before(plainNow(true), '-');
}

void CSTime::TimeOfDay(std::string* text)
{
    *text = after(plainNow(true), ' ');
}

void CSTime::TimeOfDayUtc(std::string* text)
{
    *text = after(plainNow(false), ' ');
}

bool CSTime::ParseToTm(const std::string& text, std::tm* tm)
{
    int fields[6];
    if (!parsePlain(text, fields))
        return false;
    *tm = std::tm{};
    tm->tm_year = fields[0] - 1900;
    tm->tm_mon = fields[1] - 1;
    tm->tm_mday = fields[2];
    tm->tm_hour = fields[3];
    tm->tm_min = fields[4];
    tm->tm_sec = fields[5];
    return true;
}

bool CSTime::DiffSeconds(std::string first, std::string second, double* seconds)
{
    std::tm a{};
    std::tm b{};
    if (!ParseToTm(first, &a) || !ParseToTm(second, &b))
        return false;
    // Both as standard local time (tm_isdst 0), so a daylight-saving change
    // between them does not count.
    a.tm_isdst = 0;
    b.tm_isdst = 0;
    *seconds = std::difftime(std::mktime(&a), std::mktime(&b));
    return true;
}

bool CSTime::ParseDateTime(std::string text, SYSTEMTIME* time)
{
    int fields[6];
    if (!parsePlain(text, fields))
        return false;
    setFields(fields, 0, time);
    return true;
}

bool CSTime::ParseIso(const std::string& text, SYSTEMTIME* time)
{
    // Fields are numbers, so a month or an hour without its leading zero
    // ("2014-9-1T8:5:3.250Z") reads as well as the padded form.
    static const char* const separators[] = {"-", "-", "T", ":", ":", ".", "Z"};
    static const size_t widest[] = {4, 2, 2, 2, 2, 2};
    std::string parts[8];
    if (!cut(text, separators, parts) || !parts[7].empty())
        return false;
    int fields[6];
    for (size_t i = 0; i < 6; ++i) {
        if (parts[i].size() > widest[i] || !allDigits(parts[i]) || !readField(parts[i], &fields[i]))
            return false;
    }
    // Stored times carry one to three fraction digits, a fraction of a second
    // ("5" is 500 ms); finer ones would be cut silently.
    const std::string& fraction = parts[6];
    if (fraction.empty() || fraction.size() > 3 || !allDigits(fraction))
        return false;
    int milliseconds = std::atoi(fraction.c_str());
    for (size_t i = fraction.size(); i < 3; ++i)
        milliseconds *= 10;
    if (!validDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]))
        return false;
    setFields(fields, milliseconds, time);
    return true;
}

std::string CSTime::ChinaTimeOfUtc(const std::string& stamp)
{
    IsoTime parsed;
    SYSTEMTIME fields;
    if (!ParseIsoTime(stamp, &parsed) || !parsed.utc || !setParsed(parsed, &fields))
        return std::string();
    return ShiftIso(fields, kChinaUtcOffsetHours * 3600LL);
}

bool CSTime::FormatIso(const SYSTEMTIME* time, std::string* text)
{
    char buffer[1024] = {};
    std::snprintf(buffer, sizeof buffer, "%d-%s-%sT%s:%s:%s.%sZ", time->wYear, twoDigits(time->wMonth).c_str(),
                  twoDigits(time->wDay).c_str(), twoDigits(time->wHour).c_str(), twoDigits(time->wMinute).c_str(),
                  twoDigits(time->wSecond).c_str(), threeDigits(time->wMilliseconds).c_str());
    *text = buffer;
    return true;
}

// Moves the parsed time by an exact number of seconds and keeps its seconds
// and milliseconds. Whole seconds in integers, so no rounding of a day
// fraction can move the minute.
std::string CSTime::ShiftIso(const SYSTEMTIME& parsed, long long shiftSeconds)
{
    const long long total = daysFromCivil(parsed.wYear, parsed.wMonth, parsed.wDay) * 86400LL + parsed.wHour * 3600LL +
                            parsed.wMinute * 60LL + parsed.wSecond + shiftSeconds;
    const long long days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    const long long secondOfDay = total - days * 86400;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, &year, &month, &day);
    if (year < 100 || year > 9999)
        return std::string();
    SYSTEMTIME moved;
    moved.wYear = static_cast<uint16_t>(year);
    moved.wMonth = static_cast<uint16_t>(month);
    moved.wDay = static_cast<uint16_t>(day);
    moved.wHour = static_cast<uint16_t>(secondOfDay / 3600);
    moved.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    moved.wSecond = parsed.wSecond;
    moved.wMilliseconds = parsed.wMilliseconds;
    std::string text;
    FormatIso(&moved, &text);
    return text;
}

std::string CSTime::AddHoursIso(std::string iso, int hours)
{
    SYSTEMTIME parsed;
    if (!ParseIso(iso, &parsed))
        return std::string();
    return ShiftIso(parsed, static_cast<long long>(hours) * 3600);
}

std::string CSTime::PreviousDayIso(std::string plain)
{
    return SubtractDaysIso(std::move(plain), 1);
}

std::string CSTime::SubtractDaysIso(std::string plain, int days)
{
    // Callers holding a clock's ISO text may pass it as it is.
    SYSTEMTIME parsed;
    if (!ParseDateTime(plain, &parsed) && !ParseIso(plain, &parsed))
        return std::string();
    return ShiftIso(parsed, -static_cast<long long>(days) * 86400);
}

long long CSTime::NowSeconds()
{
    return static_cast<long long>(std::time(nullptr));
}

void CSTime::NowSecondsText(std::string* text)
{
    char buffer[32] = {};
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(static_cast<uint32_t>(NowSeconds())));
    *text = buffer;
}

std::string CSTime::SecondsToUtcText(int seconds)
{
    return plainOf(static_cast<std::time_t>(seconds), false);
}

std::string CSTime::SecondsToLocalText(int seconds)
{
    return plainOf(static_cast<std::time_t>(seconds), true);
}
