#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

// Reads the members of one answer object into record fields, looking at
// each value's kind first.
//
// A tested read takes the member only when it is present and of the kind
// named, and otherwise leaves the field alone. A lenient read takes whatever
// converts (a missing member as 0 or the empty text, a number as its decimal
// text, a boolean as 1 or 0). Values no honest server sends (a negative
// number where an id is read, a text where a lenient number is read, a value
// of the wrong kind where one is required) mark the object as bad; the
// request then fails with the key in its error text.
class CmsFields {
public:
    explicit CmsFields(const Json::Value& object);

    bool IsObject() const { return object_.isObject(); }
    const Json::Value& Get(const char* key) const;

    // Tested reads; true when the field was written.
    bool Int(const char* key, int* out);
    bool UInt(const char* key, unsigned* out);  // negative: bad
    bool String(const char* key, std::string* out);
    bool BoolFlag(const char* key, int* out);
    // A whole number from 0 to 2^64-1 (negative: bad; fractions and texts skipped).
    bool Version(const char* key, uint64_t* out);
    // An organisation's version: whole numbers, fractions from 0 to 2^32-1
    // cut to their whole part, and booleans; any other kind is bad.
    bool OrgVersion(const char* key, uint64_t* out);

    // Lenient reads.
    void IntOrZero(const char* key, int* out);
    void UIntOrZero(const char* key, unsigned* out);
    void StringOrEmpty(const char* key, std::string* out);

    // Required reads: missing or of another kind marks the object bad.
    bool NeedInt(const char* key, int* out);
    bool NeedString(const char* key, std::string* out);

    void MarkBad(const std::string& key);
    bool Bad() const { return !badKey_.empty(); }
    const std::string& BadKey() const { return badKey_; }

private:
    const Json::Value& object_;
    std::string badKey_;
};
