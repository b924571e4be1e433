/*
 * Converts between ISO 8601 text and UTC milliseconds, counted from day zero of daysFromCivil.
 * ParseIsoTime checks the text and splits it into fields, UtcMillisOfIso turns those into one
 * number, and IsoOfUtcMillis writes such a number back as text.
 */
#include "platform/IsoTime.h"

#include <cstdio>

namespace {

// Reads exactly `width` digits at text[at]; false when one is not a digit.
bool digits(const std::string& text, size_t at, size_t width, int* value)
{
    if (at + width > text.size())
        return false;
    int v = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// False past the end of the text, so the parser can test for optional parts without checking the
// length first.
bool separator(const std::string& text, size_t at, char c)
{
    return at < text.size() && text[at] == c;
}

}  // namespace

bool ParseIsoTime(const std::string& text, IsoTime* out)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, &year) || !separator(text, 4, '-') || !digits(text, 5, 2, &month) ||
        !separator(text, 7, '-') || !digits(text, 8, 2, &day) || !separator(text, 10, 'T') ||
        !digits(text, 11, 2, &hour) || !separator(text, 13, ':') || !digits(text, 14, 2, &minute) ||
        !separator(text, 16, ':') || !digits(text, 17, 2, &second))
        return false;
    // Second 60 is let through for leap seconds; UtcMillisOfIso carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;

    size_t at = 19;
    int fractionDigits = 0;
    int ms = 0;
    if (separator(text, at, '.')) {
        // Digits after the third are counted but dropped: ".1239" gives 123 ms and a
        // fractionDigits of 4.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++fractionDigits)
            if (fractionDigits < 3)
                ms = ms * 10 + (text[at] - '0');
        if (fractionDigits == 0)
            return false;
        // Scales a short fraction up to milliseconds: ".5" goes from 5 to 50 to 500.
        for (int d = fractionDigits; d < 3; ++d)
            ms *= 10;
    }

    bool utc = false;
    int offsetMinutes = 0;
    if (separator(text, at, 'Z')) {
        utc = true;
        at += 1;
    } else if (separator(text, at, '+') || separator(text, at, '-')) {
        int oh = 0, om = 0;
        if (!digits(text, at + 1, 2, &oh) || !separator(text, at + 3, ':') || !digits(text, at + 4, 2, &om) ||
            oh > 23 || om > 59)
            return false;
        // "+05:30" gives 330, "-03:00" gives -180.
        offsetMinutes = (text[at] == '+' ? 1 : -1) * (oh * 60 + om);
        at += 6;
    } else {
        // A time without a zone is refused, since it names no definite instant.
        return false;
    }
    if (at != text.size())
        return false;

    IsoTime parsed;
    parsed.fields.wYear = static_cast<uint16_t>(year);
    parsed.fields.wMonth = static_cast<uint16_t>(month);
    parsed.fields.wDay = static_cast<uint16_t>(day);
    parsed.fields.wHour = static_cast<uint16_t>(hour);
    parsed.fields.wMinute = static_cast<uint16_t>(minute);
    parsed.fields.wSecond = static_cast<uint16_t>(second);
    parsed.fields.wMilliseconds = static_cast<uint16_t>(ms);
    parsed.fractionDigits = fractionDigits;
    parsed.utc = utc;
    parsed.offsetMinutes = offsetMinutes;
    *out = parsed;
    return true;
}

int64_t UtcMillisOfIso(const std::string& text)
{
    IsoTime t;
    if (!ParseIsoTime(text, &t))
        return -1;
    const SYSTEMTIME& f = t.fields;
    int64_t days = daysFromCivil(f.wYear, f.wMonth, f.wDay);
    // Subtracting the offset turns local time into UTC: 12:00+05:30 is 720 - 330 = 390 minutes, or
    // 06:30.
    int64_t ms =
        ((days * 24 + f.wHour) * 60 + f.wMinute - t.offsetMinutes) * 60000 + f.wSecond * 1000LL + f.wMilliseconds;
    // Instants before day zero share the -1 of unreadable text, so callers cannot tell the two
    // apart.
    return ms < 0 ? -1 : ms;
}

std::string IsoOfUtcMillis(int64_t ms)
{
    // Rounds down for negative values too, where plain division would round towards zero. For -1
    // the day is -1 and the rest 86399999, which prints as 23:59:59.999 of the day before.
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rest = ms - days * 86400000;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, &year, &month, &day);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                  month, day, static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return text;
}
