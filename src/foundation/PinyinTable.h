#pragma once

// The pinyin readings of the CJK Unified Ideographs U+4E00..U+9FA5 (generated
// by scripts/gen-pinyin). An entry lists readings most common first, each
// lower-case letters and a tone digit, joined by ","; "u:" stands for u-umlaut;
// "none0" marks a character without a reading.

constexpr unsigned kPinyinFirst = 0x4E00;
constexpr unsigned kPinyinLast = 0x9FA5;
constexpr unsigned kPinyinTableSize = kPinyinLast - kPinyinFirst + 1;  // 20,902

// The entry of a character; null outside the range.
const char* pinyinTableEntry(unsigned codePoint);
