#pragma once

#include "platform/SystemTime.h"

#include <ctime>
#include <string>

// Local date and time as the texts the client stores and shows:
//  plain form  "2014-09-01 10:30:15"        (local time)
//  ISO form    "2014-09-01T10:30:15.123Z"   (ends in 'Z' even for local time)
// and as OLE dates. Stateless; every operation is static, so both
// CSTime().Today(&s) and CSTime::Today(&s) work. Texts that do not parse
// (a missing separator, a field without digits or out of range) give false
// or an empty text, never a made-up time.
class CSTime {
public:
    CSTime() = default;
    virtual ~CSTime() = default;

    static void NowIso(std::string* text, double* oleDate);
    static void NowIso(std::string& text, double& oleDate) { NowIso(&text, &oleDate); }
    static void Today(std::string* text);
    static void Today(std::string& text) { Today(&text); }
    static void ThisYear(std::string* text);
    static void ThisYear(std::string& text) { ThisYear(&text); }

    // first - second in seconds, both in the plain form; false (out untouched)
    // when either does not parse.
    static bool DiffSeconds(std::string first, std::string second, double* seconds);
    static bool DiffSeconds(std::string first, std::string second, double& seconds)
    {
        return DiffSeconds(std::move(first), std::move(second), &seconds);
    }
    // Plain form into a record; milliseconds 0, day of week left alone.
    static bool ParseDateTime(std::string text, SYSTEMTIME* time);
    static bool ParseDateTime(std::string text, SYSTEMTIME& time) { return ParseDateTime(std::move(text), &time); }
    static bool FormatIso(const SYSTEMTIME* time, std::string* text);
    static bool FormatIso(const SYSTEMTIME& time, std::string& text) { return FormatIso(&time, &text); }

    // The ISO time moved by whole hours; seconds and milliseconds kept.
    // Empty when the text does not parse.
    static std::string AddHoursIso(std::string iso, int hours);
    static void AddHoursIso(std::string* out, std::string iso, int hours) { *out = AddHoursIso(std::move(iso), hours); }
    // A UTC stamp as a server writes it (any number of fraction digits, or
    // none) in China time with milliseconds, as every message time; empty
    // when the stamp is not a UTC time.
    static std::string ChinaTimeOfUtc(const std::string& stamp);
    // Plain form in (or the ISO form, whose milliseconds are kept), ISO form
    // out (milliseconds "000" for the plain form); empty when the text does
    // not parse.
    static std::string PreviousDayIso(std::string plain);
    static std::string SubtractDaysIso(std::string plain, int days);

    static void TimeOfDay(std::string* text);
    static void NowIsoUtc(std::string* text, double* oleDate);
    static void TodayUtc(std::string* text);
    static void TimeOfDayUtc(std::string* text);
    // Seconds since 1970-01-01 00:00 UTC.
    static long long NowSeconds();
    // The low 32 bits of NowSeconds as "%d".
    static void NowSecondsText(std::string* text);
    static std::string SecondsToUtcText(int seconds);
    static std::string SecondsToLocalText(int seconds);

private:
    static bool ParseToTm(const std::string& text, std::tm* tm);
    static bool ParseIso(const std::string& text, SYSTEMTIME* time);
    static std::string ShiftIso(const SYSTEMTIME& parsed, long long shiftSeconds);
};
