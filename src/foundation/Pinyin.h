#pragma once

// Pinyin search keys of a name: the full pinyin of each Chinese character run
// together, and the initial letter of each.

#include <string>

// Reads `text` as UTF-8. Each character of U+4E00..U+9FA5 adds its first
// reading without the tone digit to *full and that reading's first letter to
// *initials; ASCII is added to both unchanged; anything else adds nothing.
// Both outputs are appended to, never cleared. Always true.
bool toPinyin(std::string text, std::string* full, std::string* initials);
inline bool toPinyin(std::string text, std::string& full, std::string& initials)
{
    return toPinyin(std::move(text), &full, &initials);
}
