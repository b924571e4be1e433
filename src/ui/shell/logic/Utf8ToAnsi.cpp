/*
 * Converts UTF-8 text into a buffer the object owns and returns a pointer into it, so one object
 * serves one result at a time.
 */
#include "ui/shell/logic/Utf8ToAnsi.h"

#include <QString>

#include <cstring>

#include "foundation/StringUtil.h"

Utf8ToAnsi::Utf8ToAnsi() : wideBuf(256, 0), ansiBuf(256, 0)
{}

const char* Utf8ToAnsi::convert(const char* utf8, int length)
{
    if (!utf8) {
        ansiBuf[0] = 0;
        return ansiBuf.data();
    }
    std::string bytes = length < 0 ? std::string(utf8) : std::string(utf8, std::size_t(length));
    QString wide = QString::fromUtf8(bytes.data(), int(bytes.size()));
    if (wideBuf.size() < std::size_t(wide.size()) + 1)
        wideBuf.resize(std::size_t(wide.size()) + 1);
    std::memcpy(wideBuf.data(), wide.utf16(), std::size_t(wide.size()) * sizeof(char16_t));

    // The conversion works in place on a copy of the UTF-8 bytes, not on the wide text; a nonzero
    // answer means failure and yields the empty string.
    std::string ansi = bytes;
    if (convertCodePage(CP_ANSI, CP_UTF8_PAGE, ansi) != 0)
        ansi.clear();
    if (ansiBuf.size() < ansi.size() + 1)
        ansiBuf.resize(ansi.size() + 1);
    std::memcpy(ansiBuf.data(), ansi.data(), ansi.size());
    ansiBuf[ansi.size()] = 0;
    return ansiBuf.data();
}

void Utf8ToAnsi::resize(int wideCount, int ansiCount)
{
    if (wideCount > 0)
        wideBuf.resize(std::size_t(wideCount));
    // This may move the buffer, so a pointer from convert must not be used afterwards.
    if (ansiCount > 0)
        ansiBuf.resize(std::size_t(ansiCount));
}
