#pragma once

#include <cstdint>

#include "platform/SystemTime.h"

namespace lumo::testing {

// A time record of the given fields (day of week left 0), for tables of cases.
inline SYSTEMTIME systemTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                             int millisecond = 0)
{
    SYSTEMTIME t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    t.wMilliseconds = static_cast<uint16_t>(millisecond);
    return t;
}

}  // namespace lumo::testing
