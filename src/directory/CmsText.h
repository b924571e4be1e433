#pragma once

#include <string>

// File and text helpers of the directory client: files beside the
// executable, code-page conversion and pinyin keys.
class CmsText {
public:
    // The executable's folder + "/" + relative; false when the folder is unknown.
    static bool ExePath(const std::string& relative, std::string* path);
    // A file beside the executable, cut at its first zero byte and converted
    // from UTF-8 to the local code page.
    static bool LoadExeFile(const std::string& relative, std::string* text);
    // The whole file, cut at its first zero byte; false when it cannot be read.
    static bool Read(const std::string& path, std::string* text);
    // Drops a leading UTF-8 byte-order mark, and only when there is one.
    static void StripBom(std::string* text);
    // In-place conversions between UTF-8 and the local code page; a failed
    // conversion leaves the text as it was.
    static void Utf8ToLocal(std::string* text);
    static void LocalToUtf8(std::string* text);
    static int Utf8Page();
    // Appends the full pinyin and the initials of a UTF-8 text.
    static void Pinyin(const std::string& utf8, std::string* full, std::string* initials);
};
