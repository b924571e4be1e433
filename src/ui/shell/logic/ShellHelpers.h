#pragma once

#include <QSize>

#include <cstdint>

#include "platform/SystemTime.h"

// Fills buf with len characters of a 77-character alphabet; no terminating
// zero. Seeded with the time in seconds on every call.
void randomText(char* buf, int len);
// "year-month-day hour:minute:second"; fields not present read 0. False only
// for a null text (out untouched).
bool strToSystemTime(const char* text, SYSTEMTIME* out);
// "1023 字节", "1 KB", "1.50 MB", ... up to GB.
void formatByteSize(std::uint64_t size, char* buf, int bufSize);
// The largest size with the proportions of `size` inside `bounds`, or `size`
// itself when it fits (never enlarged). A side of 0 that does not fit gives
// the empty size instead of a division by zero.
QSize fitSize(const QSize& size, const QSize& bounds);
