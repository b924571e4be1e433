/*
 * Reads the keys of one JSON object into plain variables. The reads share one piece of state, the
 * first bad key: a read that refuses a value notes it and lets the others go on, so a caller can
 * do all its reads and then ask Bad() once. Get serves them through CmsJson::Member, so a missing
 * key arrives as null.
 */
#include "directory/CmsFields.h"

#include "directory/CmsJson.h"

// Only a reference is kept, so the object must outlive this reader.
CmsFields::CmsFields(const Json::Value& object) : object_(object)
{}

const Json::Value& CmsFields::Get(const char* key) const
{
    return CmsJson::Member(object_, key);
}

void CmsFields::MarkBad(const std::string& key)
{
    // The first bad key wins, so BadKey names the earliest read that failed.
    if (badKey_.empty())
        badKey_ = key;
}

bool CmsFields::Int(const char* key, int* out)
{
    const Json::Value& v = Get(key);
    if (!CmsJson::IsInt32(v))
        return false;
    *out = v.asInt();
    return true;
}

bool CmsFields::UInt(const char* key, unsigned* out)
{
    const Json::Value& v = Get(key);
    if (!CmsJson::IsInt32(v))
        return false;
    // Ids pass through int, so 3000000000 is skipped above without being bad, while -1 is bad.
    if (v.asInt() < 0) {
        MarkBad(key);
        return false;
    }
    *out = static_cast<unsigned>(v.asInt());
    return true;
}

bool CmsFields::String(const char* key, std::string* out)
{
    const Json::Value& v = Get(key);
    if (!v.isString())
        return false;
    *out = v.asString();
    return true;
}

bool CmsFields::BoolFlag(const char* key, int* out)
{
    const Json::Value& v = Get(key);
    if (!v.isBool())
        return false;
    *out = v.asBool() ? 1 : 0;
    return true;
}

bool CmsFields::Version(const char* key, uint64_t* out)
{
    const Json::Value& v = Get(key);
    // Tested first, because IsUInt64 also refuses a negative number, which would then be skipped
    // instead of marked.
    if (v.type() == Json::intValue && v.asInt64() < 0) {
        MarkBad(key);
        return false;
    }
    if (!CmsJson::IsUInt64(v))
        return false;
    *out = v.asUInt64();
    return true;
}

bool CmsFields::OrgVersion(const char* key, uint64_t* out)
{
    const Json::Value& v = Get(key);
    // Null, [] and {} count as missing and mark nothing.
    if (!CmsJson::Present(v))
        return false;
    if (CmsJson::IsUInt64(v)) {
        *out = v.asUInt64();
        return true;
    }
    if (v.isBool()) {
        *out = v.asBool() ? 1 : 0;
        return true;
    }
    // A fraction is cut: 3.7 gives 3, while -0.5 and 4294967296.0 fall through to bad.
    if (v.type() == Json::realValue && v.asDouble() >= 0 && v.asDouble() < 4294967296.0) {
        *out = static_cast<uint64_t>(v.asDouble());
        return true;
    }
    MarkBad(key);
    return false;
}

// The lenient reads convert as the JSON library's own readers do (null 0 or
// empty, booleans 1 and 0, whole parts of reals, numbers as decimal text),
// and mark the object bad wherever the library would refuse the value.
void CmsFields::IntOrZero(const char* key, int* out)
{
    const Json::Value& v = Get(key);
    // Asked first because asInt throws on a value it cannot convert.
    if (v.isConvertibleTo(Json::intValue))
        *out = v.asInt();
    else
        MarkBad(key);
}

void CmsFields::UIntOrZero(const char* key, unsigned* out)
{
    const Json::Value& v = Get(key);
    // Goes up to 4294967295, where UInt stops at 2147483647.
    if (v.isConvertibleTo(Json::uintValue))
        *out = v.asUInt();
    else
        MarkBad(key);
}

void CmsFields::StringOrEmpty(const char* key, std::string* out)
{
    const Json::Value& v = Get(key);
    // Arrays and objects are refused; a boolean becomes the text true or false.
    if (v.isConvertibleTo(Json::stringValue))
        *out = v.asString();
    else
        MarkBad(key);
}

bool CmsFields::NeedInt(const char* key, int* out)
{
    if (Int(key, out))
        return true;
    MarkBad(key);
    return false;
}

bool CmsFields::NeedString(const char* key, std::string* out)
{
    if (String(key, out))
        return true;
    MarkBad(key);
    return false;
}
