/*
 * Small stateless helpers for text, time, byte counts and picture sizes; results go to the
 * caller's buffer or come back by value.
 */
#include "ui/shell/logic/ShellHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void randomText(char* buf, int len)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@#$%^&()_[]{}~`";
    std::srand(unsigned(std::time(nullptr)));
    for (int i = 0; i < len; ++i)
        buf[i] = kAlphabet[std::rand() % 77];
}

bool strToSystemTime(const char* text, SYSTEMTIME* out)
{
    if (!text)
        return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Reading stops at the first part that does not match, so "2024-05-01" leaves the time at
    // 0:00:00. Values are not checked against the calendar.
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    out->wYear = uint16_t(year);
    out->wMonth = uint16_t(month);
    out->wDay = uint16_t(day);
    out->wHour = uint16_t(hour);
    out->wMinute = uint16_t(minute);
    out->wSecond = uint16_t(second);
    return true;
}

void formatByteSize(std::uint64_t size, char* buf, int bufSize)
{
    static const char* const kUnits[] = {"字节", "KB", "MB", "GB"};
    if (!buf || bufSize <= 0)
        return;
    double v = double(size);
    int u = 0;
    // GB is the last unit, so larger sizes only get a larger number.
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    // Bytes and KB are cut to whole numbers: 1536 gives "1 KB", while 1572864 gives "1.50 MB".
    if (u <= 1)
        std::snprintf(buf, std::size_t(bufSize), "%d %s", int(v), kUnits[u]);
    else
        std::snprintf(buf, std::size_t(bufSize), "%.2f %s", v, kUnits[u]);
}

QSize fitSize(const QSize& size, const QSize& bounds)
{
    const int w = size.width(), h = size.height();
    const int bw = bounds.width(), bh = bounds.height();
    if (w <= bw && h <= bh)
        return size;
    if (w <= 0 || h <= 0)
        return QSize(0, 0);
    // Full height is tried first: 400x200 in 100x100 would be 200 wide, so the width rules and
    // gives 100x50.
    int nw = bh * w / h;
    if (nw <= bw)
        return QSize(nw, bh);
    return QSize(bw, h * bw / w);
}
