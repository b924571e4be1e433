#include "foundation/Pinyin.h"

#include "foundation/PinyinTable.h"

#include <cstring>

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Bytes a sequence with this lead byte spans; 1 for a stray continuation byte.
size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xFC)
        return 6;
    if (lead >= 0xF8)
        return 5;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

bool toPinyin(std::string text, std::string* full, std::string* initials)
{
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (full)
                *full += static_cast<char>(lead);
            if (initials)
                *initials += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = sequenceLength(lead);
        // A sequence cut off or broken by a non-continuation byte: skip the
        // lead byte alone, so the walk neither stalls nor swallows good text.
        bool whole = length > 1 && i + length <= size;
        for (size_t k = 1; whole && k < length; ++k)
            whole = isContinuation(static_cast<unsigned char>(text[i + k]));
        if (!whole) {
            ++i;
            continue;
        }
        if (length == 3) {
            unsigned codePoint = (lead & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            if (const char* entry = pinyinTableEntry(codePoint)) {
                const char* comma = strchr(entry, ',');
                size_t readingLength = comma ? static_cast<size_t>(comma - entry) : strlen(entry);
                // The last character of a reading is its tone digit.
                if (full && readingLength > 1)
                    full->append(entry, readingLength - 1);
                if (initials)
                    *initials += entry[0];
            }
        }
        i += length;
    }
    return true;
}
