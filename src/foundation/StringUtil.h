#pragma once

// Text helpers shared by the client and the updater: code-page conversion,
// replacing, splitting, trimming, case folding, URL coding and number texts.
//
// On this platform the ANSI code page (page 0) is UTF-8, so every std::string
// in the logic holds UTF-8. The conversions are still real ones, so text from
// or for another code page (GBK, Big5, ...) comes through intact.

#include <cstdint>
#include <list>
#include <string>

// Code page numbers that have a name of their own in the logic.
constexpr int CP_ANSI = 0;  // the active code page: UTF-8 here
constexpr int CP_UTF8_PAGE = 65001;

// Writes the Windows code page of a charset name (ASCII case ignored) into
// *codePage, 0 when the name is unknown. Always returns 0.
int charsetToCodePage(std::string charset, int* codePage);
inline int charsetToCodePage(std::string charset, int& codePage)
{
    return charsetToCodePage(std::move(charset), &codePage);
}

// Converts `text` in place from `fromPage` to `toPage` (0 = the ANSI page).
// Returns 0 on success; -1 with the text unchanged when either page is
// unknown, the text is not valid in `fromPage`, or a character has no
// counterpart in `toPage`. Only the bytes before an embedded zero take part.
int convertCodePage(int toPage, int fromPage, std::string& text);
inline int convertCodePage(int toPage, int fromPage, std::string* text)
{
    return text ? convertCodePage(toPage, fromPage, *text) : -1;
}

// The text of the ANSI page in UTF-8, as the chat library takes it.
inline std::string toUtf8(std::string text)
{
    int utf8 = CP_UTF8_PAGE;
    charsetToCodePage("UTF8", utf8);
    convertCodePage(utf8, CP_ANSI, text);
    return text;
}

// The iconv name of a Windows code page ("" when there is none).
std::string codePageIconvName(int codePage);

std::string replaceAll(std::string text, std::string needle, std::string replacement);
void splitString(std::string text, std::string separator, std::list<std::string>* pieces);

void toUpperAscii(std::string& text);
void toLowerAscii(std::string& text);
void toUpperWide(std::wstring& text);
void toLowerWide(std::wstring& text);

void trimLeft(std::string chars, std::string& text);
void trimRight(std::string chars, std::string& text);
void trim(std::string chars, std::string& text);
void trimLeftWide(std::wstring chars, std::wstring& text);
void trimRightWide(std::wstring chars, std::wstring& text);
void trimWide(std::wstring chars, std::wstring& text);

// Wide texts hold one Unicode character per wchar_t (the platform's own wide
// form, which Qt and the C library expect). Empty on a null pointer or a
// failed conversion, such as invalid UTF-8.
std::string wideToAnsi(const wchar_t* text);
std::wstring ansiToWide(const char* text);

// printf into a caller's 1024-byte buffer; never writes past it. Returns the
// number of characters written (at most 1023).
constexpr int kFormatBufferSize = 1024;
int formatString(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Host (lower case, IPv6 without brackets) and port of an http(s) address;
// false for another scheme, user information or a malformed authority.
bool webHostAndPort(const std::string& url, std::string& host, int& port);

std::string urlEncode(std::string text);
std::string urlDecode(std::string text);

std::string intToString(int32_t value);
std::string uintToString(uint32_t value);
std::string longToString(int32_t value);
std::string uint64ToString(uint64_t value);
