#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <json/json.h>

// Type-checked reading of directory answers and JSON files. Every read looks
// at the value's kind first, so a hostile or malformed answer can never make
// jsoncpp throw or assert.
class CmsJson {
public:
    // The values a text may hold unless its reader allows more: as many as
    // an ordinary directory answer (its tree costs over a hundred bytes a
    // value, so a short text of `[0,0,…]` would otherwise cost hundreds of MB).
    static constexpr size_t kMaxValues = 200000;

    // Parses text (comments allowed, nesting bounded); false on any error,
    // and, before any tree is built, for a text of more than maxValues values.
    static bool Parse(const std::string& text, Json::Value* root, size_t maxValues = kMaxValues);
    // An upper bound of the values a JSON text holds, from its punctuation
    // outside strings; exact for text without comments or empty containers.
    // Cheap beside parsing, so a text can be refused before its tree (over a
    // hundred bytes a value, however few bytes of text each takes) is built.
    // *longestString, when given, is the longest string's length in the text.
    static size_t CountValues(const std::string& text, size_t* longestString = nullptr);

    // A body text of a reader: false when it is empty, does not parse, or
    // holds a non-empty value of another kind than `kind`; *empty tells a
    // null or empty value, which the readers take as nothing to read.
    static bool ParseBody(const std::string& text, Json::ValueType kind, Json::Value* root, bool* empty);
    // A body text handed to read once parsed: true, read not called, for an
    // empty value; false when ParseBody refuses the text or read refuses the value.
    static bool ReadBody(const std::string& text, Json::ValueType kind,
                         const std::function<bool(const Json::Value&)>& read);
    // An array body read element by element, stopping at the first one read refuses.
    static bool ReadEachElement(const std::string& text, const std::function<bool(const Json::Value&)>& read);

    // The styled form every request body and stored JSON text uses: sorted
    // keys, three-space indentation, " : ", a final newline; text bytes are
    // written as held.
    static std::string Styled(const Json::Value& value);

    // The member of an object, or null when value is no object or lacks key.
    static const Json::Value& Member(const Json::Value& value, const char* key);

    // Not null, and not an empty array or object.
    static bool Present(const Json::Value& value);

    // A plain JSON integer (no fraction or exponent) in the signed 32-bit range.
    static bool IsInt32(const Json::Value& value);
    // A whole JSON number from 0 to 2^64-1.
    static bool IsUInt64(const Json::Value& value);

    // The decimal number a text begins with (leading blanks and a sign
    // allowed), 0 when it begins with no digit; saturates at the int range.
    static int LeadingInt(const std::string& text);
};
